// What add, update, rm and mv share: an edit of an archive that changes only
// what it must. The records keep their order, name fields and unread bytes,
// the header its unread bytes, and the body (every byte after the
// directory) every byte no record of the edit concerns: padding, gaps,
// shared data and what follows the last entry.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/edit_plan.h"
#include "archive/name_index.h"
#include "engine/operations.h"
#include "engine/output.h"

namespace engine {

using archive::no_input;

// The archive an editing verb reads, opened and checked whole; locked when
// it is written in place.
struct edit_target {
    opened_archive archive;
    const char* dest;  // where the new archive goes: -o, or the archive itself
    bool in_place;
};

// Refuses an archive from which not every byte can be kept, as test would
// report it: a record cut short, or data past the end.
bool archive_whole(const opened_archive& archive, const sink& io);

// Opens ARCHIVE for an edit written to -o's file (none: in place). False,
// with the status to end with in done, when it cannot be read whole.
bool open_for_edit(const char* archive_path, const settings& set, const sink& io,
                   edit_target& target, status& done);

// Puts the new archive, written whole, in place: the status to end with.
status finish_edit(edit_target& target, archive_output& out, const sink& io);

// The files of the PATHs, none of them the archive read or the one written;
// new_names, as, names and passed_over as for gather_inputs.
bool gather_for_edit(const edit_target& target, const std::vector<const char*>& paths,
                     const sink& io, std::vector<input>& inputs, bool new_names,
                     const char* as = nullptr, const std::vector<const char*>* names = nullptr,
                     const exclusions* passed_over = nullptr);

// A record given a new name.
struct renaming {
    std::int32_t record;
    char new_name[archive::name_size + 1];
};

// An edit: for each record whether it is removed, which input replaces its
// data, and the records renamed (each once, in record order); inputs added
// at the end, in order.
struct edit {
    std::vector<bool> removed;                // one per record
    std::vector<std::uint32_t> replace_with;  // one per record: an input, or no_input
    std::vector<std::uint32_t> added;         // inputs, in order
    std::vector<renaming> renamed;
};

// Whether e asks for nothing at all.
bool nothing_asked(const edit& e);

// Carries the edit out: the plan worked out (a replacement whose data equals
// the record's own is left alone), printed line by line with dry_run (then
// nothing is written) or verbose, then the new archive written and put in
// place. The status the verb ends with.
status apply_edit(edit_target& target, const std::vector<const char*>& paths,
                  const std::vector<input>& inputs, edit& e, bool dry_run, bool verbose,
                  const sink& io);

// What update -v and sync -v say of the replacements before the plan: an
// earlier record of a replaced name that stays (unless e removes it), and
// a replacement of another kind or sound format than the entry's. False,
// said, when a record or an input cannot be read.
bool tell_replacements(const opened_archive& archive, const archive::name_index& index,
                       const std::vector<const char*>& paths, const std::vector<input>& inputs,
                       const edit& e, const sink& io);

}  // namespace engine
