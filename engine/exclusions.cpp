/*
 * Gathers name patterns from a list of arguments and from the text of a folder's ignore file, and
 * tests names against them. read_ignore_file finds, checks and reads the file whole, then hands
 * its text to add_ignore_text, which appends to the set it is given, so both sources add up.
 * excluded looks for one match; with no pattern that takes a name back, their order does not
 * change the answer.
 */
#include "engine/exclusions.h"

#include <cstring>

#include "names/entry_name.h"
#include "names/pattern.h"

namespace engine {

namespace {

// More than any list of patterns needs, and little to hold in memory.
constexpr std::uint64_t largest_ignore_file = 1u << 20;

}  // namespace

exclusions exclusions_of(const std::vector<const char*>& patterns) {
    exclusions out;
    out.patterns.assign(patterns.begin(), patterns.end());
    return out;
}

void add_ignore_text(exclusions& into, std::string_view text) {
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    if (text.substr(0, byte_order_mark.size()) == byte_order_mark) {
        text.remove_prefix(byte_order_mark.size());
    }
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may have no LF: end is then npos, and end + 1 would wrap to 0 and take
        // nothing off, so the loop would not end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) {
            line.remove_suffix(1);
        }
        // The comment test comes before the backslash is dropped below, so "\#*#" gets past it and
        // is kept as "#*#".
        if (line.empty() || line.front() == '#' || line.find('\0') != std::string_view::npos) {
            continue;
        }
        // As git reads "\#": a pattern whose first byte is '#' (an Emacs
        // autosave, #notes#).
        if (line.substr(0, 2) == "\\#") {
            line.remove_prefix(1);
        }
        into.patterns.emplace_back(line);
    }
}

bool read_ignore_file(const std::string& folder, exclusions& into, const sink& io) {
    const platform::path_style& style = platform::native_paths();
    std::string path = folder;
    if (!path.empty() && std::strchr(style.separators, path.back()) == nullptr) {
        path += style.separator;
    }
    path += ignore_file_name;
    platform::file_status status;
    const platform::file f = platform::open_name_for_reading(path.c_str(), status);
    // A folder without the file is the ordinary case: success, with into as it was.
    if (!f.is_open() && platform::nothing_at(status)) {
        return true;
    }
    // Windows does not open a folder: what stands there is told by a look.
    if (!f.is_open() && status.kind == platform::file_kind::missing) {
        const platform::file_status there = platform::status_of_name(path.c_str());
        // When the second look finds nothing either, the status of the open is kept, as its error
        // is the one reported.
        status = there.kind == platform::file_kind::missing ? status : there;
    }
    if (!f.is_open() && status.kind == platform::file_kind::missing) {
        say_error(io, status.error, "%s: cannot be read: %s", shown_path(path.c_str()).c_str(),
                  reason(status.error).c_str());
        return false;
    }
    if (!f.is_open()) {
        say(io, problem::refused,
            "%s: refused: patterns are read from a regular file only (a link is not followed)",
            shown_path(path.c_str()).c_str());
        return false;
    }
    // Checked before the buffer is made, so a huge file costs no memory, and the size fits the
    // 32-bit count below. Exactly 1 MiB passes.
    if (status.size > largest_ignore_file) {
        say(io, problem::refused, "%s: refused: larger than 1 MiB, more than patterns need",
            shown_path(path.c_str()).c_str());
        return false;
    }
    std::string text(static_cast<std::size_t>(status.size), '\0');
    const auto size = static_cast<std::uint32_t>(status.size);
    // A short read counts as a failure, and into is touched only after a full one, so half a list
    // is never used.
    if (platform::read_at(f, 0, text.data(), size) != size) {
        const int error = platform::last_error();
        say_error(io, error, "%s: cannot be read: %s", shown_path(path.c_str()).c_str(),
                  reason(error).c_str());
        return false;
    }
    add_ignore_text(into, text);
    return true;
}

bool excluded(const exclusions& set, const char* name) {
    for (const std::string& pattern : set.patterns) {
        if (names::matches_pattern(pattern.c_str(), name)) {
            return true;
        }
    }
    return false;
}

bool is_ignore_file(const char* name) {
    return platform::names_fold_case() ? names::equals_ignoring_ascii_case(name, ignore_file_name)
                                       : std::strcmp(name, ignore_file_name) == 0;
}

}  // namespace engine
