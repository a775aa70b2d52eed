/*
 * Edits an archive by writing the result through an archive_output: records are removed, renamed,
 * replaced or added, and the rest of the body is copied across. open_for_edit settles where the
 * result goes and refuses a damaged archive, gather_for_edit collects the inputs, and apply_edit
 * turns the edit into an edit_plan, tells it, and writes header, directory, old body and appended
 * data in that order. The numbers in replace_with and added index the inputs vector, so it must
 * keep its order from gathering until apply_edit returns. finish_edit comes last.
 */
#include "engine/edit.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "archive/edit_plan.h"
#include "archive/grp_writer.h"
#include "engine/compare.h"
#include "engine/media_kind.h"
#include "names/entry_name.h"

namespace engine {

// Reads every record and stops at the first that is cut short or whose data leaves the file. A
// negative count runs no loop and passes as an empty archive.
bool archive_whole(const opened_archive& archive, const sink& io) {
    const std::uint64_t size = archive.status.size;
    archive::directory dir{archive.file};
    archive::entry e{};
    for (std::int32_t i = 0; i < archive.entry_count; ++i) {
        if (!archive::read_entry(dir, i, e)) {
            report(io, problem::damaged, archive, nullptr,
                   "refused: damaged: record %" PRId32 " is cut short: the directory ends early",
                   i + 1);
            return false;
        }
        // The sum is made in 64 bits: offset 0xFFFFFFF0 with size 0x20 gives 0x100000010, where 32
        // bits would wrap to 0x10 and pass. An empty entry may have any offset.
        if (e.data_size != 0 && std::uint64_t{e.data_offset} + e.data_size > size) {
            report(io, problem::damaged, archive, e.name,
                   "refused: damaged: the data of entry %" PRId32
                   " ends past the end of the archive",
                   i + 1);
            return false;
        }
    }
    return true;
}

namespace {

using archive::fate;

// Whether the input holds exactly the size bytes the archive holds at
// offset; both are read through the two halves of the buffer.
bool same_data(const opened_archive& archive, const std::vector<const char*>& paths,
               const input& in, std::uint32_t offset, std::uint32_t size, unsigned char* buffer,
               std::string& path, const sink& io, bool& failed) {
    // A different size settles it without opening or reading anything.
    if (in.size != size) {
        return false;
    }
    platform::file f;
    if (!open_input(paths, in, path, f, io)) {
        // Set only when the input cannot be opened. A read that falls short returns plain false,
        // which apply_edit takes as different data.
        failed = true;
        return false;
    }
    if (in.bytes != nullptr) {
        // An input already in memory needs no half of the buffer, so the archive's bytes fill all
        // of it, chunk by chunk.
        for (std::uint32_t at = 0; at < size;) {
            const std::uint32_t n = std::min(size - at, archive::transfer_buffer_size);
            if (platform::read_at(archive.file, std::uint64_t{offset} + at, buffer, n) != n) {
                return false;
            }
            if (std::memcmp(buffer, in.bytes + at, n) != 0) {
                return false;
            }
            at += n;
        }
        return true;
    }
    std::uint64_t found = 0;
    // Both parts are needed: the call succeeds even when it finds a difference, and found equals
    // size only when there was none.
    return first_difference(f, 0, archive.file, offset, size, buffer, found) && found == size;
}

// Whether record i's name field holds exactly name, NUL-padded, as a
// rename would write it.
bool name_field_is(const opened_archive& archive, std::int32_t i, const char* name) {
    archive::directory dir{archive.file};
    archive::record_fields f{};
    if (archive::read_record_fields(dir, i, f) < archive::layout::record_needed) {
        return false;
    }
    // The name must fit name_size. The whole field is compared, so the same name with other bytes
    // after its NUL counts as a change.
    char wanted[archive::name_size] = {};
    std::memcpy(wanted, name, std::strlen(name));
    return std::memcmp(f.name_field, wanted, sizeof wanted) == 0;
}

// Reads into chunk the archive's bytes of [at, end) that neither zeros nor
// writes will cover (both sorted, z and w their first spans ending past at):
// a replaced entry's old data is not read only to be written over.
bool read_the_rest(const platform::file& archive, std::uint64_t at, std::uint64_t end,
                   unsigned char* chunk, const std::vector<archive::body_span>& zeros,
                   std::size_t z, const std::vector<archive::body_span>& writes, std::size_t w) {
    // Everything before from is read or covered. For [0,100) with a zero span [10,20) and a write
    // [15,40), it reads [0,10), then nothing, then [40,100).
    std::uint64_t from = at;
    while (from < end) {
        // The covered span that starts first, of those not yet behind.
        const archive::body_span* next = nullptr;
        bool a_write = false;
        if (z < zeros.size() && zeros[z].start < end) {
            next = &zeros[z];
        }
        if (w < writes.size() && writes[w].start < end &&
            (next == nullptr || writes[w].start < next->start)) {
            next = &writes[w];
            a_write = true;
        }
        // The span may start before from when it overlaps the last one; max then makes the gap
        // empty instead of negative.
        const std::uint64_t gap_end = next != nullptr ? std::max(next->start, from) : end;
        const auto count = static_cast<std::uint32_t>(gap_end - from);
        // Each byte lands at its own distance from at, leaving holes in the chunk where the caller
        // lays zeros and writes.
        if (platform::read_at(archive, from, chunk + (from - at), count) != count) {
            return false;
        }
        if (next == nullptr) {
            break;
        }
        // Never moves back: a span that ends inside an earlier one leaves from where it was.
        from = std::max(from, std::min(next->end, end));
        ++(a_write ? w : z);
    }
    return true;
}

}  // namespace

bool open_for_edit(const char* archive_path, const settings& set, const sink& io,
                   edit_target& target, status& done) {
    // The status for the caller to return when this gives false; set first, so every early return
    // carries it.
    done = status::cannot_run;
    const char* output = set.output;
    target.in_place = output == nullptr;
    if (output != nullptr) {
        // The file at -o's name itself: a link there is replaced as a name,
        // never written through, even when it leads to the archive.
        const platform::file_status at_name = platform::status_of_name(output);
        // Nothing at the name is fine, as the output is then new. Missing for any other reason
        // means the name could not be examined.
        if (at_name.kind == platform::file_kind::missing && !platform::nothing_at(at_name)) {
            say_error(io, at_name.error, "%s: cannot be looked at: %s", shown_path(output).c_str(),
                      reason(at_name.error).c_str());
            return false;
        }
        // Naming the archive itself with -o is an edit in place. A link is not a regular file
        // here, so it is not in place even when it leads to the archive.
        target.in_place = at_name.kind == platform::file_kind::regular &&
                          platform::same_file(at_name, platform::status_of_path(archive_path));
    }
    if (!(target.in_place ? open_archive_to_write(archive_path, io, target.archive)
                          : open_archive(archive_path, io, target.archive)) ||
        !archive_whole(target.archive, io)) {
        return false;
    }
    // Without -o the path is the one held in target.archive, so target must outlive the use of
    // dest.
    target.dest = output != nullptr ? output : target.archive.path;
    return true;
}

status finish_edit(edit_target& target, archive_output& out, const sink& io) {
    // -o: the archive read must be the one its directory came from; in
    // place, finish_output checks it.
    if (!target.in_place && !archive_unchanged(target.archive, nullptr, io)) {
        return status::cannot_run;
    }
    return finish_output(out);
}

// Hands on the status of the archive read and of the place to be written; in place the two are the
// same file, with -o they usually are not.
bool gather_for_edit(const edit_target& target, const std::vector<const char*>& paths,
                     const sink& io, std::vector<input>& inputs, bool new_names, const char* as,
                     const std::vector<const char*>* names, const exclusions* passed_over) {
    return gather_inputs(
        paths, {platform::status_of(target.archive.file), platform::status_of_path(target.dest)},
        io, inputs, new_names, false, as, names, passed_over);
}

// Only tells and changes nothing. False means a record could not be read or an input could not be
// opened.
bool tell_replacements(const opened_archive& archive, const archive::name_index& index,
                       const std::vector<const char*>& paths, const std::vector<input>& inputs,
                       const edit& e, const sink& io) {
    // Only apply_edit brings removed to its full length, so before that an index past its end
    // means not removed.
    auto removed = [&](std::size_t i) { return i < e.removed.size() && e.removed[i]; };
    // Earlier records of a replaced name stay as they were. They lie
    // together in the index ignoring case, in record order.
    for (std::size_t i = 0; i < e.replace_with.size(); ++i) {
        if (e.replace_with[i] == no_input) {
            continue;
        }
        const archive::record_range same =
            archive::named_ignoring_case(index, index.names[i].data());
        for (std::size_t r = same.first; r < same.last; ++r) {
            const auto j = static_cast<std::size_t>(index.folded[r]);
            // Record order lets the loop stop at the replaced record itself. With one name in
            // records 0 and 4 and 4 replaced, 0 is told as entry 1, and 4 ends the loop.
            if (j >= i) {
                break;
            }
            // An earlier record that is itself replaced or removed is not kept, so it gets no
            // line.
            if (e.replace_with[j] == no_input && !removed(j)) {
                tell(io, "kept %s (entry %zu): only the last of its name is replaced\n",
                     shown_name(index.names[j].data()).c_str(), j + 1);
            }
        }
    }
    // A replacement of another kind, or a sound of another format.
    std::vector<unsigned char> head(media_head_size);
    std::string path;
    for (std::size_t i = 0; i < e.replace_with.size(); ++i) {
        if (e.replace_with[i] == no_input) {
            continue;
        }
        const input& in = inputs[e.replace_with[i]];
        archive::directory dir{archive.file};
        archive::entry old{};
        platform::file f;
        if (!archive::read_entry(dir, static_cast<std::int32_t>(i), old) ||
            !open_input(paths, in, path, f, io)) {
            return false;
        }
        // Old and new are described in the same way from their first bytes, and only a differing
        // description is told. The head buffer is shared, which works because was is already a
        // string of its own when now is read.
        const std::string was =
            format_of(describe_at(archive.file, old.data_offset, old.data_size, head.data()));
        const std::string now = format_of(
            in.bytes != nullptr
                ? describe(in.bytes, std::min<std::size_t>(in.size, media_head_size), in.size)
                : describe_at(f, 0, in.size, head.data()));
        if (was != now) {
            tell(io, "%s: was %s, now %s\n", shown_name(old.name).c_str(), was.c_str(),
                 now.c_str());
        }
    }
    return true;
}

// Judges the request and not its effect: a rename to the name already held, or a replacement with
// equal bytes, still counts as asked.
bool nothing_asked(const edit& e) {
    return std::find(e.removed.begin(), e.removed.end(), true) == e.removed.end() &&
           std::find_if(e.replace_with.begin(), e.replace_with.end(),
                        [](std::uint32_t k) { return k != no_input; }) == e.replace_with.end() &&
           e.added.empty() && e.renamed.empty();
}

// All that can be refused from the plan is refused before the output begins. e is altered: removed
// and replace_with are resized to the record count. A dry run returns after the plan is told.
status apply_edit(edit_target& target, const std::vector<const char*>& paths,
                  const std::vector<input>& inputs, edit& e, bool dry_run, bool verbose,
                  const sink& io) {
    opened_archive& archive = target.archive;
    const std::uint64_t file_size = archive.status.size;
    // A negative count is treated as no records, so the old directory ends right after the header.
    const std::int32_t old_count = archive.entry_count > 0 ? archive.entry_count : 0;
    const std::uint64_t old_directory_end =
        archive::header_size +
        std::uint64_t{archive::record_size} * static_cast<std::uint32_t>(old_count);
    const std::size_t n = static_cast<std::size_t>(old_count);
    // The caller may leave these shorter than the directory; the missing places mean not removed
    // and not replaced.
    e.removed.resize(n, false);
    e.replace_with.resize(n, no_input);

    archive::edit_plan plan;
    plan.file_size = file_size;
    plan.records.resize(n);
    archive::directory dir{archive.file};
    archive::entry entry{};
    for (std::size_t i = 0; i < n; ++i) {
        if (!archive::read_entry(dir, static_cast<std::int32_t>(i), entry)) {
            report(io, problem::changed, archive, nullptr, "changed while it was read");
            return status::cannot_run;
        }
        plan.records[i] = {entry.data_offset, entry.data_size,
                           e.removed[i] ? fate::removed : fate::kept};
    }
    // The new name of each record renamed: its place in e.renamed.
    std::vector<std::int32_t> renamed_as(n, -1);
    for (std::size_t k = 0; k < e.renamed.size(); ++k) {
        const renaming& r = e.renamed[k];
        // A renaming holds a record number taken earlier, so it is checked against the directory
        // before it is used as an index.
        if (r.record < 0 || static_cast<std::size_t>(r.record) >= n) {
            report(io, problem::changed, archive, nullptr, "changed while it was read");
            return status::cannot_run;
        }
        // Should two renamings give the same record, the later one wins.
        renamed_as[static_cast<std::size_t>(r.record)] = static_cast<std::int32_t>(k);
        // A rename that writes the bytes already there is marked as no change, so the planner can
        // tell it from one that alters the directory.
        plan.records[static_cast<std::size_t>(r.record)].name_changes =
            !name_field_is(archive, r.record, r.new_name);
    }
    for (std::uint32_t k : e.added) {
        plan.added.push_back(inputs[k].size);
    }

    // Data equal to the record's own, byte for byte, leaves it as it is.
    archive::buffer_owner buffer = transfer_buffer(io);
    if (buffer == nullptr) {
        return status::cannot_run;
    }
    std::string path;
    path.reserve(4096);
    for (std::size_t i = 0; i < n; ++i) {
        archive::planned_record& r = plan.records[i];
        const std::uint32_t k = e.replace_with[i];
        // Removal wins over replacement: a removed record's input is not even opened.
        if (k == no_input || r.what == fate::removed) {
            continue;
        }
        bool failed = false;
        if (same_data(archive, paths, inputs[k], r.offset, r.size, buffer.get(), path, io,
                      failed)) {
            // Such a record is left out of the replacements, keeping its old offset and size.
            r.what = fate::unchanged;
        } else if (failed) {
            return status::cannot_run;
        } else {
            r.what = fate::replaced_moved;  // the planner places it
            r.input = k;
            r.new_size = inputs[k].size;
        }
    }

    // The planner settles each record's final fate and offset, and the spans of the old body to
    // zero or overwrite. Nothing has been written yet, so a refusal leaves the destination
    // untouched.
    if (!archive::plan_edit(plan)) {
        const char* why = "";
        switch (plan.refused) {
            case archive::refusal::too_many_records:
                why = "refused: more records than a count can hold";
                break;
            case archive::refusal::past_4_gib:
                why = "refused: the data would end past 4 GiB - 1 bytes";
                break;
            case archive::refusal::moves_the_directory:
                why =
                    "refused: its data lies inside the header or the directory, which this "
                    "edit moves: grp compact rewrites the archive";
                break;
            case archive::refusal::changes_the_directory:
                why =
                    "refused: its data lies inside the directory, which this edit changes: "
                    "grp compact rewrites the archive";
                break;
            case archive::refusal::none:
                break;
        }
        // A refusal that concerns a record names it; the others the archive
        // to be written.
        archive::entry named{};
        if (plan.refused_record < 0) {
            say(io, problem::refused, "%s: %s", shown_path(target.dest).c_str(), why);
        } else if (archive::read_entry(dir, plan.refused_record, named)) {
            report(io, problem::refused, archive, named.name, "%s", why);
        }
        return status::cannot_run;
    }
    const std::uint64_t new_count = plan.new_count;
    const std::vector<archive::body_span>& zeros = plan.zeros;
    const std::vector<archive::body_span>& writes = plan.writes;

    // The plan, line by line, before anything is written.
    if (dry_run || verbose) {
        for (std::size_t i = 0; i < n; ++i) {
            const archive::planned_record& p = plan.records[i];
            // Kept records are silent unless renamed; unchanged ones do get a line, since a
            // replacement was asked for.
            if (p.what == fate::kept && renamed_as[i] < 0) {
                continue;
            }
            archive::entry named{};
            if (!archive::read_entry(dir, static_cast<std::int32_t>(i), named)) {
                continue;
            }
            const std::string name = shown_name(named.name);
            switch (p.what) {
                case fate::removed:
                    tell(io, "removed %s\n", name.c_str());
                    break;
                case fate::unchanged:
                    tell(io, "unchanged %s: the same bytes\n", name.c_str());
                    break;
                case fate::replaced_in_place:
                    tell(io, "replaced %s\n", name.c_str());
                    break;
                case fate::replaced_moved:
                    tell(io, "replaced %s, moved to the end\n", name.c_str());
                    break;
                case fate::kept:
                    break;
            }
            if (renamed_as[i] >= 0) {
                tell(io, "renamed %s to %s\n", name.c_str(),
                     shown_name(e.renamed[static_cast<std::size_t>(renamed_as[i])].new_name)
                         .c_str());
            }
        }
        for (std::uint32_t k : e.added) {
            tell(io, "added %s\n", shown_name(inputs[k].name).c_str());
        }
    }
    // The plan's summary, told with the lines above (-v, -n).
    std::uint64_t zeroed = 0;
    for (const archive::body_span& z : zeros) {
        zeroed += z.end - z.start;
    }
    // Handed over even when no lines were told; the last field says whether they were.
    hand(io, edit_summary{plan.replaced, e.added.size(), plan.removed, e.renamed.size(), plan.end,
                          zeroed, dry_run || verbose});
    if (dry_run) {
        return status::ok;
    }

    archive_output out{target.dest, io};
    out.progress = byte_progress_of(io, plan.end);
    // Comes before begin_output, and only when the destination is the archive itself.
    if (target.in_place && !replace_in_place(out, archive)) {
        return status::cannot_run;
    }
    // The comparisons are done with the buffer, so the output takes it over. From here on buffer
    // is empty and must not be used.
    out.buffer = std::move(buffer);
    if (!begin_output(out)) {
        return status::cannot_run;
    }
    unsigned char unread[archive::header_unread_size];
    // The header's bytes around the count are carried over as they are.
    archive::header_unread(archive.header, unread);
    unsigned char header[archive::header_size];
    // A count that does not change is kept as stored, a negative one too.
    archive::encode_header(new_count == static_cast<std::uint64_t>(old_count)
                               ? archive.entry_count
                               : static_cast<std::int32_t>(new_count),
                           unread, header);
    // Where nothing is added or moved and the count stays, a header or a
    // directory the file cuts short stays as short; otherwise it is whole,
    // the bytes it lacked as zeros.
    std::uint64_t head_left = plan.grows ? ~std::uint64_t{0} : file_size;
    auto put_head = [&](const unsigned char* bytes, std::uint32_t size) {
        // Takes from what the old file really had. When the file ends inside the last record's
        // unread bytes and nothing grows, that record is written just as short; with head_left at
        // 0, put gets no bytes.
        const auto kept = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, head_left));
        head_left -= kept;
        return put(out, bytes, kept);
    };
    bool ok = put_head(header, sizeof header);
    unsigned char raw[archive::record_size];
    for (std::size_t i = 0; ok && i < n; ++i) {
        const archive::planned_record& p = plan.records[i];
        if (p.what == fate::removed) {
            // Leaving the record out closes the directory up: the next one kept is written in its
            // place.
            continue;
        }
        archive::record_fields f{};
        if (archive::read_record_fields(dir, static_cast<std::int32_t>(i), f) <
            archive::layout::record_needed) {
            report(io, problem::changed, archive, nullptr, "changed while it was read");
            return status::cannot_run;
        }
        if (renamed_as[i] >= 0) {
            const char* name = e.renamed[static_cast<std::size_t>(renamed_as[i])].new_name;
            // The whole field is zeroed first, so nothing of a longer old name stays behind the
            // new one. This is the form name_field_is compares against.
            std::memset(f.name_field, 0, sizeof f.name_field);
            std::memcpy(f.name_field, name, std::strlen(name));
        }
        // Only offset and size are set; the name field of a record not renamed and the unread
        // bytes go back as read.
        f.data_offset = p.new_offset;
        f.data_size = p.new_size;
        archive::encode_record(f, raw);
        ok = put_head(raw, sizeof raw);
    }
    // Added entries follow one another from added_at: with added_at 1000 and sizes 10 and 20, the
    // offsets are 1000 and 1010. The data must be put in this same order at the end.
    std::uint64_t offset = plan.added_at;
    for (std::size_t a = 0; ok && a < e.added.size(); ++a) {
        const input& in = inputs[e.added[a]];
        archive::encode_record(
            archive::new_record(in.name, static_cast<std::uint32_t>(offset), in.size), raw);
        offset += in.size;
        ok = put(out, raw, sizeof raw);
    }

    // The body, chunk by chunk, with the changes laid over it.
    std::size_t next_zero = 0, next_write = 0;
    platform::file writing;
    // One past the last write, a number no write has, so the first one always opens its input.
    std::size_t writing_op = writes.size();
    // The body goes by in chunks of the buffer: the line counts them.
    progress_run line = progress_line(io);
    // For the progress line only. min keeps the subtraction from wrapping when the file ends
    // before its directory does; a body of two and a half buffers counts as 2 + 1 = 3.
    const auto chunks = static_cast<std::int32_t>(
        (file_size - std::min(file_size, old_directory_end)) / archive::transfer_buffer_size + 1);
    const std::string body_name = shown_path(target.dest);
    std::int32_t chunk_number = 0;
    // The old body is put right after the new directory, so it moves by one record_size for each
    // record the count gains or loses.
    for (std::uint64_t at = old_directory_end; ok && at < file_size;) {
        // A full buffer must be emptied first: length would be 0 and at would never move on.
        if (out.fill == archive::transfer_buffer_size && !drain(out)) {
            return status::cannot_run;
        }
        const auto length = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(file_size - at, archive::transfer_buffer_size - out.fill));
        // The chunk is built in the output's own buffer, behind what the header and directory left
        // there, so the body is not copied a second time.
        unsigned char* chunk = out.buffer.get() + out.fill;
        const std::uint64_t chunk_end = at + length;
        // Drops only spans that lie wholly behind. One that reaches past this chunk stays and is
        // taken up again in the next.
        while (next_zero < zeros.size() && zeros[next_zero].end <= at) {
            ++next_zero;
        }
        while (next_write < writes.size() && writes[next_write].end <= at) {
            ++next_write;
        }
        if (!read_the_rest(archive.file, at, chunk_end, chunk, zeros, next_zero, writes,
                           next_write)) {
            report(io, problem::changed, archive, nullptr, "changed while it was read");
            return status::cannot_run;
        }
        // Zeros go in before the writes, so where the two overlap the new data stands.
        for (std::size_t z = next_zero; z < zeros.size() && zeros[z].start < chunk_end; ++z) {
            const std::uint64_t from = std::max(zeros[z].start, at);
            const std::uint64_t to = std::min(zeros[z].end, chunk_end);
            std::memset(chunk + (from - at), 0, to - from);
        }
        for (std::size_t w = next_write; w < writes.size() && writes[w].start < chunk_end; ++w) {
            const input& in = inputs[writes[w].input];
            // A write that spans several chunks opens its input once; the file stays open until
            // another write's turn.
            if (writing_op != w) {
                if (!open_input(paths, in, path, writing, io)) {
                    return status::cannot_run;
                }
                writing_op = w;
            }
            // The write is cut to this chunk. For a write [1000,5000) and a chunk starting at
            // 4000, from is 4000, and the input is read from 3000 on into the chunk's first byte.
            const std::uint64_t from = std::max(writes[w].start, at);
            const std::uint64_t to = std::min(writes[w].end, chunk_end);
            const auto count = static_cast<std::uint32_t>(to - from);
            if (!read_input_at(in, writing, from - writes[w].start, chunk + (from - at), count)) {
                say(io, problem::changed, "%s: changed size while it was read",
                    shown_path(path.c_str()).c_str());
                return status::cannot_run;
            }
            // Checked when the last byte of the write has been read, so that a change at any time
            // during the reading is looked for.
            if (to == writes[w].end && !input_unchanged(writing, in, path, io)) {
                return status::cannot_run;
            }
        }
        // Only now do the bytes count as output; what is left in the buffer goes out with the data
        // put after it.
        out.fill += length;
        at = chunk_end;
        progress_step(line, chunk_number++, chunks, body_name.c_str());
    }
    // Moved data follows the old body in record order, and added data comes after it. The
    // directory with their offsets is already written, so neither the order nor the sizes may
    // change here. Replacements in place were laid over the body above.
    for (std::size_t i = 0; ok && i < n; ++i) {
        if (plan.records[i].what == fate::replaced_moved) {
            ok = put_input(out, paths, inputs[e.replace_with[i]], path, false);
            progress_step(line, 0, 1, inputs[e.replace_with[i]].name);
        }
    }
    for (std::size_t a = 0; ok && a < e.added.size(); ++a) {
        ok = put_input(out, paths, inputs[e.added[a]], path, false);
        progress_step(line, static_cast<std::int32_t>(a), static_cast<std::int32_t>(e.added.size()),
                      inputs[e.added[a]].name);
    }
    progress_end(line);
    // finish_edit runs only when every step succeeded; after any failure the output is left
    // unfinished and cannot_run is returned.
    return ok ? finish_edit(target, out, io) : status::cannot_run;
}

}  // namespace engine
