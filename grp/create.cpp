// grp create: a new archive from files, laid out as the format allows at
// its plainest: header, directory, then the data back to back.

#include "archive/grp_writer.h"
#include "extract/entry_copy.h"
#include "grp/pack.h"

namespace grp_command {

status create_verb(int argc, const char* const* argv, const streams& io) {
    const option_rule rules[] = {{'v', nullptr, false}};
    arguments args;
    status done = status::ok;
    if (!begin_verb("create", argc, argv, rules, 1, io, args, done)) {
        return done;
    }
    const bool verbose = !args.options.empty();
    if (args.operands.size() < 2) {
        return usage_error(io, "create", args.operands.empty() ? "no NEW.GRP" : "no PATH");
    }
    const char* dest = args.operands[0];
    const std::vector<const char*> paths(args.operands.begin() + 1, args.operands.end());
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
        std::fprintf(io.err, "grp: %s: refused: the data would end past 4 GiB - 1 bytes\n", dest);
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
    for (std::size_t i = 0; ok && i < inputs.size(); ++i) {
        ok = put_input(out, paths, inputs[i], path, verbose);
    }
    return ok ? finish_output(out) : status::cannot_run;
}

}  // namespace grp_command
