// The files that go into an archive (create, add, update): gathered from
// the PATHs, checked before anything is written, and opened again as they
// were listed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/grp_layout.h"
#include "engine/exclusions.h"
#include "engine/operations.h"
#include "platform/platform.h"

namespace engine {

// One file to go into an archive, as it was when listed, or data the
// caller holds in memory: 56 bytes, as a folder may hold a million.
struct input {
    std::uint64_t device;  // with inode: which file it is (platform::file_status)
    std::uint64_t inode;
    std::int64_t modified;              // its last write, to tell a file changed since
    std::uint32_t size;                 // at most 4 GiB - 1, or it is refused
    std::uint32_t path_index;           // the PATH it came from
    char name[archive::name_size + 1];  // the entry name: the file's own name
    bool in_folder;                     // that PATH is a folder holding it
    bool named;                         // the name was the caller's: messages call the file by it
    // Size and identity are known: from the listing, or from the file once
    // opened. Not yet for a file of a folder that create takes as its
    // listing shows it.
    bool looked_at;
    // Data in the caller's memory, size bytes, in place of a file (name and
    // size set, looked_at true): nothing is opened for it.
    const unsigned char* bytes = nullptr;
};

// An input of the caller's data, under that entry name (which the caller
// has checked).
input input_from_memory(const char* name, const void* bytes, std::uint32_t size);

// The files of the PATHs, in order: a file as it is, a folder's regular
// files sorted by the bytes of their names, but for the files in avoid (the
// archive read, the one written: named on standard error) and the
// temporary files of an unfinished run. Then the checks: names an archive
// can hold and brindlow would write on every platform, no two differing
// only in case, sizes the format's 32-bit fields can hold, and no PATH that
// is one of the files in avoid. Reports every fault and returns false.
// With new_names false (files that replace entries of those names), the
// name rules and the case check are the caller's: an archive holding CON
// or both a.txt and A.TXT, unpacked on Linux, goes back as it was.
// With look_when_opened (create, which needs no size before it copies), a
// folder's file that its listing shows to be regular is looked at only
// when opened: one call less a file. Not where the folder's file system
// holds a file in avoid, which must be found among its files.
// With as, the one PATH, a file, goes in under that entry name. With
// names, one a PATH, each PATH, a file, goes in under its own, and is
// called by it in messages: the caller's paths are no names to the user.
// A file whose own name (a folder's file's, a PATH's last component, or
// its name in names; never as) passed_over matches is left out without a
// word, as tar leaves out what --exclude matches; a folder PATH is always
// read.
bool gather_inputs(const std::vector<const char*>& paths,
                   const std::vector<platform::file_status>& avoid, const sink& io,
                   std::vector<input>& out, bool new_names = true, bool look_when_opened = false,
                   const char* as = nullptr, const std::vector<const char*>* names = nullptr,
                   const exclusions* passed_over = nullptr);

// Refuses, naming both, two inputs whose names differ only in case (or
// not at all): on Windows one would replace the other.
bool names_apart(const std::vector<const char*>& paths, const std::vector<input>& inputs,
                 const sink& io);

// The new archive at dest of the inputs, gathered and checked: what
// create writes of its files.
status create_from(const char* dest, const std::vector<const char*>& paths,
                   std::vector<input>& inputs, bool verbose, const sink& io);

// Why a name cannot be a new entry's: brindlow would refuse it on some
// platform, Windows cannot create it, or it does not fit; null when it can.
const char* new_name_fault(const std::string& name);

// An input as messages call it: its path, or its name when the caller
// gave it (named), into a string kept for the purpose.
void input_path(const std::vector<const char*>& paths, const input& in, std::string& out);

// Opens an input and checks it is still the file that was listed; path
// is then the input as messages call it. Data in memory opens no file.
bool open_input(const std::vector<const char*>& paths, const input& in, std::string& path,
                platform::file& f, const sink& io);
// The same, for an input not yet looked_at too: refused as gathering would
// refuse it, or given its size and identity from the open file.
bool open_and_look(const std::vector<const char*>& paths, input& in, std::string& path,
                   platform::file& f, const sink& io);

// Reads count bytes of an input's data from at: from the file opened for
// it, or from its memory. False when it holds fewer.
bool read_input_at(const input& in, const platform::file& f, std::uint64_t at, void* out,
                   std::uint32_t count);

// Whether the open input is still as it was listed: not written to while it
// was read. Says so on standard error when not. Data in memory always is.
bool input_unchanged(const platform::file& f, const input& in, const std::string& path,
                     const sink& io);

// A file that is not one to take in (a folder, a symbolic link, a FIFO, a
// socket, a device, or one that cannot be looked at), refused (true),
// named with the reason.
bool refused_as_kind(const sink& io, const std::string& shown, const platform::file_status& status);

// The last component of a path, as the entry's name; separators ending the
// path do not count.
std::string file_name_of(const char* path);

// "PATH: why" of a kind, or with error the system's words after it, of
// the error's kind.
void refuse(const sink& io, problem kind, const std::string& path, const char* why);
void refuse(const sink& io, const std::string& path, const char* why, int error);

}  // namespace engine
