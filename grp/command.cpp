#include "grp/command.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "extract/entry_copy.h"

#include "names/shown_name.h"
#include "platform/console.h"
#include "platform/replace.h"

#ifndef BRINDLOW_VERSION
#error "the build defines BRINDLOW_VERSION"
#endif

namespace grp_command {

namespace {

const verb* const verbs[] = {&list_verb, &test_verb,   &cat_verb, &extract_verb, &create_verb,
                             &add_verb,  &update_verb, &rm_verb,  &mv_verb,      &compact_verb,
                             &diff_verb, &sum_verb,    &dat_verb, &verify_verb};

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
        std::fprintf(out, "  %s\n", synopsis_of(*v).c_str());
    }
    std::fputs(
        "  grp help [VERB]    grp --help [VERB]    grp VERB --help    grp --version\n"
        "\n"
        "Lists, tests, takes entries out of, creates and updates Quillmere GRP\n"
        "archives. A new archive is written beside its destination and put in\n"
        "its place only when whole.\n"
        "Exit status: 0 success; 1 something fell short, named on standard error;\n"
        "2 the verb could not run. See grp(1).\n",
        out);
}

void print_verb_help(std::FILE* out, const verb& v) {
    std::fprintf(out, "usage: %s\n\n%s", synopsis_of(v).c_str(), v.about);
    if (v.options.count != 0) {
        std::fputc('\n', out);
    }
    print_options(out, v.options);
    if (v.notes != nullptr) {
        std::fprintf(out, "\n%s", v.notes);
    }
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
    print_verb_help(io.out, *v);
    return static_cast<int>(status::ok);
}

int run_verb(const verb& v, int argc, const char* const* argv, const streams& io) {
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

std::string shown_path(const char* path) {
    return names::show_text(path, platform::c1_bytes_are_controls(),
                            platform::native_paths().separator == '\\');
}

std::string shown_name(const char* name) {
    return names::show_text(name, platform::c1_bytes_are_controls(), false);
}

std::string reason() {
    return platform::error_text(platform::last_error());
}

std::string reason(int code) {
    return platform::error_text(code);
}

namespace {

std::string formatted(const char* format, std::va_list args) {
    std::va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) {
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    return text;
}

}  // namespace

void say(const streams& io, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::string text = formatted(format, args);
    va_end(args);
    std::fprintf(io.err, "grp: %s\n", text.c_str());
}

void report(const streams& io, const opened_archive& archive, const char* name, const char* format,
            ...) {
    std::va_list args;
    va_start(args, format);
    std::string text = formatted(format, args);
    va_end(args);
    if (name == nullptr) {
        say(io, "%s: %s", shown_path(archive.path).c_str(), text.c_str());
    } else {
        say(io, "%s: %s: %s", shown_path(archive.path).c_str(), shown_name(name).c_str(),
            text.c_str());
    }
}

progress::line progress_line(const streams& io) {
    return progress::start_quiet(io.err, platform::clock_ms, 1000, platform::is_terminal(io.err));
}

grp::buffer_owner transfer_buffer(const streams& io) {
    grp::buffer_owner buffer{
        static_cast<unsigned char*>(platform::allocate_aligned(grp::transfer_buffer_size)),
        platform::release_aligned};
    if (buffer == nullptr) {
        say(io, "cannot allocate the 1 MiB buffer");
    }
    return buffer;
}

bool open_archive(const char* path, const streams& io, opened_archive& out) {
    out.path = path;
    out.file = platform::open_for_reading(path, out.status);
    if (!out.file.is_open()) {
        if (out.status.kind == platform::file_kind::folder) {
            say(io, "%s: cannot open: a folder, not an archive", shown_path(path).c_str());
        } else if (out.status.kind != platform::file_kind::missing) {
            say(io, "%s: cannot open: not a regular file (a FIFO, a socket or a device)",
                shown_path(path).c_str());
        } else {
            say(io, "%s: cannot open: %s", shown_path(path).c_str(),
                reason(out.status.error).c_str());
        }
        return false;
    }
    out.header = grp::read_header(out.file);
    if (!grp::read_entry_count(out.file, out.entry_count)) {
        report(io, out, nullptr, "header cut short: %u bytes, the entry count needs 32",
               static_cast<unsigned>(out.header.length));
        return false;
    }
    return true;
}

std::size_t records_held(const opened_archive& archive) {
    return grp::records_held(archive.entry_count, archive.status.size);
}

bool take_writers_lock(const platform::file& f, const char* path, const streams& io) {
    const platform::lock_outcome lock = platform::lock_for_writing(f);
    switch (lock.result) {
        case platform::lock_result::taken:
            return true;
        case platform::lock_result::held_elsewhere:
            if (lock.holder != 0) {
                say(io,
                    "%s: refused: another process (%ld) is writing it; try again when it is done",
                    shown_path(path).c_str(), lock.holder);
            } else {
                say(io, "%s: refused: another process is writing it; try again when it is done",
                    shown_path(path).c_str());
            }
            return false;
        case platform::lock_result::failed:
            break;
    }
    // Unlocked, a second writer's change could be lost without a word: as
    // git, refuse when the lock cannot be had at all.
    say(io, "%s: refused: cannot be locked against a second writer: %s", shown_path(path).c_str(),
        reason(lock.error).c_str());
    return false;
}

bool find_file_behind(const char* path, std::string& behind, const streams& io) {
    if (platform::file_behind(path, behind)) {
        return true;
    }
    const int error = platform::last_error();
    say(io, "%s: refused: %s: %s", shown_path(path).c_str(),
        platform::status_of_name(path).kind == platform::file_kind::link
            ? "the link cannot be followed"
            : "cannot be looked at",
        reason(error).c_str());
    return false;
}

bool open_archive_to_write(const char* path, const streams& io, opened_archive& out) {
    std::string behind;
    if (!find_file_behind(path, behind, io)) {
        return false;
    }
    // Another writer may put a new file at the name between the open and
    // the lock: then the lock is on a file no longer there, and the name is
    // opened again.
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (!open_archive(path, io, out)) {
            return false;
        }
        if (!take_writers_lock(out.file, out.path, io)) {
            return false;
        }
        if (platform::same_file(platform::status_of_path(behind.c_str()), out.status)) {
            return true;
        }
    }
    report(io, out, nullptr, "changed while it was read");
    return false;
}

bool archive_unchanged(const opened_archive& archive, const char* name, const streams& io) {
    if (platform::unchanged(platform::status_of(archive.file), archive.status) &&
        (name == nullptr || platform::unchanged(platform::status_of_path(name), archive.status))) {
        return true;
    }
    report(io, archive, nullptr, "changed while it was read");
    return false;
}

status usage_error(const streams& io, const verb& v, const std::string& why) {
    std::fprintf(io.err, "grp: %s\nusage: %s\nTry 'grp help %s'.\n", why.c_str(),
                 synopsis_of(v).c_str(), v.name);
    return status::cannot_run;
}

void standard_output_failed(const streams& io, int error) {
    // A reader that went away wants no more, and no word about it, as ls
    // and tar say none.
    if (!platform::reader_went_away(error)) {
        say(io, "standard output cannot be written: %s", reason(error).c_str());
    }
}

bool output_written(const streams& io) {
    if (std::fflush(io.out) == 0 && !std::ferror(io.out)) {
        return true;
    }
    standard_output_failed(io, platform::last_error());
    return false;
}

bool write_standard_output(const platform::file& out, const std::string& data, const streams& io) {
    if (platform::write(out, data.data(), static_cast<std::uint32_t>(data.size())) == data.size()) {
        return true;
    }
    standard_output_failed(io, platform::last_error());
    return false;
}

namespace {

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
    } else {
        return top_usage_error(io, std::string("no such verb: ") + first);
    }
    // Standard output is the result: a write that failed (a full disk, a
    // reader gone) is a failure of the verb, help and version included.
    if (s == static_cast<int>(status::ok) && !output_written(io)) {
        s = static_cast<int>(status::fell_short);
    }
    return s;
}

}  // namespace

int run(int argc, const char* const* argv, const streams& io) {
    // The one exception a verb can meet: memory the system will not give,
    // for an archive of millions of records. Every owner has let go of its
    // file on the way here.
    try {
        return run_command(argc, argv, io);
    } catch (const std::bad_alloc&) {
        say(io, "out of memory: the system gave no more");
        return static_cast<int>(status::cannot_run);
    }
}

}  // namespace grp_command
