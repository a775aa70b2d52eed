// grp compact: the archive written again in create's layout (header,
// directory, then the data back to back in directory order), keeping the
// header's unread bytes, every record's whole name field and unread bytes,
// and every entry's data; what lies outside the entries' data is dropped.
#include <cinttypes>

#include "archive/grp_writer.h"
#include "engine/edit.h"

namespace engine {

// Goes over the directory three times. The first pass only adds up sizes, so that an archive too
// large is refused, and a dry run answered, before any output is begun. The second writes the
// records with their new offsets, and the third copies the data in the same order, which is what
// makes those offsets true.
status compact(const settings& set, const std::vector<const char*>& operands, const sink& io) {
    edit_target target;
    status done = status::ok;
    if (!open_for_edit(operands[0], set, io, target, done)) {
        return done;
    }
    opened_archive& archive = target.archive;
    // A negative count is taken as no records here, yet the header is written with the count as it
    // was.
    const std::int32_t records = archive.entry_count > 0 ? archive.entry_count : 0;
    const std::uint64_t directory_end =
        archive::header_size +
        std::uint64_t{archive::record_size} * static_cast<std::uint32_t>(records);
    archive::directory dir{archive.file};
    archive::entry e{};
    std::uint64_t end = directory_end;
    for (std::int32_t i = 0; i < records; ++i) {
        if (!archive::read_entry(dir, i, e)) {
            report(io, problem::changed, archive, nullptr, "changed while it was read");
            return status::cannot_run;
        }
        end += e.data_size;
    }
    // This bound keeps the 32-bit offset below from wrapping, as its last value is this same end.
    if (end > 0xFFFFFFFFu) {
        say(io, problem::refused, "%s: refused: the data would end past 4 GiB - 1 bytes",
            shown_path(target.dest).c_str());
        return status::cannot_run;
    }
    const std::uint64_t before = archive.status.size;
    if (set.dry_run || set.verbose) {
        // Signed, because the archive can grow: two entries sharing the same 200 bytes each get a
        // copy of their own. From 1000 bytes to 1200, dropped is -200, and the sign is printed
        // apart from the amount.
        const std::int64_t dropped =
            static_cast<std::int64_t>(before) - static_cast<std::int64_t>(end);
        tell(io, "%s%s dropped: the new archive holds %s\n", dropped < 0 ? "-" : "",
             counted(static_cast<std::uint64_t>(dropped < 0 ? -dropped : dropped), "byte", "bytes")
                 .c_str(),
             counted(end, "byte", "bytes").c_str());
    }
    if (set.dry_run) {
        return status::ok;
    }

    archive_output out{target.dest, io};
    if (target.in_place && !replace_in_place(out, archive)) {
        return status::cannot_run;
    }
    if (!begin_output(out)) {
        return status::cannot_run;
    }
    unsigned char unread[archive::header_unread_size];
    archive::header_unread(archive.header, unread);
    unsigned char header[archive::header_size];
    archive::encode_header(archive.entry_count, unread, header);
    bool ok = put(out, header, sizeof header);
    auto offset = static_cast<std::uint32_t>(directory_end);
    unsigned char raw[archive::record_size];
    for (std::int32_t i = 0; ok && i < records; ++i) {
        archive::record_fields f{};
        if (archive::read_record_fields(dir, i, f) < archive::layout::record_needed) {
            report(io, problem::changed, archive, nullptr, "changed while it was read");
            return status::cannot_run;
        }
        // With data sizes 5, 0 and 7 the offsets are directory_end, then directory_end + 5 twice:
        // an empty entry shares its offset with the next.
        f.data_offset = offset;
        offset += f.data_size;
        archive::encode_record(f, raw);
        ok = put(out, raw, sizeof raw);
    }
    progress_run line = progress_line(io);
    for (std::int32_t i = 0; ok && i < records; ++i) {
        if (!archive::read_entry(dir, i, e)) {
            report(io, problem::changed, archive, nullptr, "changed while it was read");
            return status::cannot_run;
        }
        if (!put_from(out, archive.file, e.data_offset, e.data_size, false)) {
            // put_from fails for either side; without output_failed it was the archive that no
            // longer gave the bytes its record promises.
            if (!out.output_failed) {
                report(io, problem::changed, archive, nullptr, "changed while it was read");
            }
            ok = false;
        }
        progress_step(line, i, records, e.name);
    }
    progress_end(line);
    // The edit is finished only when every write and copy succeeded.
    return ok ? finish_edit(target, out, io) : status::cannot_run;
}

}  // namespace engine
