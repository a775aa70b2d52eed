// Where an operation's words go. The engine never prints: it hands each
// result and each diagnostic to its caller's sink, as text in the words grp
// prints, and the caller decides what becomes of them (grp prints them, the
// C library keeps the last message for its handle, Python collects lines).
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
};

// The kind of a system error code: io for one of no other kind.
problem problem_of_error(int code);

enum class progress_event { begin, step, end };

struct sink {
    void* context;
    // Results, in pieces as they are made (a line ends with '\n'); false
    // when they can no longer be delivered (the caller has said why).
    bool (*result)(void* context, std::string_view text);
    // One diagnostic: a message, without prefix or newline, its kind and
    // the system's error code behind it (0 where there is none).
    void (*diagnostic)(void* context, const std::string& message, problem kind, int error);
    // Results that are data: bytes as they are, where a text result may
    // have its newlines made CRLF (sums, a DAT); false as for result.
    bool (*data)(void* context, std::string_view bytes);
    // Delivers the results so far, before data goes to raw_out; false as
    // for result.
    bool (*flush)(void* context);
    // A long run's progress: begin, then entry i of count done, then end.
    // May be null.
    void (*progress)(void* context, progress_event event, std::int32_t i, std::int32_t count,
                     const char* name);
    // Where an entry's raw data goes (grp cat): a file the caller holds open,
    // or null where there is none.
    const platform::file* raw_out;
    // Whether results reach a terminal, where a name is escaped.
    bool results_on_terminal;
    // A file an operation wrote: the folder (ending in a separator) and
    // the name in it. May be null.
    void (*written)(void* context, const std::string& folder, const char* name);
};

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

// A sink that keeps every word: results and data in one text, each
// diagnostic apart.
struct collected {
    std::string results;
    std::vector<std::string> diagnostics;
    std::vector<problem> kinds;  // one a diagnostic
};
sink collecting_sink(collected& into);

}  // namespace engine
