/*
 * Carries results, diagnostics and progress from the engine to the caller's hooks in a sink, and
 * supplies the text helpers that messages are built with. Printf-style calls all pass through
 * formatted, which hands the finished text to a callback: tell sends it to the result hook, while
 * say and say_error go through said to the diagnostic hook. Progress calls do nothing when the
 * sink has no progress hook. Two ready-made sinks end the code: one discards everything, the other
 * gathers it in a collected.
 */
#include "engine/sink.h"

#include <cstdarg>
#include <cstdio>

#include "engine/record_words.h"
#include "names/shown_name.h"
#include "platform/console.h"

namespace engine {

namespace {

// Most messages and lines fit the stack; a longer one is made to measure.
template <typename deliver>
bool formatted(const char* format, std::va_list args, deliver&& to) {
    // The first vsnprintf uses up args, so a second pass needs its own copy, taken beforehand. The
    // callback runs exactly once, with an empty view if formatting fails, and must copy the text
    // if it wants to keep it: the view points into a local buffer.
    char small[512];
    std::va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    bool ok = true;
    if (n < 0) {
        // The result n leaves out the terminating zero, so 511 characters still fit the array and
        // 512 take the longer way.
        ok = to(std::string_view());
    } else if (static_cast<std::size_t>(n) < sizeof small) {
        ok = to(std::string_view(small, static_cast<std::size_t>(n)));
    } else {
        std::string text(static_cast<std::size_t>(n), '\0');
        std::vsnprintf(text.data(), text.size() + 1, format, again);
        ok = to(std::string_view(text));
    }
    va_end(again);
    return ok;
}

}  // namespace

bool tell(const sink& io, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const bool ok =
        formatted(format, args, [&](std::string_view text) { return io.result(io.context, text); });
    va_end(args);
    return ok;
}

// Sorts a platform error code into the kind a caller can act on; a code that none of the tests
// recognises counts as a plain I/O problem.
problem problem_of_error(int code) {
    if (platform::no_such_file(code)) {
        return problem::no_such_file;
    }
    if (platform::access_denied(code)) {
        return problem::access;
    }
    if (platform::no_room(code)) {
        return problem::no_room;
    }
    if (platform::no_memory(code)) {
        return problem::memory;
    }
    return problem::io;
}

namespace {

void said(const sink& io, problem kind, int code, const char* format, std::va_list args) {
    formatted(format, args, [&](std::string_view text) {
        io.diagnostic(io.context, std::string(text), kind, code);
        return true;
    });
}

}  // namespace

// For problems that come from no system call: the hook gets code 0. Where there is an error code,
// say_error passes it on and derives the kind from it.
void say(const sink& io, problem kind, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    said(io, kind, 0, format, args);
    va_end(args);
}

void say_error(const sink& io, int code, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    said(io, problem_of_error(code), code, format, args);
    va_end(args);
}

std::string formatted_text(const char* format, std::va_list args) {
    std::string text;
    formatted(format, args, [&](std::string_view t) {
        text = t;
        return true;
    });
    return text;
}

void output_failed(const sink& io, int error) {
    // A reader that went away wants no more, and no word about it, as ls
    // and tar say none.
    if (!platform::reader_went_away(error)) {
        say_error(io, error, "standard output cannot be written: %s", reason(error).c_str());
    }
}

// The run keeps the address of io, so the sink must outlive it. Begin is sent here, before any
// step; the caller closes with progress_end.
progress_run progress_line(const sink& io) {
    if (io.progress != nullptr) {
        io.progress(io.context, {.event = progress_event::begin});
    }
    return {&io};
}

void progress_step(progress_run& p, std::int32_t i, std::int32_t count, const char* name) {
    if (p.io->progress != nullptr) {
        p.io->progress(p.io->context,
                       {.event = progress_event::step, .i = i, .count = count, .name = name});
    }
}

void progress_end(progress_run& p) {
    if (p.io->progress != nullptr) {
        p.io->progress(p.io->context, {.event = progress_event::end});
    }
}

byte_progress byte_progress_of(const sink& io, std::uint64_t total) {
    // A null io stands for "no hook", so bytes_done needs a single test before it calls through
    // the pointer.
    return {io.progress != nullptr ? &io : nullptr, total, 0};
}

// Returns the hook's answer, or true when nothing is reported. The threshold starts at 0, so the
// first call reports; after a report at 0, one at 512 KiB is skipped and one at 1 MiB goes out.
// Reaching the total reports even below the threshold, so the end is not lost.
bool bytes_done(byte_progress& p, std::uint64_t done) {
    if (p.io == nullptr || (done < p.next && done < p.total)) {
        return true;
    }
    // Once a MiB: a caller's hook costs nothing beside the bytes moved.
    p.next = done + archive::transfer_buffer_size;
    return p.io->progress(p.io->context,
                          {.event = progress_event::bytes, .done = done, .total = p.total});
}

std::string shown_path(const char* path) {
    // The last argument depends on the native separator here; shown_name passes false on every
    // platform, as entry names are not native paths.
    return names::show_text(path, platform::c1_bytes_are_controls(),
                            platform::native_paths().separator == '\\');
}

std::string shown_name(const char* name) {
    return names::show_text(name, platform::c1_bytes_are_controls(), false);
}

std::string with_commas(std::uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t k = 0; k < digits.size(); ++k) {
        // A comma goes before a digit when the digits left, itself included, are a multiple of
        // three: in 1234 that is at k = 1, giving "1,234". The test for k = 0 keeps 123 from
        // becoming ",123".
        if (k != 0 && (digits.size() - k) % 3 == 0) {
            out += ',';
        }
        out += digits[k];
    }
    return out;
}

std::string counted(std::uint64_t n, const char* one, const char* many) {
    return with_commas(n) + " " + (n == 1 ? one : many);
}

std::string reason(int code) {
    return platform::error_text(code);
}

archive::buffer_owner transfer_buffer(const sink& io) {
    // The owner carries release_aligned, so the memory goes back the way it was obtained. On
    // failure the problem is already reported and the owner returned is null, which callers must
    // test for.
    archive::buffer_owner buffer{
        static_cast<unsigned char*>(platform::allocate_aligned(archive::transfer_buffer_size)),
        platform::release_aligned};
    if (buffer == nullptr) {
        say(io, problem::memory, "cannot allocate the 1 MiB buffer");
    }
    return buffer;
}

sink quiet_sink() {
    return {.result = [](void*, std::string_view) { return true; },
            .diagnostic = [](void*, const std::string&, problem, int) {},
            .data = [](void*, std::string_view) { return true; },
            .flush = [](void*) { return true; }};
}

namespace {

collected& into(void* context) {
    return *static_cast<collected*>(context);
}

bool keep(void* context, std::string_view text) {
    into(context).results += text;
    return true;
}

void keep_line(void* context, const std::string& line) {
    into(context).results += line + '\n';
}

}  // namespace

// The sink holds a pointer to c, which must outlive it. Results and data share keep, so both land
// in results in the order they arrive, together with the worded lines. Diagnostics stay apart,
// each with its kind at the same index.
sink collecting_sink(collected& c) {
    return {.context = &c,
            .result = keep,
            .diagnostic =
                [](void* context, const std::string& message, problem kind, int) {
                    into(context).diagnostics.push_back(message);
                    into(context).kinds.push_back(kind);
                },
            .data = keep,
            .flush = [](void*) { return true; },
            .difference = [](void* context,
                             const folder_difference& d) { keep_line(context, words_of(d)); },
            .problem_found =
                [](void* context, const test_problem& p) {
                    into(context).test_problems.push_back(words_of(p));
                    keep_line(context, into(context).test_problems.back());
                },
            .tested =
                [](void* context, const test_summary& s) {
                    into(context).test_summary = words_of(s);
                    keep_line(context, into(context).test_summary);
                },
            .edit_planned =
                [](void* context, const edit_summary& s) {
                    // A summary not marked as told leaves no line in the results.
                    if (s.told) {
                        keep_line(context, words_of(s));
                    }
                }};
}

}  // namespace engine
