#include "tool/run.h"

#include <cstdlib>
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

// Owns the transfer buffer and gives it back through the run's release.
struct buffer_owner {
    unsigned char* data;
    void (*release)(void*);

    buffer_owner(unsigned char* d, void (*r)(void*)) : data(d), release(r) {}
    buffer_owner(const buffer_owner&) = delete;
    buffer_owner& operator=(const buffer_owner&) = delete;
    ~buffer_owner() {
        if (data != nullptr) {
            release(data);
        }
    }
};

const char* failure_message(int status) {
    switch (status) {
        case status_cannot_open_archive:
            return "Error - can't open source file!\n\n";
        case status_cannot_allocate:
            return "Error - can't allocate memory!\n\n";
        case status_cannot_create_output:
            return "Error - can't create output file!\n\n";
        case status_cannot_write_output:
            return "Error - can't write output file!\n\n";
        default:
            return "Error - can't read source file!\n\n";
    }
}

int fail(std::FILE* out, int status) {
    std::fputs(failure_message(status), out);
    return status;
}

void print_banner(std::FILE* out) {
    std::fputs(
        "Quillmere GRP archive decruncher by the brindlow developers, "
        "via the brindlow issue tracker,\n",
        out);
    std::fputs("brindlow version " BRINDLOW_VERSION "\n", out);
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

// Copies one entry's data through the transfer buffer; returns 0 or the
// failure status. An entry of size 0 makes one empty read and write.
int copy_entry(platform::file& archive, const platform::file& output, const grp::grp_entry& entry,
               unsigned char* buffer) {
    if (!grp::seek_entry_data(archive, entry)) {
        return status_cannot_read_archive;
    }
    std::uint32_t copied = 0;
    do {
        std::uint32_t chunk = entry.data_size - copied;
        if (chunk > transfer_buffer_size) {
            chunk = transfer_buffer_size;
        }
        std::uint32_t got = grp::read_chunk(archive, buffer, chunk);
        // What was read is kept even when the archive ended early.
        if (platform::write(output, buffer, got) != got) {
            return status_cannot_write_output;
        }
        if (got != chunk) {
            return status_cannot_read_archive;
        }
        copied += chunk;
    } while (copied != entry.data_size);
    return status_done;
}

}  // namespace

run_env default_env() {
    return run_env{stdout, std::malloc, std::free, platform::clock_ms};
}

void print_usage(std::FILE* out) {
    std::fputs("usage: brindlow.exe grp_file_path [-sndonly]\n", out);
}

int run(int argc, const char* const* argv, const run_env& env) {
    std::FILE* out = env.out;
    print_banner(out);
    bool sound_only = false;
    if (!parse_arguments(argc, argv, sound_only)) {
        print_usage(out);
        std::fputs("\nError - invalid parameters!\n\n", out);
        return status_invalid_parameters;
    }
    std::fputs("\n", out);

    // Made before the archive is opened, so a missing archive still leaves
    // the empty folder behind.
    const platform::path_style& style = platform::native_paths();
    std::string output_path = output_dir_for(argv[1], style);
    const std::size_t output_dir_length = output_path.size();
    output_path.reserve(output_dir_length + grp::name_field_size);
    make_dir_path(output_path.c_str(), style);

    platform::file archive = grp::open_archive(argv[1]);
    if (!archive.is_open()) {
        return fail(out, status_cannot_open_archive);
    }
    std::int32_t entry_count = 0;
    if (!grp::read_entry_count(archive, entry_count)) {
        return fail(out, status_cannot_read_archive);
    }
    progress line{out, env.clock, 0};
    progress_start(line);
    if (!grp::seek_directory(archive)) {
        return fail(out, status_cannot_read_archive);
    }

    buffer_owner transfer_buffer{nullptr, env.release};
    grp::grp_entry entry{};
    for (std::int32_t i = 0; i < entry_count; ++i) {
        if (!grp::read_entry(archive, entry)) {
            return fail(out, status_cannot_read_archive);
        }
        if (i == 0) {
            transfer_buffer.data = static_cast<unsigned char*>(env.allocate(transfer_buffer_size));
            if (transfer_buffer.data == nullptr) {
                return fail(out, status_cannot_allocate);
            }
        }
        if (sound_only && !passes_sound_filter(entry.name)) {
            if (!grp::seek_next_entry(archive, i)) {
                return fail(out, status_cannot_read_archive);
            }
            continue;
        }
        if (!is_plain_file_name(entry.name, style)) {
            return fail(out, status_cannot_create_output);
        }
        // Room for the longest name was reserved: no allocation per entry.
        output_path.resize(output_dir_length);
        output_path += entry.name;
        platform::file output = platform::create_for_writing(output_path.c_str(), archive);
        if (!output.is_open()) {
            return fail(out, status_cannot_create_output);
        }
        int status = copy_entry(archive, output, entry, transfer_buffer.data);
        if (status != status_done) {
            return fail(out, status);
        }
        if (!grp::seek_next_entry(archive, i)) {
            return fail(out, status_cannot_read_archive);
        }
        platform::close(output);
        progress_report(line, i, entry_count, entry.name);
    }

    std::fputs("\n\nAll done!\n\n", out);
    return status_done;
}

}  // namespace tool
