// grp sum: a checksum line for each entry, in the format sha256sum -c and
// its kin read.
#include <cinttypes>
#include <cstring>
#include <string>

#include "engine/hashes.h"
#include "engine/operations.h"
#include "engine/selection.h"
#include "names/shown_name.h"
#include "platform/console.h"
#include "platform/hash.h"

namespace engine {

// The hash of a name given on the command line: crc32, md5, sha1, sha256.
bool hash_named(const char* name, platform::hash_kind& kind) {
    const struct {
        const char* name;
        platform::hash_kind kind;
    } known[] = {{"crc32", platform::hash_kind::crc32},
                 {"md5", platform::hash_kind::md5},
                 {"sha1", platform::hash_kind::sha1},
                 {"sha256", platform::hash_kind::sha256}};
    for (const auto& k : known) {
        if (std::strcmp(k.name, name) == 0) {
            kind = k.kind;
            return true;
        }
    }
    return false;
}

namespace {

// A line as coreutils writes one: a name holding '\\', a newline or a
// carriage return is escaped, and the line then starts with '\\'.
void append_line(std::string& text, const std::string& hash, const char* name) {
    const bool escaped = std::strpbrk(name, "\\\n\r") != nullptr;
    if (escaped) {
        text += '\\';
    }
    text += hash;
    text += "  ";
    for (const char* c = name; *c != '\0'; ++c) {
        if (escaped && *c == '\\') {
            text += "\\\\";
        } else if (escaped && *c == '\n') {
            text += "\\n";
        } else if (escaped && *c == '\r') {
            text += "\\r";
        } else {
            text += *c;
        }
    }
    text += '\n';
}

// A line for a terminal: the name shown as list shows it, so that no name
// can drive the terminal (set its title, clear it, move the cursor), as ls
// shows names.
void append_shown_line(std::string& text, const std::string& hash, const char* name) {
    char shown[names::shown_name_size];
    text += hash;
    text += "  ";
    text.append(shown, names::show_name(name, platform::c1_bytes_are_controls(), shown));
    text += '\n';
}

}  // namespace

status sum(const settings& set, const std::vector<const char*>& operands, const sink& io) {
    platform::hash_kind kind = platform::hash_kind::sha256;
    if (set.algorithm != nullptr && !hash_named(set.algorithm, kind)) {
        say(io, problem::argument, "no such algorithm: %s (crc32, md5, sha1 or sha256)",
            shown_name(set.algorithm).c_str());
        return status::cannot_run;
    }
    opened_archive archive;
    std::vector<const char*> patterns;
    selection chosen;
    if (!open_and_select(operands, {}, io, archive, patterns, chosen)) {
        return status::cannot_run;
    }
    archive::buffer_owner buffer = transfer_buffer(io);
    if (buffer == nullptr) {
        return status::cannot_run;
    }
    status s = report_unmatched(archive, patterns, chosen, io) ? status::fell_short : status::ok;
    archive::directory dir{archive.file};
    archive::entry entry{};
    std::string text, hash;
    // Into a file or a pipe the lines are for sha256sum -c, names as they
    // are; on a terminal they are for reading.
    const bool to_terminal = io.results_on_terminal;
    progress_run line = progress_line(io);
    const auto count = static_cast<std::int32_t>(chosen.records.size());
    std::int32_t done = 0;
    for (std::int32_t i : chosen.records) {
        if (!archive::read_entry(dir, i, entry)) {
            report(io, problem::changed, archive, nullptr, "changed while it was read");
            return status::fell_short;
        }
        if (!hash_entry(archive.file, entry, buffer.get(), &kind, 1, &hash)) {
            report(io, problem::damaged, archive, entry.name,
                   "cut short: the archive ends before its data");
            s = status::fell_short;
            continue;
        }
        if (to_terminal) {
            append_shown_line(text, hash, entry.name);
        } else {
            append_line(text, hash, entry.name);
        }
        progress_step(line, done++, count, entry.name);
        if (text.size() >= 65536) {
            if (!tell_data(io, text)) {
                return status::fell_short;
            }
            text.clear();
        }
    }
    progress_end(line);
    return tell_data(io, text) ? s : status::fell_short;
}

}  // namespace engine
