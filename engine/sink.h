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

enum class progress_event { begin, step, end };

struct sink {
    void* context;
    // Results, in pieces as they are made (a line ends with '\n'); false
    // when they can no longer be delivered (the caller has said why).
    bool (*result)(void* context, std::string_view text);
    // One diagnostic: a message, without prefix or newline.
    void (*diagnostic)(void* context, const std::string& message);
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

// A diagnostic as printf formats it. Paths and names go in as shown_path
// and shown_name give them.
void say(const sink& io, const char* format, ...) ENGINE_PRINTF_LIKE(2, 3);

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

// The system's words for why the call just made failed.
std::string reason();
std::string reason(int code);

// The one 1 MiB buffer of an operation, or null after saying that it
// cannot be had.
grp::buffer_owner transfer_buffer(const sink& io);

// A sink that keeps nothing: for a caller that wants the status alone.
sink quiet_sink();

// A sink that keeps every word: results and data in one text, each
// diagnostic apart.
struct collected {
    std::string results;
    std::vector<std::string> diagnostics;
};
sink collecting_sink(collected& into);

}  // namespace engine
