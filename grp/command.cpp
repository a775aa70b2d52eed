#include "grp/command.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/record_words.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "progress/progress_line.h"

#ifndef BRINDLOW_VERSION
#error "the build defines BRINDLOW_VERSION"
#endif

namespace grp {

namespace {

const verb* const verbs[] = {&list_verb,   &test_verb,   &cat_verb,  &extract_verb, &create_verb,
                             &add_verb,    &update_verb, &rm_verb,   &mv_verb,      &compact_verb,
                             &status_verb, &sync_verb,   &info_verb, &mount_verb,   &unmount_verb,
                             &diff_verb,   &sum_verb,    &dat_verb,  &verify_verb};

// Whether this system can do what the verb does: only those are listed.
bool offered(const verb& v) {
    return v.not_here == nullptr || v.not_here() == nullptr;
}

// A verb this system cannot do, asked for by name: why, and status 2.
int not_offered(const streams& io, const verb& v) {
    say(io, "%s: %s", v.name, v.not_here());
    return static_cast<int>(status::cannot_run);
}

const verb* find_verb(const char* name) {
    for (const verb* v : verbs) {
        if (std::strcmp(v->name, name) == 0) {
            return v;
        }
    }
    return nullptr;
}

void print_overview(std::FILE* out) {
    std::fputs("usage:\n", out);
    for (const verb* v : verbs) {
        if (offered(*v)) {
            std::fprintf(out, "  %s\n", synopsis_of(*v).c_str());
        }
    }
    std::fputs(
        "  grp help [VERB]    grp --help [VERB]    grp VERB --help    grp --version\n"
        "\n"
        "Lists, tests, takes entries out of, creates and updates Quillmere GRP\n"
        "archives. A new archive is written beside its destination and put in\n"
        "its place only when whole.\n"
        "Exit status: 0 success; 1 something fell short, named on standard error,\n"
        "or for status, diff and verify they differ; 2 the verb could not run.\n",
        out);
    std::fprintf(out, "See grp help VERB, and %s.\n", platform::manual_of("grp(1)"));
}

void print_verb_help(std::FILE* out, const verb& v) {
    // A blank line before the options: -h and --help at least.
    std::fprintf(out, "usage: %s\n\n%s\n", synopsis_of(v).c_str(), v.about);
    print_options(out, v.options);
    if (v.notes != nullptr) {
        std::fprintf(out, "\n%s", v.notes);
    }
}

// How many one-byte edits make a into b (Levenshtein).
std::size_t edits_between(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// An unknown verb: one line, with the nearest verb where one is near, as
// git says it, and where to look.
int no_such_verb(const streams& io, const char* name) {
    const verb* nearest = nullptr;
    std::size_t best = 3;  // more edits than two is no likely slip
    for (const verb* v : verbs) {
        const std::size_t d = edits_between(name, v->name);
        if (d < best && offered(*v)) {
            best = d;
            nearest = v;
        }
    }
    if (nearest != nullptr) {
        say(io, "no such verb: %s (did you mean %s?); grp help lists them", name, nearest->name);
    } else {
        say(io, "no such verb: %s; grp help lists them", name);
    }
    return static_cast<int>(status::cannot_run);
}

// The overview's own usage error: no verb to name.
int top_usage_error(const streams& io, const std::string& why) {
    say(io, "%s", why.c_str());
    print_overview(io.err);
    return static_cast<int>(status::cannot_run);
}

bool asks_for_help(const char* arg) {
    const char* native = platform::help_switch();
    return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0 ||
           (native != nullptr && std::strcmp(arg, native) == 0);
}

// Help, of the overview or of one verb: "grp help [VERB]", "grp --help
// [VERB]".
int run_help(int argc, const char* const* argv, const streams& io) {
    if (argc > 1) {
        return top_usage_error(io, "help takes one VERB at most");
    }
    if (argc == 0) {
        print_overview(io.out);
        return static_cast<int>(status::ok);
    }
    if (std::strcmp(argv[0], "help") == 0) {
        print_overview(io.out);
        return static_cast<int>(status::ok);
    }
    const verb* v = find_verb(argv[0]);
    if (v == nullptr) {
        return top_usage_error(io, std::string("help: no such verb: ") + argv[0]);
    }
    if (!offered(*v)) {
        return not_offered(io, *v);
    }
    print_verb_help(io.out, *v);
    return static_cast<int>(status::ok);
}

int run_verb(const verb& v, int argc, const char* const* argv, const streams& io) {
    if (!offered(v)) {
        return not_offered(io, v);
    }
    parsed_arguments args;
    std::string why;
    if (argc == 1 && asks_for_help(argv[0])) {
        args.help = true;  // "/?" on Windows, where no option parser sees it
    } else if (!parse_options(argc, argv, v.options, args, why)) {
        return static_cast<int>(usage_error(io, v, why));
    }
    if (args.help) {
        print_verb_help(io.out, v);
        return static_cast<int>(status::ok);
    }
    // Every verb's first operand is an archive to read or to write.
    if (!args.operands.empty() && std::strcmp(args.operands[0], "-") == 0) {
        return static_cast<int>(usage_error(io, v, "an archive must be a file: name one"));
    }
    return static_cast<int>(v.run(args.set, args.operands, io));
}

}  // namespace

verb_list all_verbs() {
    return {verbs, sizeof verbs / sizeof verbs[0]};
}

std::string synopsis_of(const verb& v) {
    std::string s = std::string("grp ") + v.name;
    std::string options = options_synopsis(v.options);
    if (!options.empty()) {
        s += ' ' + options;
    }
    return s + ' ' + v.operands;
}

void say(const streams& io, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const std::string text = engine::formatted_text(format, args);
    va_end(args);
    std::fprintf(io.err, "grp: %s\n", text.c_str());
}

status usage_error(const streams& io, const verb& v, const std::string& why) {
    std::fprintf(io.err, "grp: %s\nusage: %s\nTry 'grp help %s'.\n", why.c_str(),
                 synopsis_of(v).c_str(), v.name);
    return status::cannot_run;
}

namespace {

// What the engine's words come to: results on standard output, data
// through its raw handle (no newline becomes CRLF), diagnostics on standard
// error, a progress line on a terminal.
struct front_end {
    std::FILE* out;
    std::FILE* err;
    platform::file raw;
    bool failed = false;  // standard output could not be written: said once
    progress::line line{};
};

bool output_failed(front_end& f, int error) {
    if (!f.failed) {
        f.failed = true;
        // A reader that went away wants no more, and no word about it, as
        // ls and tar say none.
        if (!platform::reader_went_away(error)) {
            std::fprintf(f.err, "grp: standard output cannot be written: %s\n",
                         platform::error_text(error).c_str());
        }
    }
    return false;
}

bool put_result(void* context, std::string_view text) {
    auto& f = *static_cast<front_end*>(context);
    if (f.failed) {
        return false;
    }
    if (std::fwrite(text.data(), 1, text.size(), f.out) == text.size()) {
        return true;
    }
    return output_failed(f, platform::last_error());
}

bool flush_results(void* context) {
    auto& f = *static_cast<front_end*>(context);
    if (f.failed) {
        return false;
    }
    if (std::fflush(f.out) == 0 && !std::ferror(f.out)) {
        return true;
    }
    return output_failed(f, platform::last_error());
}

bool put_data(void* context, std::string_view bytes) {
    auto& f = *static_cast<front_end*>(context);
    if (!flush_results(context)) {
        return false;
    }
    if (platform::write(f.raw, bytes.data(), static_cast<std::uint32_t>(bytes.size())) ==
        bytes.size()) {
        return true;
    }
    return output_failed(f, platform::last_error());
}

void put_diagnostic(void* context, const std::string& message, engine::problem, int) {
    auto& f = *static_cast<front_end*>(context);
    std::fprintf(f.err, "grp: %s\n", message.c_str());
}

bool show_progress(void* context, const engine::progress_point& at) {
    auto& f = *static_cast<front_end*>(context);
    switch (at.event) {
        case engine::progress_event::begin:
            f.line = progress::start_quiet(f.err, platform::clock_ms, 1000,
                                           platform::is_terminal(f.err));
            break;
        case engine::progress_event::step:
            progress::report(f.line, at.i, at.count, at.name);
            break;
        case engine::progress_event::end:
            progress::finish(f.line);
            break;
        case engine::progress_event::bytes:
            break;  // the line counts entries
    }
    return true;
}

// A record, as a line of results in grp's words.
template <typename Record>
void put_record(void* context, const Record& r) {
    put_result(context, engine::words_of(r) + '\n');
}

void put_plan(void* context, const engine::edit_summary& s) {
    if (s.told) {
        put_record(context, s);
    }
}

}  // namespace

bool output_written(const streams& io) {
    return flush_results(io.engine.context);
}

namespace {

// A path alone, in a console window of grp's own: what Explorer starts
// for a file or a folder dropped onto grp.exe. Nowhere else is a question
// asked.
bool was_dropped(const char* path) {
    const platform::file_kind kind = platform::status_of_path(path).kind;
    return (kind == platform::file_kind::folder || kind == platform::file_kind::regular) &&
           platform::waits_before_exit(platform::read_console_facts());
}

int run_command(int argc, const char* const* argv, const streams& io) {
    if (argc < 2) {
        print_overview(io.err);
        return static_cast<int>(status::cannot_run);
    }
    const char* first = argv[1];
    int s = static_cast<int>(status::cannot_run);
    if (asks_for_help(first) || std::strcmp(first, "help") == 0) {
        s = run_help(argc - 2, argv + 2, io);
    } else if (std::strcmp(first, "--version") == 0) {
        if (argc > 2) {
            return top_usage_error(io, "--version takes nothing after it");
        }
        std::fputs("grp " BRINDLOW_VERSION "\n", io.out);
        s = static_cast<int>(status::ok);
    } else if (const verb* v = find_verb(first)) {
        s = run_verb(*v, argc - 2, argv + 2, io);
    } else if (argc == 2 && was_dropped(first)) {
        s = run_dropped(first, io, stdin);
    } else {
        return no_such_verb(io, first);
    }
    // Standard output is the result: a write that failed (a full disk, a
    // reader gone) is a failure of the verb, help and version included, and
    // is said whatever the verb's own status.
    if (!output_written(io) && s == static_cast<int>(status::ok)) {
        s = static_cast<int>(status::fell_short);
    }
    return s;
}

}  // namespace

namespace {

// Runs what with grp's streams for out and err.
template <typename Run>
int with_streams(std::FILE* out, std::FILE* err, Run what) {
    front_end f{out, err, platform::standard_output()};
    const streams io{out, err,
                     engine::sink{.context = &f,
                                  .result = put_result,
                                  .diagnostic = put_diagnostic,
                                  .data = put_data,
                                  .flush = flush_results,
                                  .progress = show_progress,
                                  .raw_out = &f.raw,
                                  .results_on_terminal = platform::is_terminal(out),
                                  .difference = put_record<engine::folder_difference>,
                                  .problem_found = put_record<engine::test_problem>,
                                  .tested = put_record<engine::test_summary>,
                                  .edit_planned = put_plan}};
    // The one exception a verb can meet: memory the system will not give,
    // for an archive of millions of records. Every owner has let go of its
    // file on the way here.
    try {
        return what(io);
    } catch (const std::bad_alloc&) {
        say(io, "out of memory: the system gave no more");
        return static_cast<int>(status::cannot_run);
    }
}

}  // namespace

int run(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
    return with_streams(out, err, [&](const streams& io) { return run_command(argc, argv, io); });
}

int run_dropped(const char* path, std::FILE* out, std::FILE* err, std::FILE* answers) {
    return with_streams(out, err, [&](const streams& io) {
        const int s = run_dropped(path, io, answers);
        output_written(io);
        return s;
    });
}

}  // namespace grp
