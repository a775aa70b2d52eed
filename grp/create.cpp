// grp create: a new archive from files, laid out as the format allows at
// its plainest: header, directory, then the data back to back.

#include "archive/grp_writer.h"
#include "extract/entry_copy.h"
#include "grp/pack.h"

namespace grp_command {

namespace {

const option options[] = {
    {'v', "verbose", nullptr, &settings::verbose, nullptr, "print each name as it is added"},
};

status create(const settings& set, const std::vector<const char*>& operands, const streams& io) {
    const bool verbose = set.verbose;
    if (operands.size() < 2) {
        return usage_error(io, create_verb, operands.empty() ? "no NEW.GRP" : "no PATH");
    }
    const char* dest = operands[0];
    const std::vector<const char*> paths(operands.begin() + 1, operands.end());
    std::vector<input> inputs;
    if (!gather_inputs(paths, {platform::status_of_path(dest)}, io, inputs)) {
        return status::cannot_run;
    }
    const std::uint64_t directory_end =
        grp::header_size + std::uint64_t{grp::record_size} * inputs.size();
    std::uint64_t end = directory_end;
    for (const input& in : inputs) {
        end += in.size;
    }
    if (end > 0xFFFFFFFFu || inputs.size() > 0x7FFFFFFF) {
        say(io, "%s: refused: the data would end past 4 GiB - 1 bytes", shown_path(dest).c_str());
        return status::cannot_run;
    }

    archive_output out{dest, io};
    if (!begin_output(out)) {
        return status::cannot_run;
    }
    unsigned char header[grp::header_size];
    const unsigned char zeros[grp::header_unread_size] = {};
    grp::encode_header(static_cast<std::int32_t>(inputs.size()), zeros, header);
    bool ok = put(out, header, sizeof header);
    auto offset = static_cast<std::uint32_t>(directory_end);
    for (std::size_t i = 0; ok && i < inputs.size(); ++i) {
        auto size = inputs[i].size;
        unsigned char record[grp::record_size];
        grp::encode_record(grp::new_record(inputs[i].name, offset, size), record);
        ok = put(out, record, sizeof record);
        offset += size;
    }
    std::string path;
    path.reserve(4096);
    progress::line line = progress_line(io);
    const auto count = static_cast<std::int32_t>(inputs.size());
    for (std::size_t i = 0; ok && i < inputs.size(); ++i) {
        ok = put_input(out, paths, inputs[i], path, verbose);
        progress::report(line, static_cast<std::int32_t>(i), count, inputs[i].name);
    }
    progress::finish(line);
    return ok ? finish_output(out) : status::cannot_run;
}

}  // namespace

const verb create_verb = {
    "create",
    create,
    table_of(options),
    "NEW.GRP PATH...",
    "Writes a new archive from PATHs: a file, or a folder whose regular files\n"
    "are all taken (not recursing), sorted by the bytes of their names. Each\n"
    "entry is named by its file's name. The header, the directory, then the\n"
    "data back to back; every byte nobody has explained is 0.\n",
    "A name must fit 12 bytes and be one brindlow writes on every platform;\n"
    "no two may differ only in case. Status 2, with the destination as it was,\n"
    "when anything is refused or fails.\n"};

}  // namespace grp_command
