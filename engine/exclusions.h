// The names kept out of an archive: the patterns of --exclude and of a
// folder's .grpignore, for create, add, update, status and sync (and the
// mount's commit). Each pattern is matched as grp cat matches a NAME ('*',
// '?', ASCII case ignored) against a file's name alone, never a path: the
// folders an archive is made of are flat.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/sink.h"

namespace engine {

// The folder's own list of patterns: never taken in as an entry by status
// and sync.
inline constexpr char ignore_file_name[] = ".grpignore";

struct exclusions {
    std::vector<std::string> patterns;
};

// The patterns of --exclude, as given.
exclusions exclusions_of(const std::vector<const char*>& patterns);

// A .grpignore's patterns, added: a pattern a line, as git reads a
// .gitignore. A UTF-8 byte order mark opening the text is not read; a line
// ends at LF, and a CR before it (a file written on Windows), then the
// blanks and tabs ending it, are no part of the pattern. A line then empty
// is nothing; one whose first byte is '#' a comment ("\#" opens a pattern
// whose first byte is '#'); one holding a NUL matches no name and is left
// out. Every other line is a pattern as it stands: no '!' to take names
// back, no paths.
void add_ignore_text(exclusions& into, std::string_view text);

// The patterns of the .grpignore in folder, added; true when it has none.
// False, said, when it cannot be read, is not a regular file (a link at
// its name is not followed) or is larger than 1 MiB.
bool read_ignore_file(const std::string& folder, exclusions& into, const sink& io);

// Whether a pattern matches name.
bool excluded(const exclusions& set, const char* name);

// Whether name, in a folder, is its .grpignore: the exact bytes, or
// ignoring ASCII case where the file systems take both for one file.
bool is_ignore_file(const char* name);

}  // namespace engine
