/*
 * Unpacks one archive from the command line and turns the result into a closing message and an
 * exit status. run answers --version and --help itself; otherwise it prints the banner, checks the
 * arguments and calls extract. extract makes the output folder, opens the archive, then reads,
 * filters and writes one record at a time, stopping at the first failure. Output, memory and clock
 * come in through run_env, so a caller can replace them.
 */
#include "brindlow/run.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/grp_reader.h"
#include "brindlow/sound_filter.h"
#include "extract/entry_copy.h"
#include "extract/output_dir.h"
#include "names/entry_name.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "progress/progress_line.h"

#ifndef BRINDLOW_VERSION
#error "the build defines BRINDLOW_VERSION"
#endif

namespace brindlow {

namespace {

// No default: a status without its message does not compile.
const char* closing_message(status s) {
    switch (s) {
        case status::done:
            return "\n\nAll done!\n\n";
        case status::invalid_parameters:
            return "\nError - invalid parameters!\n\n";
        case status::cannot_open_archive:
            return "Error - can't open source file!\n\n";
        case status::cannot_allocate:
            return "Error - can't allocate memory!\n\n";
        case status::cannot_create_output:
            return "Error - can't create output file!\n\n";
        case status::cannot_write_output:
            return "Error - can't write output file!\n\n";
        case status::cannot_read_archive:
            return "Error - can't read source file!\n\n";
    }
    // Reached only by a value that is none of the enumerators.
    return "";
}

// argc counts the program's name too. A single argument is taken as the path whatever it says,
// even "-sndonly"; the option counts only in second place. sound_only is left unset when the
// arguments are refused.
bool parse_arguments(int argc, const char* const* argv, bool& sound_only) {
    if (argc == 2) {
        sound_only = false;
        return true;
    }
    if (argc == 3 && names::equals_ignoring_ascii_case(argv[2], "-sndonly")) {
        sound_only = true;
        return true;
    }
    return false;
}

// A refused name and a file that cannot be created end in the same status, so the user sees one
// message for both.
status status_of(extract::outcome o) {
    switch (o) {
        case extract::outcome::written:
            return status::done;
        case extract::outcome::name_refused:
        case extract::outcome::cannot_create:
            return status::cannot_create_output;
        case extract::outcome::cannot_write:
            return status::cannot_write_output;
        case extract::outcome::archive_short:
            return status::cannot_read_archive;
    }
    return status::cannot_read_archive;
}

// Has the form entry_source takes for its filter, hence the unused record number and the untyped
// context, which must point to a bool. extract calls it directly as well, so both go by one rule.
bool wanted_by_run(const archive::entry& entry, std::int32_t, const void* context) {
    const bool sound_only = *static_cast<const bool*>(context);
    return !sound_only || passes_sound_filter(entry.name);
}

}  // namespace

// The allocator and the release are a pair: the buffer's owner frees with env.release what
// env.allocate returned, so replace both or neither.
run_env default_env() {
    return run_env{stdout, platform::allocate_aligned, platform::release_aligned,
                   platform::clock_ms};
}

status extract(const char* archive_path, bool sound_only, const run_env& env) {
    // Made before the archive is opened, so a missing archive still leaves
    // the empty folder behind.
    const platform::path_style& style = platform::native_paths();
    const std::string dir_path = extract::output_dir_for(archive_path, style);
    extract::make_dir_path(dir_path.c_str(), style);
    // Opened once: entries land in this folder even if its name is moved.
    platform::folder output_dir = platform::open_folder(dir_path);

    platform::file archive = platform::open_for_reading(archive_path);
    if (!archive.is_open()) {
        return status::cannot_open_archive;
    }
    std::int32_t entry_count = 0;
    if (!archive::read_entry_count(archive, entry_count)) {
        return status::cannot_read_archive;
    }
    // Started only once the count is read, so a run that fails before this has no progress line.
    progress::line line = progress::start(env.out, env.clock);

    // Empty for now; a unique_ptr does not call its release on null, so the early returns below
    // release nothing.
    archive::buffer_owner buffer{nullptr, env.release};
    // The buffer stays null here until entry 0 sets it. The source keeps the address of
    // sound_only, which as a parameter outlives it.
    extract::entry_source source{archive, nullptr, entry_count, wanted_by_run, &sound_only};
    archive::directory dir{archive};
    archive::entry entry{};
    // A count of zero or less skips the loop: the run ends as done, with the folder made and no
    // buffer allocated.
    for (std::int32_t i = 0; i < entry_count; ++i) {
        // Records are read as they are needed, not checked up front, so a directory cut short is
        // noticed only after the entries before it were handled.
        if (!archive::read_entry(dir, i, entry)) {
            return status::cannot_read_archive;
        }
        // Allocated while entry 0 is handled, before the filter looks at it:
        // whether a run can end with status 3 then depends on the archive
        // having entries, never on -sndonly or on which names pass.
        if (i == 0) {
            buffer.reset(static_cast<unsigned char*>(env.allocate(archive::transfer_buffer_size)));
            if (buffer == nullptr) {
                return status::cannot_allocate;
            }
            source.buffer = buffer.get();
        }
        // Filtered entries are not reported either, so the last progress report may come before
        // the last record.
        if (!wanted_by_run(entry, i, &sound_only)) {
            continue;
        }
        status s = status_of(extract::write_entry(source, output_dir, i, entry));
        // The first entry that fails ends the whole run; later ones are not tried.
        if (s != status::done) {
            return s;
        }
        progress::report(line, i, entry_count, entry.name);
    }
    return status::done;
}

int run(int argc, const char* const* argv, const run_env& env) {
    std::FILE* out = env.out;
    // Asked of every command-line tool: answered, with no folder made for
    // an archive of that name. Any other argument is taken as it always was.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        // The version is a string literal joined to its neighbours at compile time, so the macro
        // must be defined with its quotes.
        std::fputs("brindlow version " BRINDLOW_VERSION "\n", out);
        return static_cast<int>(status::done);
    }
    // Like --version, this returns before the banner and the closing message. With a second
    // argument, --help is taken as the archive's path.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(
            "usage: brindlow.exe grp_file_path [-sndonly]\n"
            "\n"
            "Writes every entry of the GRP archive at grp_file_path into a folder named\n"
            "after it (the path without its extension, or the path and _data), byte\n"
            "for byte; with -sndonly, only the entries without an extension other than\n"
            ".WAV. Exit status 0 when every entry is written; 1 to 6 name what went\n"
            "wrong (see ",
            out);
        // "./--help" as the system writes a path: ".\--help" on Windows.
        std::fprintf(out, "%s). An archive named --help is .%c--help.\n",
                     platform::manual_of("brindlow(1)"), platform::native_paths().separator);
        return static_cast<int>(status::done);
    }
    std::fputs(
        "Quillmere GRP archive decruncher by the brindlow developers, "
        "via the brindlow issue tracker,\n",
        out);
    std::fputs("brindlow version " BRINDLOW_VERSION "\n", out);
    bool sound_only = false;
    // This value stands when the arguments are refused, so the usage line is followed by the
    // message for invalid parameters and its status.
    status s = status::invalid_parameters;
    if (!parse_arguments(argc, argv, sound_only)) {
        std::fputs("usage: brindlow.exe grp_file_path [-sndonly]\n", out);
    } else {
        std::fputs("\n", out);
        s = extract(argv[1], sound_only, env);
    }
    std::fputs(closing_message(s), out);
    // The enumerator's number is the exit status, so renumbering status changes what scripts see.
    return static_cast<int>(s);
}

}  // namespace brindlow
