// The layout of an edit, worked out apart from any file: which records
// stay, where each record's data goes, which spans of the old body become
// zeros and which take a new entry's data in place, and what the new
// archive's count and size are. What grp's editing verbs (and the library)
// then write; nothing here reads or writes a byte.
//
// The rules: the records keep their order; a removed record's data, and a
// moved one's, become zeros where no record that stays uses them; a
// replacement takes its record's place when it fits and no other record's
// data lies in that span, else it goes after the body; added data follows;
// every byte of a record that stays is that record's after the edit, or
// the edit is refused.
#pragma once

#include <cstdint>
#include <vector>

namespace archive {

inline constexpr std::uint32_t no_input = 0xFFFFFFFFu;

enum class fate : unsigned char { kept, removed, unchanged, replaced_in_place, replaced_moved };

// One record: as stored, what the edit asks of it, and (planned) where it
// ends up. Ask with kept, removed, unchanged (a replacement equal to its
// data) or replaced_moved (any other replacement, with input and new_size:
// the planner decides whether it can stay in place).
struct planned_record {
    std::uint32_t offset;
    std::uint32_t size;
    fate what;
    std::uint32_t input = no_input;  // the replacement's, for the caller
    std::uint32_t new_size = 0;      // the replacement's size; planned: the record's
    std::uint32_t new_offset = 0;    // planned
    bool name_changes = false;       // renamed, its name field's bytes changing
};

// A span of the old file's body and what goes there instead of its bytes:
// zeros, or the data of the input of a record replaced in place, from its
// start.
struct body_span {
    std::uint64_t start;
    std::uint64_t end;
    std::uint32_t input;  // no_input: zeros
};

enum class refusal : unsigned char {
    none,
    too_many_records,       // the count cannot hold them
    moves_the_directory,    // record's data lies in the header or directory, which moves
    changes_the_directory,  // ... which this edit rewrites under it
    past_4_gib,             // the data would end past 4 GiB - 1
};

struct edit_plan {
    // Asked.
    std::vector<planned_record> records;  // one per record of the old count
    std::vector<std::uint32_t> added;     // the sizes of the files added, in order
    std::uint64_t file_size = 0;          // the old archive's
    // Planned.
    std::uint64_t new_count = 0;
    std::uint64_t replaced = 0;  // records replaced, in place or moved
    std::uint64_t removed = 0;
    std::uint64_t new_body_end = 0;  // where the old body ends in the new file
    std::uint64_t added_at = 0;      // where the first added file's data goes
    std::uint64_t end = 0;           // where the new archive's data ends
    // The header and the directory are written whole; false: as short as
    // the old file had them (nothing added, moved or removed).
    bool grows = false;
    std::vector<body_span> zeros;   // sorted, merged
    std::vector<body_span> writes;  // sorted; input as the record's
    refusal refused = refusal::none;
    std::int32_t refused_record = -1;  // the record a refusal concerns
};

// Works the plan out from what is asked; false, with refused (and the
// record it concerns) set, when the edit cannot be made.
bool plan_edit(edit_plan& p);

}  // namespace archive
