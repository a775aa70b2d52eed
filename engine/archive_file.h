// An archive as an operation holds it: open, its header read, its status
// as it was opened, and, to be written in place, the one writer's lock.
#pragma once

#include <cstdint>
#include <string>

#include "archive/grp_reader.h"
#include "engine/sink.h"
#include "platform/platform.h"

namespace engine {

struct opened_archive {
    const char* path;
    platform::file file;
    platform::file_status status;  // as it was opened, to tell a change later
    archive::header header;
    std::int32_t entry_count;
};

// Opens the archive and reads its entry count, or says why it cannot.
bool open_archive(const char* path, const sink& io, opened_archive& out);

// How many whole records the archive can hold: its entry count, or fewer
// where the file ends first. What an operation reserves room for, and no
// more.
std::size_t records_held(const opened_archive& archive);

// How many of an entry's data bytes the archive holds: all of them, or
// what is left where the file ends first.
std::uint32_t data_held(const opened_archive& archive, const archive::entry& e);

// Opens the archive to be written in place by this process alone: locked
// against a second writer (refused at once, named), and checked after the
// lock that its name still leads to the file locked.
bool open_archive_to_write(const char* path, const sink& io, opened_archive& out);

// The file that writing path in place replaces (platform::file_behind), or
// false, said, when a link there cannot be followed or the name cannot be
// looked at.
bool find_file_behind(const char* path, std::string& behind, const sink& io);

// Takes the one writer's lock on an open file that is to be replaced, or
// says why not: another writer holds it (named where the system tells), or
// the system cannot lock it at all.
bool take_writers_lock(const platform::file& f, const char* path, const sink& io);

// Whether the archive is still the file that was read: unchanged, and,
// unless name is null, still the file at name. Says so when not.
bool archive_unchanged(const opened_archive& archive, const char* name, const sink& io);

// "ARCHIVE: NAME: what", formatted as printf does, the archive and the name
// shown escaped; without a name when name is null.
void report(const sink& io, problem kind, const opened_archive& archive, const char* name,
            const char* format, ...) ENGINE_PRINTF_LIKE(5, 6);

}  // namespace engine
