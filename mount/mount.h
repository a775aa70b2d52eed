// grp mount: an archive served as a folder of the files brindlow would
// write for it, each read at its position in the archive; with --write,
// what is changed through it kept in an overlay folder and written into
// the archive at unmount. The backend is chosen by CMake: on Linux
// libfuse3's, in three rooms (view.cpp, the read-only view; overlay.cpp,
// the written view and its commit; session.cpp, options, serving and
// unmount; what they share in served.h), else mount-none.cpp, where the
// system has no FUSE.
#pragma once

#include <vector>

#include "engine/operations.h"

namespace mount {

struct request {
    const char* archive;
    const char* folder;
    bool foreground = false;        // -f: serve in this process until unmounted
    const char* options = nullptr;  // -o: more mount options, comma-separated
    bool write = false;             // --write: changes kept, written at unmount
    // --write --exclude: the names the commit passes over (engine/exclusions.h).
    std::vector<const char*> excludes = {};
};

// Mounts the archive at folder and serves it: in the background once the
// folder is mounted (status 0 then), or in the foreground until it is
// unmounted. Refusals (an archive that cannot be read, a folder that is
// none, no FUSE) come before anything is mounted, with status 2.
engine::status serve(const request& r, const engine::sink& io);

// Unmounts folder and, for a --write mount, waits for the archive to be
// written: ok written, fell_short written but not flushed or but for the
// files the archive cannot hold (each named, kept in the overlay),
// cannot_run not written (the overlay kept), each said.
engine::status unmount_folder(const char* folder, const engine::sink& io);

}  // namespace mount
