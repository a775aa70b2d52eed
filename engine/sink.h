// Where an operation's words go. The engine never prints: it hands each
// result and each diagnostic to its caller's sink, results that are values
// as records (engine/record_words.h words them as grp prints them), and
// the caller decides what becomes of them (grp prints them, the C library
// hands them to its caller, the page collects them).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/grp_reader.h"
#include "archive/transfer_buffer.h"
#include "platform/platform.h"

// Format strings checked as printf's: GCC's own archetype, which MinGW's
// C99 printf follows too.
#if defined(__clang__)
#define ENGINE_PRINTF_LIKE(f, a) __attribute__((format(printf, f, a)))
#elif defined(__GNUC__)
#define ENGINE_PRINTF_LIKE(f, a) __attribute__((format(gnu_printf, f, a)))
#else
#define ENGINE_PRINTF_LIKE(f, a)
#endif

namespace engine {

// What an operation ends with, the same for every one of them.
enum class status : int {
    ok = 0,
    fell_short = 1,  // it ran to its end, but something named on the way fell short
    cannot_run = 2,  // bad arguments, or an archive that cannot be read at all
};

// What a diagnostic tells of, as a value beside its words: a caller works
// out what happened from this, never from the words.
enum class problem : std::uint8_t {
    other = 0,     // none of these
    no_such_file,  // a file or folder named leads nowhere
    access,        // the system denied access
    io,            // the system failed a read, a write or a look
    no_room,       // the disk, a quota or a file size limit is full
    memory,        // the system gave no more memory
    damaged,       // an archive that does not hold what its directory says
    changed,       // a file changed while it was read, or since it was listed
    locked,        // another writer holds the archive
    refused,       // a rule would be broken: nothing is written
    argument,      // what was asked for is not there: an entry, a record, an algorithm
    cancelled,     // the caller asked the run to stop (through its progress hook)
};

// The kind of a system error code: io for one of no other kind.
problem problem_of_error(int code);

enum class progress_event { begin, step, end, bytes };

// Where a long run is: begin, entry i of count done (step), end, as grp's
// progress line shows them; or bytes done of total (bytes).
struct progress_point {
    progress_event event;
    std::int32_t i = 0;
    std::int32_t count = 0;
    const char* name = nullptr;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};

// Results that are values: each front end words them as it will.

// A difference between an archive and its folder, in git's letters: M both
// hold the name and the data differ, A a file no entry has, D an entry no
// file has, T what no archive takes (a link, a FIFO, a device) at the name.
struct folder_difference {
    char letter;
    const char* name;  // the entry's name, or the file's
};

// A file an operation wrote (extract), holding an entry's data.
struct written_entry {
    const char* folder;               // ending in a separator
    std::int32_t record;              // the entry's, from 0
    const archive::entry* entry;      // its name is the file's in folder
    const unsigned char* name_field;  // the 12 bytes stored, or null
};

// What grp test finds.
enum class finding : std::uint8_t {
    negative_count,              // the entry count is negative: nothing is unpacked
    record_cut_short,            // the directory ends in this record
    data_past_end,               // the data ends past the end of the archive
    name_refused,                // a name no platform takes
    name_refused_on_windows,     // a device name, or ':'
    name_windows_cannot_create,  // one of < > " | ? * or a control byte
    name_changed_on_windows,     // a trailing dot or blank, which Windows drops
    replaces,                    // the same name as an earlier record, which it replaces
    same_file_on_windows,        // the same file on Windows as an earlier record
    short_name_of,               // may be the short name of a long name on Windows
};

// One problem of records first to last (from 0; a run of one name), or of
// the archive as a whole (first -1: a negative count).
struct test_problem {
    finding what;
    std::int32_t first;
    std::int32_t last;
    const char* name;          // the records' name; null for the archive
    std::int32_t other;        // the record it meets, or -1: for a run that
                               // replaces, each meets the one before it
    const char* other_name;    // that record's name, where it is another
    std::int32_t entry_count;  // negative_count: the count
};

// grp test's count of what it read and found.
struct test_summary {
    std::uint64_t entries;
    std::uint64_t bytes;  // of data, as the records declare it
    std::uint64_t problems;
};

// An edit's plan, once worked out, before anything is written.
struct edit_summary {
    std::uint64_t replaced;
    std::uint64_t added;
    std::uint64_t removed;
    std::uint64_t renamed;
    std::uint64_t size;    // the new archive's bytes
    std::uint64_t zeroed;  // bytes no entry uses any more, left as zeros
    bool told;             // -v or -n: grp prints it
};

// Every hook may be null but result, diagnostic, data and flush; a sink is
// built by naming its fields.
struct sink {
    void* context = nullptr;
    // Results, in pieces as they are made (a line ends with '\n'); false
    // when they can no longer be delivered (the caller has said why).
    bool (*result)(void* context, std::string_view text) = nullptr;
    // One diagnostic: a message, without prefix or newline, its kind and
    // the system's error code behind it (0 where there is none).
    void (*diagnostic)(void* context, const std::string& message, problem kind,
                       int error) = nullptr;
    // Results that are data: bytes as they are, where a text result may
    // have its newlines made CRLF (sums, a DAT); false as for result.
    bool (*data)(void* context, std::string_view bytes) = nullptr;
    // Delivers the results so far, before data goes to raw_out; false as
    // for result.
    bool (*flush)(void* context) = nullptr;
    // A long run's progress; for bytes, false asks the run to stop, which
    // then says so (problem::cancelled) and leaves no file it was writing.
    bool (*progress)(void* context, const progress_point& at) = nullptr;
    // Where an entry's raw data goes (grp cat): a file the caller holds open,
    // or null where there is none.
    const platform::file* raw_out = nullptr;
    // Whether results reach a terminal, where a name is escaped.
    bool results_on_terminal = false;
    // The records, each as it is made: a file written, a difference of
    // status, a problem test found and its summary, an edit's plan. A
    // record no hook takes is let go.
    void (*written)(void* context, const written_entry& w) = nullptr;
    void (*difference)(void* context, const folder_difference& d) = nullptr;
    void (*problem_found)(void* context, const test_problem& p) = nullptr;
    void (*tested)(void* context, const test_summary& s) = nullptr;
    void (*edit_planned)(void* context, const edit_summary& s) = nullptr;
};

// A record, to the sink's hook for it, if any.
inline void hand(const sink& io, const written_entry& w) {
    if (io.written != nullptr) {
        io.written(io.context, w);
    }
}
inline void hand(const sink& io, const folder_difference& d) {
    if (io.difference != nullptr) {
        io.difference(io.context, d);
    }
}
inline void hand(const sink& io, const test_problem& p) {
    if (io.problem_found != nullptr) {
        io.problem_found(io.context, p);
    }
}
inline void hand(const sink& io, const test_summary& s) {
    if (io.tested != nullptr) {
        io.tested(io.context, s);
    }
}
inline void hand(const sink& io, const edit_summary& s) {
    if (io.edit_planned != nullptr) {
        io.edit_planned(io.context, s);
    }
}

// A result, formatted as printf formats it.
bool tell(const sink& io, const char* format, ...) ENGINE_PRINTF_LIKE(2, 3);
inline bool tell_text(const sink& io, std::string_view text) {
    return io.result(io.context, text);
}
inline bool tell_char(const sink& io, char c) {
    return io.result(io.context, std::string_view(&c, 1));
}
inline bool tell_data(const sink& io, std::string_view bytes) {
    return io.data(io.context, bytes);
}
inline bool flush_results(const sink& io) {
    return io.flush(io.context);
}

// A diagnostic of a kind, as printf formats it. Paths and names go in as
// shown_path and shown_name give them.
void say(const sink& io, problem kind, const char* format, ...) ENGINE_PRINTF_LIKE(3, 4);
// A diagnostic that a system call failed with code: its kind is the code's.
void say_error(const sink& io, int code, const char* format, ...) ENGINE_PRINTF_LIKE(3, 4);

// The text printf makes of format and args.
std::string formatted_text(const char* format, std::va_list args);

// Says that results could not be delivered, unless their reader went away
// (grp cat | head), which wants no word.
void output_failed(const sink& io, int error);

// A long run's progress, through the sink's hook.
struct progress_run {
    const sink* io;
};
progress_run progress_line(const sink& io);
void progress_step(progress_run& p, std::int32_t i, std::int32_t count, const char* name);
void progress_end(progress_run& p);

// The bytes a long run has done of its total, through the sink's hook: 0
// at the start, then about once a MiB, and the total.
struct byte_progress {
    const sink* io = nullptr;  // none: nothing is reported
    std::uint64_t total = 0;
    std::uint64_t next = 0;  // reported again from this count on
};
byte_progress byte_progress_of(const sink& io, std::uint64_t total);
// Reports done where it is due; false when the caller asks the run to stop.
bool bytes_done(byte_progress& p, std::uint64_t done);

// Texts as a message or a listing shows them: escaped as list shows names
// (a path keeps a Windows separator as it is), whole.
std::string shown_path(const char* path);
std::string shown_name(const char* name);

// A count as every message shows one: "2,313,440".
std::string with_commas(std::uint64_t n);
// A count and its noun, one or many: "1 byte", "2,313,440 bytes". Numbers
// that name a record or an offset are shown plain, as list -l shows them.
std::string counted(std::uint64_t n, const char* one, const char* many);

// The system's words for the error code of a call that failed.
std::string reason(int code);

// The one 1 MiB buffer of an operation, or null after saying that it
// cannot be had.
archive::buffer_owner transfer_buffer(const sink& io);

// A sink that keeps nothing: for a caller that wants the status alone.
sink quiet_sink();

// A sink that keeps every word: results and data in one text, records
// worded in it as grp prints them, each diagnostic apart, and grp test's
// problems and summary apart too, for a caller that shows them apart.
struct collected {
    std::string results;
    std::vector<std::string> diagnostics;
    std::vector<problem> kinds;  // one a diagnostic
    std::vector<std::string> test_problems;
    std::string test_summary;
};
sink collecting_sink(collected& into);

}  // namespace engine
