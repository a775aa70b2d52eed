// grp create: a new archive from files, laid out as the format allows at
// its plainest: header, directory, then the data back to back.

#include "archive/grp_writer.h"
#include "engine/output.h"
#include "extract/entry_copy.h"

namespace engine {

namespace {

// The total so far past what a record's offset can reach: reported.
bool past_offsets(std::uint64_t end, const char* dest, const sink& io) {
    if (end > 0xFFFFFFFFu) {
        say(io, problem::refused, "%s: refused: the data would end past 4 GiB - 1 bytes",
            shown_path(dest).c_str());
        return true;
    }
    return false;
}

}  // namespace

status create(const settings& set, const std::vector<const char*>& operands, const sink& io) {
    const char* dest = operands[0];
    const std::vector<const char*> paths(operands.begin() + 1, operands.end());
    std::vector<input> inputs;
    const exclusions passed_over = exclusions_of(set.excludes);
    if (!gather_inputs(paths, {platform::status_of_path(dest)}, io, inputs, true, true, nullptr,
                       nullptr, &passed_over)) {
        return status::cannot_run;
    }
    return create_from(dest, paths, inputs, set.verbose, io);
}

status create_from(const char* dest, const std::vector<const char*>& paths,
                   std::vector<input>& inputs, bool verbose, const sink& io) {
    const std::uint64_t directory_end =
        archive::header_size + std::uint64_t{archive::record_size} * inputs.size();
    // What is known before a file is opened is refused before anything is
    // written.
    std::uint64_t end = directory_end;
    for (const input& in : inputs) {
        end += in.size;
    }
    if (inputs.size() > 0x7FFFFFFF || past_offsets(end, dest, io)) {
        return status::cannot_run;
    }

    // The data first: a file's size is known once it is open. The header
    // and the directory go before them last.
    archive_output out{dest, io};
    if (!begin_output(out)) {
        return status::cannot_run;
    }
    out.at = directory_end;
    out.progress = byte_progress_of(io, end);
    bool ok = true;
    std::string path;
    path.reserve(4096);
    progress_run line = progress_line(io);
    const auto count = static_cast<std::int32_t>(inputs.size());
    for (std::size_t i = 0; ok && i < inputs.size(); ++i) {
        input& in = inputs[i];
        const bool sized = in.looked_at;
        platform::file f;
        ok = open_and_look(paths, in, path, f, io);
        if (ok && !sized) {
            end += in.size;
            out.progress.total = end;
            ok = !past_offsets(end, dest, io);
        }
        ok = ok && copy_input(out, f, in, path, verbose);
        progress_step(line, static_cast<std::int32_t>(i), count, in.name);
    }
    progress_end(line);
    ok = ok && drain(out);
    out.at = 0;
    unsigned char header[archive::header_size];
    const unsigned char zeros[archive::header_unread_size] = {};
    archive::encode_header(count, zeros, header);
    ok = ok && put(out, header, sizeof header);
    auto offset = static_cast<std::uint32_t>(directory_end);
    for (std::size_t i = 0; ok && i < inputs.size(); ++i) {
        unsigned char record[archive::record_size];
        archive::encode_record(archive::new_record(inputs[i].name, offset, inputs[i].size), record);
        ok = put(out, record, sizeof record);
        offset += inputs[i].size;
    }
    return ok ? finish_output(out) : status::cannot_run;
}

}  // namespace engine
