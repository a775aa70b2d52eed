/*
 * Derives an output folder's name from an archive path by text alone, and creates such a path
 * level by level through a callback.
 */
#include "extract/output_dir.h"

#include <cstring>

namespace extract {

namespace {

// strchr finds the terminator too, so '\0' is ruled out first.
bool is_separator(char c, const platform::path_style& style) {
    return c != '\0' && std::strchr(style.separators, c) != nullptr;
}

}  // namespace

std::string output_dir_for(std::string_view archive_path, const platform::path_style& style) {
    std::size_t first = platform::last_component_at(archive_path, style);
    while (first < archive_path.size() && archive_path[first] == '.') {
        ++first;
    }
    std::size_t dot = archive_path.find_last_of('.');
    std::string dir;
    // A dot before first belongs to a folder or leads the name: in dir/.hidden the dot is at 4 and
    // first is 5, so "_data" is appended.
    if (dot != std::string_view::npos && dot >= first) {
        dir.assign(archive_path.substr(0, dot));
    } else {
        dir.assign(archive_path);
        dir += "_data";
    }
    dir += style.separator;
    return dir;
}

int make_dir_path(const char* path, const platform::path_style& style,
                  void (*make_directory)(const char*)) {
    if (path == nullptr) {
        return 1;
    }
    std::string copy = path;
    for (char& c : copy) {
        if (is_separator(c, style)) {
            c = style.separator;
        }
    }
    if (copy.empty() || copy.back() != style.separator) {
        copy += style.separator;
    }
    for (std::size_t p = 0; p < copy.size();) {
        std::size_t sep = copy.find(style.separator, p);
        // The terminator briefly ends the string at this level, and the separator then goes back
        // for the next one. The separator added at the end ensures that find succeeds.
        copy[sep] = '\0';
        make_directory(copy.c_str());
        copy[sep] = style.separator;
        p = sep + 1;
    }
    return 0;
}

}  // namespace extract
