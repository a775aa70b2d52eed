// grp update: an archive written again with some entries' data replaced and
// new entries added, every other byte kept as it was: the order of the
// records, the header's unread bytes, each record's whole name field and
// unread bytes, and the data of the entries not replaced.
#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "archive/grp_writer.h"
#include "extract/entry_copy.h"
#include "grp/pack.h"
#include "names/entry_name.h"

namespace grp_command {

namespace {

constexpr std::uint32_t no_input = 0xFFFFFFFFu;

// The inputs in name order, ignoring ASCII case, to find the one of a record.
struct input_index {
    const std::vector<input>& inputs;
    std::vector<std::uint32_t> order;
    std::vector<bool> used;
};

bool before(const input_index& x, std::uint32_t a, const char* name) {
    return names::compare_ignoring_ascii_case(x.inputs[a].name, name) < 0;
}

input_index index_inputs(const std::vector<input>& inputs) {
    input_index x{inputs, {}, std::vector<bool>(inputs.size(), false)};
    x.order.resize(inputs.size());
    for (std::uint32_t k = 0; k < inputs.size(); ++k) {
        x.order[k] = k;
    }
    std::sort(x.order.begin(), x.order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return before(x, a, inputs[b].name); });
    return x;
}

std::uint32_t find_input(const input_index& x, const char* name) {
    auto it = std::lower_bound(x.order.begin(), x.order.end(), name,
                               [&](std::uint32_t a, const char* n) { return before(x, a, n); });
    if (it != x.order.end() && names::equals_ignoring_ascii_case(x.inputs[*it].name, name)) {
        return *it;
    }
    return no_input;
}

// Refuses an archive from which not every byte can be kept, as test would
// report it: a record cut short, or data past the end.
bool archive_whole(const opened_archive& archive, const streams& io) {
    const std::uint64_t size = platform::size_of(archive.file);
    grp::directory dir{archive.file};
    grp::entry e{};
    for (std::int32_t i = 0; i < archive.entry_count; ++i) {
        if (!grp::read_entry(dir, i, e)) {
            report(io, archive, nullptr,
                   "refused: damaged: record %" PRId32 " is cut short: the directory ends early",
                   i + 1);
            return false;
        }
        if (e.data_size != 0 && std::uint64_t{e.data_offset} + e.data_size > size) {
            report(io, archive, e.name,
                   "refused: damaged: the data of entry %" PRId32
                   " ends past the end of the archive",
                   i + 1);
            return false;
        }
    }
    return true;
}

const option options[] = {
    {'o', "output", "NEW.GRP", nullptr, &settings::output, "write NEW.GRP and leave ARCHIVE alone"},
    {'v', "verbose", nullptr, &settings::verbose, nullptr,
     "print each name as its file is taken in"},
};

status update(const settings& set, const std::vector<const char*>& operands, const streams& io) {
    const char* dest = set.output;
    const bool verbose = set.verbose;
    if (operands.empty()) {
        return usage_error(io, update_verb, "no ARCHIVE");
    }
    if (dest != nullptr && std::strcmp(dest, "-") == 0) {
        return usage_error(io, update_verb, "an archive must be a file: name one");
    }
    // In place also when -o names the archive itself, by any name.
    const bool in_place =
        dest == nullptr ||
        platform::same_file(platform::status_of_path(dest), platform::status_of_path(operands[0]));
    opened_archive archive;
    if (!(in_place ? open_archive_to_write(operands[0], io, archive)
                   : open_archive(operands[0], io, archive)) ||
        !archive_whole(archive, io)) {
        return status::cannot_run;
    }
    if (dest == nullptr) {
        dest = archive.path;
    }
    const std::vector<const char*> paths(operands.begin() + 1, operands.end());
    std::vector<input> inputs;
    if (!gather_inputs(paths, {platform::status_of(archive.file), platform::status_of_path(dest)},
                       io, inputs)) {
        return status::cannot_run;
    }
    input_index index = index_inputs(inputs);

    // The new layout: the records kept, then the inputs matching no record.
    const std::int32_t records = archive.entry_count > 0 ? archive.entry_count : 0;
    // The plan, worked out once: which input, if any, replaces each record.
    std::vector<std::uint32_t> input_of(static_cast<std::size_t>(records), no_input);
    grp::directory dir{archive.file};
    grp::entry e{};
    std::uint64_t data = 0;
    for (std::int32_t i = 0; i < records; ++i) {
        // Whole when archive_whole read it: an archive cut short since.
        if (!grp::read_entry(dir, i, e)) {
            report(io, archive, nullptr, "changed while it was read");
            return status::cannot_run;
        }
        std::uint32_t k = find_input(index, e.name);
        if (k != no_input) {
            index.used[k] = true;
        }
        input_of[static_cast<std::size_t>(i)] = k;
        data += k != no_input ? inputs[k].size : e.data_size;
    }
    std::vector<std::uint32_t> added;
    for (std::uint32_t k = 0; k < inputs.size(); ++k) {
        if (!index.used[k]) {
            added.push_back(k);
            data += inputs[k].size;
        }
    }
    const std::uint64_t count = static_cast<std::uint64_t>(records) + added.size();
    const std::uint64_t directory_end = grp::header_size + grp::record_size * count;
    if (count > 0x7FFFFFFF || directory_end + data > 0xFFFFFFFFu) {
        say(io, "%s: refused: the data would end past 4 GiB - 1 bytes", shown_path(dest).c_str());
        return status::cannot_run;
    }
    // A negative count is kept as it was when nothing is added.
    const std::int32_t new_count =
        added.empty() ? archive.entry_count : static_cast<std::int32_t>(count);

    archive_output out{dest, io};
    if (in_place) {
        // Through a link to the file it names, so that the link, and the
        // game reading through it, see the new archive; a second hard link
        // is a name of its own, and keeps the old one.
        out.place = platform::file_behind(dest);
        out.in_place_of = &archive;
    }
    if (!begin_output(out)) {
        return status::cannot_run;
    }
    unsigned char unread[grp::header_unread_size];
    grp::header_unread(archive.header, unread);
    unsigned char header[grp::header_size];
    grp::encode_header(new_count, unread, header);
    bool ok = put(out, header, sizeof header);
    auto offset = static_cast<std::uint32_t>(directory_end);
    unsigned char raw[grp::record_size];
    for (std::int32_t i = 0; ok && i < records; ++i) {
        grp::record_fields f{};
        if (grp::read_record_fields(dir, i, f) < grp::layout::record_needed) {
            report(io, archive, nullptr, "changed while it was read");
            return status::cannot_run;
        }
        const std::uint32_t k = input_of[static_cast<std::size_t>(i)];
        if (k != no_input) {
            f.data_size = inputs[k].size;
        }
        f.data_offset = offset;
        offset += f.data_size;
        grp::encode_record(f, raw);
        ok = put(out, raw, sizeof raw);
    }
    for (std::uint32_t k : added) {
        auto size = inputs[k].size;
        grp::encode_record(grp::new_record(inputs[k].name, offset, size), raw);
        offset += size;
        ok = ok && put(out, raw, sizeof raw);
    }

    std::string path;
    path.reserve(4096);
    for (std::int32_t i = 0; ok && i < records; ++i) {
        if (!grp::read_entry(dir, i, e)) {
            report(io, archive, nullptr, "changed while it was read");
            return status::cannot_run;
        }
        const std::uint32_t k = input_of[static_cast<std::size_t>(i)];
        if (k != no_input) {
            ok = put_input(out, paths, inputs[k], path, verbose);
        } else if (!put_from(out, archive.file, e.data_offset, e.data_size, false)) {
            if (!out.output_failed) {
                report(io, archive, nullptr, "changed while it was read");
            }
            ok = false;
        }
    }
    for (std::size_t a = 0; ok && a < added.size(); ++a) {
        ok = put_input(out, paths, inputs[added[a]], path, verbose);
    }
    if (!ok) {
        return status::cannot_run;
    }
    // -o: the archive read must be the one its directory came from.
    if (!in_place && !archive_unchanged(archive, nullptr, io)) {
        return status::cannot_run;
    }
    return finish_output(out);
}

}  // namespace

const verb update_verb = {
    "update",
    update,
    table_of(options),
    "ARCHIVE PATH...",
    "Writes ARCHIVE again: a file whose name matches an entry's, ignoring ASCII\n"
    "case, replaces the data of every record of that name; one that matches\n"
    "none is added at the end. Everything else is kept as it was: the order of\n"
    "the records, the header's unread bytes, each record's name field and\n"
    "unread bytes, the other entries' data. In place, the archive keeps its\n"
    "mode, owner and group, and a second writer is refused while it is written.\n",
    "A name must fit 12 bytes and be one brindlow writes on every platform;\n"
    "no two may differ only in case. Status 2, with the destination as it was,\n"
    "when anything is refused or fails.\n"};

}  // namespace grp_command
