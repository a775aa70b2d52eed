#include "tool/run.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "archive/grp_reader.h"
#include "platform/platform.h"
#include "tool/entry_name.h"
#include "tool/output_dir.h"
#include "tool/progress.h"

#ifndef BRINDLOW_VERSION
#error "the build defines BRINDLOW_VERSION"
#endif

namespace tool {

namespace {

// The one buffer that entry data passes through, and the largest chunk of
// one read and one write.
constexpr std::uint32_t transfer_buffer_size = 1048576;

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
    return "";
}

bool parse_arguments(int argc, const char* const* argv, bool& sound_only) {
    if (argc == 2) {
        sound_only = false;
        return true;
    }
    if (argc == 3 && equals_ignoring_ascii_case(argv[2], "-sndonly")) {
        sound_only = true;
        return true;
    }
    return false;
}

using buffer_owner = std::unique_ptr<unsigned char, void (*)(void*)>;

// Copies one entry's data through the transfer buffer, one read and one
// write per chunk. An entry of size 0 makes one empty read and write.
status copy_entry(const platform::file& archive, const platform::file& output,
                  const grp::entry& entry, unsigned char* buffer) {
    std::uint32_t copied = 0;
    do {
        std::uint32_t chunk = entry.data_size - copied;
        if (chunk > transfer_buffer_size) {
            chunk = transfer_buffer_size;
        }
        std::uint64_t at = std::uint64_t{entry.data_offset} + copied;
        std::uint32_t got = platform::read_at(archive, at, buffer, chunk);
        // What was read is kept even when the archive ended early.
        if (platform::write(output, buffer, got) != got) {
            return status::cannot_write_output;
        }
        if (got != chunk) {
            return status::cannot_read_archive;
        }
        copied += chunk;
    } while (copied != entry.data_size);
    return status::done;
}

// Writes one entry into the output folder under its stored name.
status write_entry(const platform::file& archive, platform::folder& output_dir,
                   const grp::entry& entry, unsigned char* buffer) {
    if (!is_plain_file_name(entry.name, platform::native_paths())) {
        return status::cannot_create_output;
    }
    platform::file output = platform::create_in(output_dir, entry.name, archive);
    if (!output.is_open()) {
        return status::cannot_create_output;
    }
    return copy_entry(archive, output, entry, buffer);
}

}  // namespace

run_env default_env() {
    return run_env{stdout, std::malloc, std::free, platform::clock_ms};
}

status extract(const char* archive_path, bool sound_only, const run_env& env) {
    // Made before the archive is opened, so a missing archive still leaves
    // the empty folder behind.
    const platform::path_style& style = platform::native_paths();
    const std::string dir_path = output_dir_for(archive_path, style);
    make_dir_path(dir_path.c_str(), style);
    // Opened once: entries land in this folder even if its name is moved.
    platform::folder output_dir = platform::open_folder(dir_path);

    platform::file archive = platform::open_for_reading(archive_path);
    if (!archive.is_open()) {
        return status::cannot_open_archive;
    }
    std::int32_t entry_count = 0;
    if (!grp::read_entry_count(archive, entry_count)) {
        return status::cannot_read_archive;
    }
    progress line = progress_start(env.out, env.clock);

    buffer_owner buffer{nullptr, env.release};
    grp::directory dir{archive};
    grp::entry entry{};
    for (std::int32_t i = 0; i < entry_count; ++i) {
        if (!grp::read_entry(dir, i, entry)) {
            return status::cannot_read_archive;
        }
        // Allocated while entry 0 is handled, before the filter looks at it:
        // whether a run can end with status 3 then depends on the archive
        // having entries, never on -sndonly or on which names pass.
        if (i == 0) {
            buffer.reset(static_cast<unsigned char*>(env.allocate(transfer_buffer_size)));
            if (buffer == nullptr) {
                return status::cannot_allocate;
            }
        }
        if (sound_only && !passes_sound_filter(entry.name)) {
            continue;
        }
        status s = write_entry(archive, output_dir, entry, buffer.get());
        if (s != status::done) {
            return s;
        }
        progress_report(line, i, entry_count, entry.name);
    }
    return status::done;
}

int run(int argc, const char* const* argv, const run_env& env) {
    std::FILE* out = env.out;
    std::fputs(
        "Quillmere GRP archive decruncher by the brindlow developers, "
        "via the brindlow issue tracker,\n",
        out);
    std::fputs("brindlow version " BRINDLOW_VERSION "\n", out);
    bool sound_only = false;
    status s = status::invalid_parameters;
    if (!parse_arguments(argc, argv, sound_only)) {
        std::fputs("usage: brindlow.exe grp_file_path [-sndonly]\n", out);
    } else {
        std::fputs("\n", out);
        s = extract(argv[1], sound_only, env);
    }
    std::fputs(closing_message(s), out);
    return static_cast<int>(s);
}

}  // namespace tool
