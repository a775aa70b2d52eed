// The choices an operation is run with: what grp's options set, and what a
// caller of the library sets for itself.
#pragma once

#include <vector>

namespace engine {

// Every setting an option of some verb binds to; each operation reads
// its own few, and the rest keep these defaults.
struct settings {
    bool long_lines = false;
    bool json = false;
    bool keep = false;
    bool verbose = false;
    bool dry_run = false;
    const char* folder = nullptr;  // -C
    const char* dat = nullptr;     // --dat
    const char* output = nullptr;
    const char* algorithm = nullptr;
    bool sums = false;
    bool delete_missing = false;  // sync --delete
    const char* as = nullptr;     // add and update --as: the one PATH's entry name
    // add and update, for a caller whose PATHs are files of its own naming
    // (the page's): each PATH's entry name, one a PATH, by which messages
    // call the file too.
    std::vector<const char*> names;
    bool foreground = false;              // mount -f
    const char* mount_options = nullptr;  // mount -o
    bool write_mount = false;             // mount --write
    std::vector<const char*> indexes;     // -i, as often as given
    std::vector<const char*> excludes;    // --exclude, as often as given (engine/exclusions.h)
};

}  // namespace engine
