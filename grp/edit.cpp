#include "grp/edit.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "archive/grp_writer.h"
#include "grp/compare.h"
#include "names/entry_name.h"

namespace grp_command {

namespace {

// Refuses an archive from which not every byte can be kept, as test would
// report it: a record cut short, or data past the end.
bool archive_whole(const opened_archive& archive, const streams& io) {
    const std::uint64_t size = archive.status.size;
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

enum class fate : unsigned char { kept, removed, unchanged, replaced_in_place, replaced_moved };

// One record of the archive, as the edit leaves it.
struct record_plan {
    std::uint32_t offset;  // as stored
    std::uint32_t size;
    std::uint32_t new_offset;
    std::uint32_t new_size;
    fate what;
};

// A range of the old file's body and what goes there instead of its bytes:
// zeros, or an input's data from its start.
struct body_change {
    std::uint64_t start;
    std::uint64_t end;
    std::uint32_t input;  // no_input: zeros
};

// Whether the input holds exactly the size bytes the archive holds at
// offset; both are read through the two halves of the buffer.
bool same_data(const opened_archive& archive, const std::vector<const char*>& paths,
               const input& in, std::uint32_t offset, std::uint32_t size, unsigned char* buffer,
               std::string& path, const streams& io, bool& failed) {
    if (in.size != size) {
        return false;
    }
    platform::file f;
    if (!open_input(paths, in, path, f, io)) {
        failed = true;
        return false;
    }
    std::uint64_t found = 0;
    return first_difference(f, 0, archive.file, offset, size, buffer, found) && found == size;
}

// Where record i starts in the file.
std::uint64_t record_at(std::uint32_t i) {
    return grp::header_size + std::uint64_t{grp::record_size} * i;
}

// Whether record i's name field holds exactly name, NUL-padded, as a
// rename would write it.
bool name_field_is(const opened_archive& archive, std::int32_t i, const char* name) {
    grp::directory dir{archive.file};
    grp::record_fields f{};
    if (grp::read_record_fields(dir, i, f) < grp::layout::record_needed) {
        return false;
    }
    char wanted[grp::name_size] = {};
    std::memcpy(wanted, name, std::strlen(name));
    return std::memcmp(f.name_field, wanted, sizeof wanted) == 0;
}

// "2,313,440"
std::string with_commas(std::uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t k = 0; k < digits.size(); ++k) {
        if (k != 0 && (digits.size() - k) % 3 == 0) {
            out += ',';
        }
        out += digits[k];
    }
    return out;
}

// The old spans that stay where they are, merged, to keep zeros off them.
std::vector<body_change> merged(std::vector<body_change> spans) {
    std::sort(spans.begin(), spans.end(),
              [](const body_change& a, const body_change& b) { return a.start < b.start; });
    std::vector<body_change> out;
    for (const body_change& s : spans) {
        if (!out.empty() && s.start <= out.back().end) {
            out.back().end = std::max(out.back().end, s.end);
        } else {
            out.push_back(s);
        }
    }
    return out;
}

// Appends to zeros the parts of [start, end) that no kept span covers.
void zero_outside(std::uint64_t start, std::uint64_t end, const std::vector<body_change>& kept,
                  std::vector<body_change>& zeros) {
    auto k = std::lower_bound(kept.begin(), kept.end(), start,
                              [](const body_change& s, std::uint64_t at) { return s.end <= at; });
    std::uint64_t at = start;
    for (; at < end && k != kept.end() && k->start < end; ++k) {
        if (k->start > at) {
            zeros.push_back({at, k->start, no_input});
        }
        at = std::max(at, k->end);
    }
    if (at < end) {
        zeros.push_back({at, end, no_input});
    }
}

// Reads into chunk the archive's bytes of [at, end) that neither zeros nor
// writes will cover (both sorted, z and w their first spans ending past at):
// a replaced entry's old data is not read only to be written over.
bool read_the_rest(const platform::file& archive, std::uint64_t at, std::uint64_t end,
                   unsigned char* chunk, const std::vector<body_change>& zeros, std::size_t z,
                   const std::vector<body_change>& writes, std::size_t w) {
    std::uint64_t from = at;
    while (from < end) {
        // The covered span that starts first, of those not yet behind.
        const body_change* next = nullptr;
        bool a_write = false;
        if (z < zeros.size() && zeros[z].start < end) {
            next = &zeros[z];
        }
        if (w < writes.size() && writes[w].start < end &&
            (next == nullptr || writes[w].start < next->start)) {
            next = &writes[w];
            a_write = true;
        }
        const std::uint64_t gap_end = next != nullptr ? std::max(next->start, from) : end;
        const auto count = static_cast<std::uint32_t>(gap_end - from);
        if (platform::read_at(archive, from, chunk + (from - at), count) != count) {
            return false;
        }
        if (next == nullptr) {
            break;
        }
        from = std::max(from, std::min(next->end, end));
        ++(a_write ? w : z);
    }
    return true;
}

}  // namespace

const option edit_options[3] = {
    {'n', "dry-run", nullptr, &settings::dry_run, nullptr,
     "print what would change, check everything, write nothing"},
    {'o', "output", "NEW.GRP", nullptr, &settings::output, "write NEW.GRP and leave ARCHIVE alone"},
    {'v', "verbose", nullptr, &settings::verbose, nullptr,
     "print each change as it is made, and a summary"},
};

const option edit_options_with_index[4] = {
    {'i', "index", "N", nullptr, nullptr,
     "record N as list -l numbers it (again for more), for a NAME or OLD", &settings::indexes},
    edit_options[0],
    edit_options[1],
    edit_options[2],
};

bool open_for_edit(const verb& v, const char* archive_path, const settings& set, const streams& io,
                   edit_target& target, status& done) {
    done = status::cannot_run;
    const char* output = set.output;
    if (output != nullptr && std::strcmp(output, "-") == 0) {
        done = usage_error(io, v, "an archive must be a file: name one");
        return false;
    }
    target.in_place = output == nullptr;
    if (output != nullptr) {
        // The file at -o's name itself: a link there is replaced as a name,
        // never written through, even when it leads to the archive.
        const platform::file_status at_name = platform::status_of_name(output);
        if (at_name.kind == platform::file_kind::missing && !platform::nothing_at(at_name)) {
            say(io, "%s: cannot be looked at: %s", shown_path(output).c_str(),
                reason(at_name.error).c_str());
            return false;
        }
        target.in_place = at_name.kind == platform::file_kind::regular &&
                          platform::same_file(at_name, platform::status_of_path(archive_path));
    }
    if (!(target.in_place ? open_archive_to_write(archive_path, io, target.archive)
                          : open_archive(archive_path, io, target.archive)) ||
        !archive_whole(target.archive, io)) {
        return false;
    }
    target.dest = output != nullptr ? output : target.archive.path;
    return true;
}

status finish_edit(edit_target& target, archive_output& out, const streams& io) {
    // -o: the archive read must be the one its directory came from; in
    // place, finish_output checks it.
    if (!target.in_place && !archive_unchanged(target.archive, nullptr, io)) {
        return status::cannot_run;
    }
    return finish_output(out);
}

bool gather_for_edit(const edit_target& target, const std::vector<const char*>& paths,
                     const streams& io, std::vector<input>& inputs, bool new_names) {
    return gather_inputs(
        paths, {platform::status_of(target.archive.file), platform::status_of_path(target.dest)},
        io, inputs, new_names);
}

status apply_edit(edit_target& target, const std::vector<const char*>& paths,
                  const std::vector<input>& inputs, edit& e, bool dry_run, bool verbose,
                  const streams& io) {
    opened_archive& archive = target.archive;
    const std::uint64_t file_size = archive.status.size;
    const std::int32_t old_count = archive.entry_count > 0 ? archive.entry_count : 0;
    const std::uint64_t old_directory_end =
        grp::header_size + std::uint64_t{grp::record_size} * static_cast<std::uint32_t>(old_count);
    const std::size_t n = static_cast<std::size_t>(old_count);
    e.removed.resize(n, false);
    e.replace_with.resize(n, no_input);

    std::vector<record_plan> plan(n);
    grp::directory dir{archive.file};
    grp::entry entry{};
    for (std::size_t i = 0; i < n; ++i) {
        if (!grp::read_entry(dir, static_cast<std::int32_t>(i), entry)) {
            report(io, archive, nullptr, "changed while it was read");
            return status::cannot_run;
        }
        plan[i] = {entry.data_offset, entry.data_size, entry.data_offset, entry.data_size,
                   e.removed[i] ? fate::removed : fate::kept};
    }

    // Data equal to the record's own, byte for byte, leaves it as it is.
    grp::buffer_owner buffer = transfer_buffer(io);
    if (buffer == nullptr) {
        return status::cannot_run;
    }
    std::string path;
    path.reserve(4096);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t k = e.replace_with[i];
        if (k == no_input || plan[i].what == fate::removed) {
            continue;
        }
        bool failed = false;
        if (same_data(archive, paths, inputs[k], plan[i].offset, plan[i].size, buffer.get(), path,
                      io, failed)) {
            plan[i].what = fate::unchanged;
        } else if (failed) {
            return status::cannot_run;
        } else {
            plan[i].what = fate::replaced_moved;  // placed below
        }
    }

    std::uint64_t removed = 0, replaced = 0;
    for (const record_plan& p : plan) {
        removed += p.what == fate::removed;
        replaced += p.what == fate::replaced_moved;
    }
    const std::uint64_t new_count = n - removed + e.added.size();
    if (new_count > 0x7FFFFFFF) {
        say(io, "%s: refused: more records than a count can hold", shown_path(target.dest).c_str());
        return status::cannot_run;
    }
    // Every byte of the body moves by this much.
    const std::int64_t shift =
        (static_cast<std::int64_t>(new_count) - old_count) * grp::record_size;
    // Data that starts in the body moves with it; data that starts in the
    // header or the directory stays where it is.
    auto in_body = [&](const record_plan& p) {
        return p.offset >= old_directory_end && p.offset <= file_size;
    };
    auto in_head = [&](const record_plan& p) {
        return p.size != 0 && p.offset < old_directory_end;
    };
    // The part of a record's data in the body, data that starts in the
    // directory and runs on into the body included.
    auto body_part = [&](const record_plan& p, std::uint64_t& start, std::uint64_t& end) {
        start = std::max<std::uint64_t>(p.offset, old_directory_end);
        end = std::min<std::uint64_t>(std::uint64_t{p.offset} + p.size, file_size);
        return p.size != 0 && start < end;
    };
    auto refuse_head = [&](std::size_t i, const char* why) {
        grp::entry named{};
        if (grp::read_entry(dir, static_cast<std::int32_t>(i), named)) {
            report(io, archive, named.name, "%s", why);
        }
        return status::cannot_run;
    };

    // The spans of the records that stay: each one's data in the body.
    std::vector<body_change> spans;
    for (std::size_t i = 0; i < n; ++i) {
        const record_plan& p = plan[i];
        if (p.what == fate::removed || p.size == 0) {
            continue;
        }
        if (in_head(p) && shift != 0) {
            return refuse_head(i,
                               "refused: its data lies inside the header or the directory, which "
                               "this edit moves: grp compact rewrites the archive");
        }
        std::uint64_t start = 0, end = 0;
        if (body_part(p, start, end)) {
            spans.push_back({start, end, static_cast<std::uint32_t>(i)});
        }
    }
    std::sort(spans.begin(), spans.end(),
              [](const body_change& a, const body_change& b) { return a.start < b.start; });
    // A replacement takes its record's place when it fits and no other
    // record's data lies in that span.
    std::vector<std::uint64_t> end_before(spans.size() + 1, 0);
    for (std::size_t s = 0; s < spans.size(); ++s) {
        end_before[s + 1] = std::max(end_before[s], spans[s].end);
    }
    for (std::size_t s = 0; s < spans.size(); ++s) {
        record_plan& p = plan[spans[s].input];
        if (p.what != fate::replaced_moved) {
            continue;
        }
        const input& in = inputs[e.replace_with[spans[s].input]];
        const bool alone = end_before[s] <= spans[s].start &&
                           (s + 1 == spans.size() || spans[s + 1].start >= spans[s].end);
        if (in.size <= p.size && alone && !in_head(p)) {
            p.what = fate::replaced_in_place;
        }
    }

    // New offsets and sizes: the body shifted, moved and added data at its
    // end. A file that ends inside its own directory (a last record without
    // its unread trailing bytes) has an empty body, after the directory.
    const std::uint64_t old_end = std::max(file_size, old_directory_end);
    const std::uint64_t new_body_end =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(old_end) + shift);
    std::uint64_t append_at = new_body_end;
    std::uint64_t largest = new_body_end;
    for (std::size_t i = 0; i < n; ++i) {
        record_plan& p = plan[i];
        const std::uint64_t shifted =
            in_body(p) ? static_cast<std::uint64_t>(static_cast<std::int64_t>(p.offset) + shift)
                       : p.offset;
        switch (p.what) {
            case fate::removed:
                continue;
            case fate::kept:
            case fate::unchanged:
                largest = std::max(largest, shifted);
                p.new_offset = static_cast<std::uint32_t>(shifted);
                break;
            case fate::replaced_in_place:
                largest = std::max(largest, shifted);
                p.new_offset = static_cast<std::uint32_t>(shifted);
                p.new_size = inputs[e.replace_with[i]].size;
                break;
            case fate::replaced_moved:
                p.new_offset = static_cast<std::uint32_t>(append_at);
                p.new_size = inputs[e.replace_with[i]].size;
                append_at += p.new_size;
                break;
        }
    }
    const std::uint64_t added_at = append_at;
    for (std::uint32_t k : e.added) {
        append_at += inputs[k].size;
    }
    if (append_at > 0xFFFFFFFFu || largest > 0xFFFFFFFFu) {
        say(io, "%s: refused: the data would end past 4 GiB - 1 bytes",
            shown_path(target.dest).c_str());
        return status::cannot_run;
    }
    // Data lying in the directory changes with every field this edit
    // rewrites there: the fields whose bytes change, in file order, against
    // the data that stays. (The count, and so the header, stays: a count
    // that changes moves the body, refused above.)
    std::vector<body_change> rewritten;
    for (std::size_t i = 0; i < n; ++i) {
        const record_plan& p = plan[i];
        if (p.what == fate::removed) {
            continue;
        }
        const std::uint64_t at = record_at(static_cast<std::uint32_t>(i));
        if (static_cast<std::int32_t>(i) == e.renamed &&
            !name_field_is(archive, static_cast<std::int32_t>(i), e.new_name)) {
            rewritten.push_back({at + grp::layout::name_at, at + grp::name_size, no_input});
        }
        if (p.new_offset != p.offset) {
            rewritten.push_back(
                {at + grp::layout::data_offset_at, at + grp::layout::data_size_at, no_input});
        }
        if (p.new_size != p.size) {
            rewritten.push_back(
                {at + grp::layout::data_size_at, at + grp::layout::trailing_at, no_input});
        }
    }
    for (std::size_t i = 0; !rewritten.empty() && i < n; ++i) {
        const record_plan& p = plan[i];
        if (p.what == fate::removed || p.what == fate::replaced_moved || !in_head(p)) {
            continue;
        }
        // The first rewritten field that ends past the data's start.
        const std::uint64_t start = p.offset;
        const std::uint64_t end = std::min<std::uint64_t>(start + p.size, old_directory_end);
        auto r = std::lower_bound(
            rewritten.begin(), rewritten.end(), start,
            [](const body_change& field, std::uint64_t from) { return field.end <= from; });
        if (r != rewritten.end() && r->start < end) {
            return refuse_head(i,
                               "refused: its data lies inside the directory, which this edit "
                               "changes: grp compact rewrites the archive");
        }
    }

    // The plan, line by line, before anything is written.
    if (dry_run || verbose) {
        for (std::size_t i = 0; i < n; ++i) {
            const record_plan& p = plan[i];
            if (p.what == fate::kept && static_cast<std::int32_t>(i) != e.renamed) {
                continue;
            }
            grp::entry named{};
            if (!grp::read_entry(dir, static_cast<std::int32_t>(i), named)) {
                continue;
            }
            const std::string name = shown_name(named.name);
            switch (p.what) {
                case fate::removed:
                    std::fprintf(io.out, "removed %s\n", name.c_str());
                    break;
                case fate::unchanged:
                    std::fprintf(io.out, "unchanged %s: the same bytes\n", name.c_str());
                    break;
                case fate::replaced_in_place:
                    std::fprintf(io.out, "replaced %s\n", name.c_str());
                    break;
                case fate::replaced_moved:
                    std::fprintf(io.out, "replaced %s, moved to the end\n", name.c_str());
                    break;
                case fate::kept:
                    break;
            }
            if (static_cast<std::int32_t>(i) == e.renamed) {
                std::fprintf(io.out, "renamed %s to %s\n", name.c_str(),
                             shown_name(e.new_name).c_str());
            }
        }
        for (std::uint32_t k : e.added) {
            std::fprintf(io.out, "added %s\n", shown_name(inputs[k].name).c_str());
        }
        std::fprintf(io.out, "%" PRIu64 " replaced, %zu added, %" PRIu64 " removed: %s bytes\n",
                     replaced, e.added.size(), removed, with_commas(append_at).c_str());
    }
    if (dry_run) {
        return status::ok;
    }

    // What the body gets instead of its old bytes.
    std::vector<body_change> staying;
    std::vector<body_change> writes, zeros;
    for (const body_change& s : spans) {
        const record_plan& p = plan[s.input];
        if (p.what != fate::replaced_moved) {
            staying.push_back(s);
        }
    }
    staying = merged(staying);
    for (std::size_t i = 0; i < n; ++i) {
        const record_plan& p = plan[i];
        std::uint64_t start = 0, end = 0;
        if (!body_part(p, start, end)) {
            continue;
        }
        if (p.what == fate::removed || p.what == fate::replaced_moved) {
            zero_outside(start, end, staying, zeros);
        } else if (p.what == fate::replaced_in_place) {
            writes.push_back({start, start + p.new_size, e.replace_with[i]});
            if (p.new_size < p.size) {
                zeros.push_back({start + p.new_size, end, no_input});
            }
        }
    }
    zeros = merged(zeros);
    std::sort(writes.begin(), writes.end(),
              [](const body_change& a, const body_change& b) { return a.start < b.start; });

    archive_output out{target.dest, io};
    if (target.in_place && !replace_in_place(out, archive)) {
        return status::cannot_run;
    }
    out.buffer = std::move(buffer);
    if (!begin_output(out)) {
        return status::cannot_run;
    }
    unsigned char unread[grp::header_unread_size];
    grp::header_unread(archive.header, unread);
    unsigned char header[grp::header_size];
    // A count that does not change is kept as stored, a negative one too.
    grp::encode_header(new_count == static_cast<std::uint64_t>(old_count)
                           ? archive.entry_count
                           : static_cast<std::int32_t>(new_count),
                       unread, header);
    // Where nothing is added or moved and the count stays, a header or a
    // directory the file cuts short stays as short; otherwise it is whole,
    // the bytes it lacked as zeros.
    const bool grows =
        append_at > new_body_end || new_count != static_cast<std::uint64_t>(old_count);
    std::uint64_t head_left = grows ? ~std::uint64_t{0} : file_size;
    auto put_head = [&](const unsigned char* bytes, std::uint32_t size) {
        const auto kept = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, head_left));
        head_left -= kept;
        return put(out, bytes, kept);
    };
    bool ok = put_head(header, sizeof header);
    unsigned char raw[grp::record_size];
    for (std::size_t i = 0; ok && i < n; ++i) {
        const record_plan& p = plan[i];
        if (p.what == fate::removed) {
            continue;
        }
        grp::record_fields f{};
        if (grp::read_record_fields(dir, static_cast<std::int32_t>(i), f) <
            grp::layout::record_needed) {
            report(io, archive, nullptr, "changed while it was read");
            return status::cannot_run;
        }
        if (static_cast<std::int32_t>(i) == e.renamed) {
            std::memset(f.name_field, 0, sizeof f.name_field);
            std::memcpy(f.name_field, e.new_name, std::strlen(e.new_name));
        }
        f.data_offset = p.new_offset;
        f.data_size = p.new_size;
        grp::encode_record(f, raw);
        ok = put_head(raw, sizeof raw);
    }
    std::uint64_t offset = added_at;
    for (std::size_t a = 0; ok && a < e.added.size(); ++a) {
        const input& in = inputs[e.added[a]];
        grp::encode_record(grp::new_record(in.name, static_cast<std::uint32_t>(offset), in.size),
                           raw);
        offset += in.size;
        ok = put(out, raw, sizeof raw);
    }

    // The body, chunk by chunk, with the changes laid over it.
    std::size_t next_zero = 0, next_write = 0;
    platform::file writing;
    std::size_t writing_op = writes.size();
    // The body goes by in chunks of the buffer: the line counts them.
    progress::line line = progress_line(io);
    const auto chunks = static_cast<std::int32_t>(
        (file_size - std::min(file_size, old_directory_end)) / grp::transfer_buffer_size + 1);
    const std::string body_name = shown_path(target.dest);
    std::int32_t chunk_number = 0;
    for (std::uint64_t at = old_directory_end; ok && at < file_size;) {
        if (out.fill == grp::transfer_buffer_size && !drain(out)) {
            return status::cannot_run;
        }
        const auto length = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(file_size - at, grp::transfer_buffer_size - out.fill));
        unsigned char* chunk = out.buffer.get() + out.fill;
        const std::uint64_t chunk_end = at + length;
        while (next_zero < zeros.size() && zeros[next_zero].end <= at) {
            ++next_zero;
        }
        while (next_write < writes.size() && writes[next_write].end <= at) {
            ++next_write;
        }
        if (!read_the_rest(archive.file, at, chunk_end, chunk, zeros, next_zero, writes,
                           next_write)) {
            report(io, archive, nullptr, "changed while it was read");
            return status::cannot_run;
        }
        for (std::size_t z = next_zero; z < zeros.size() && zeros[z].start < chunk_end; ++z) {
            const std::uint64_t from = std::max(zeros[z].start, at);
            const std::uint64_t to = std::min(zeros[z].end, chunk_end);
            std::memset(chunk + (from - at), 0, to - from);
        }
        for (std::size_t w = next_write; w < writes.size() && writes[w].start < chunk_end; ++w) {
            const input& in = inputs[writes[w].input];
            if (writing_op != w) {
                if (!open_input(paths, in, path, writing, io)) {
                    return status::cannot_run;
                }
                writing_op = w;
            }
            const std::uint64_t from = std::max(writes[w].start, at);
            const std::uint64_t to = std::min(writes[w].end, chunk_end);
            const auto count = static_cast<std::uint32_t>(to - from);
            if (platform::read_at(writing, from - writes[w].start, chunk + (from - at), count) !=
                count) {
                say(io, "%s: changed size while it was read", shown_path(path.c_str()).c_str());
                return status::cannot_run;
            }
            if (to == writes[w].end && !input_unchanged(writing, in, path, io)) {
                return status::cannot_run;
            }
        }
        out.fill += length;
        at = chunk_end;
        progress::report(line, chunk_number++, chunks, body_name.c_str());
    }
    for (std::size_t i = 0; ok && i < n; ++i) {
        if (plan[i].what == fate::replaced_moved) {
            ok = put_input(out, paths, inputs[e.replace_with[i]], path, false);
            progress::report(line, 0, 1, inputs[e.replace_with[i]].name);
        }
    }
    for (std::size_t a = 0; ok && a < e.added.size(); ++a) {
        ok = put_input(out, paths, inputs[e.added[a]], path, false);
        progress::report(line, static_cast<std::int32_t>(a),
                         static_cast<std::int32_t>(e.added.size()), inputs[e.added[a]].name);
    }
    progress::finish(line);
    return ok ? finish_edit(target, out, io) : status::cannot_run;
}

}  // namespace grp_command
