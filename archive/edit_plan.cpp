#include "archive/edit_plan.h"

#include <algorithm>

#include "archive/grp_layout.h"

namespace archive {

namespace {

bool by_start(const body_span& a, const body_span& b) {
    return a.start < b.start;
}

// The spans, sorted and merged where they touch.
std::vector<body_span> merged(std::vector<body_span> spans) {
    std::sort(spans.begin(), spans.end(), by_start);
    std::vector<body_span> out;
    for (const body_span& s : spans) {
        if (!out.empty() && s.start <= out.back().end) {
            out.back().end = std::max(out.back().end, s.end);
        } else {
            out.push_back(s);
        }
    }
    return out;
}

// Appends to zeros the parts of [start, end) that no kept span covers.
void zero_outside(std::uint64_t start, std::uint64_t end, const std::vector<body_span>& kept,
                  std::vector<body_span>& zeros) {
    auto k = std::lower_bound(kept.begin(), kept.end(), start,
                              [](const body_span& s, std::uint64_t at) { return s.end <= at; });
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

std::uint64_t record_at(std::size_t i) {
    return header_size + std::uint64_t{record_size} * i;
}

// Where a record of no data goes: it has no bytes to keep, so it moves as
// rm, update and add in turn move it, each with its body as that step
// finds it (from the directory's end to the file's), and an offset inside
// the directory or past the end comes out the same as by those verbs.
std::uint64_t offset_of_nothing(std::uint64_t at, std::uint64_t records, std::uint64_t removed,
                                std::uint64_t added, std::uint64_t moved, std::uint64_t file_size) {
    std::uint64_t directory_end = header_size + record_size * records;
    std::uint64_t end = file_size;
    if (removed != 0) {
        if (at >= directory_end && at <= end) {
            at -= record_size * removed;
        }
        end = std::max(end, directory_end) - record_size * removed;
        directory_end -= record_size * removed;
    }
    if (moved != 0) {
        end = std::max(end, directory_end) + moved;
    }
    if (added != 0 && at >= directory_end && at <= end) {
        at += record_size * added;
    }
    return at;
}

bool refuse(edit_plan& p, refusal why, std::int32_t record) {
    p.refused = why;
    p.refused_record = record;
    return false;
}

}  // namespace

bool plan_edit(edit_plan& p) {
    const std::size_t n = p.records.size();
    const std::uint64_t old_directory_end = record_at(n);
    const std::uint64_t file_size = p.file_size;
    p.removed = p.replaced = 0;
    for (const planned_record& r : p.records) {
        p.removed += r.what == fate::removed;
        p.replaced += r.what == fate::replaced_moved || r.what == fate::replaced_in_place;
    }
    p.new_count = n - p.removed + p.added.size();
    if (p.new_count > 0x7FFFFFFF) {
        return refuse(p, refusal::too_many_records, -1);
    }
    // Every byte of the body moves by this much.
    const std::int64_t shift =
        (static_cast<std::int64_t>(p.new_count) - static_cast<std::int64_t>(n)) * record_size;

    // Data that starts in the body moves with it; data that starts in the
    // header or the directory stays where it is.
    auto in_body = [&](const planned_record& r) {
        return r.offset >= old_directory_end && r.offset <= file_size;
    };
    auto in_head = [&](const planned_record& r) {
        return r.size != 0 && r.offset < old_directory_end;
    };
    // The part of a record's data in the body, data that starts in the
    // directory and runs on into the body included.
    auto body_part = [&](const planned_record& r, std::uint64_t& start, std::uint64_t& end) {
        start = std::max<std::uint64_t>(r.offset, old_directory_end);
        end = std::min<std::uint64_t>(std::uint64_t{r.offset} + r.size, file_size);
        return r.size != 0 && start < end;
    };

    // The spans of the records that stay: each one's data in the body.
    std::vector<body_span> spans;
    for (std::size_t i = 0; i < n; ++i) {
        planned_record& r = p.records[i];
        if (r.what == fate::replaced_in_place) {
            r.what = fate::replaced_moved;  // placed below
        }
        if (r.what == fate::removed || r.size == 0) {
            continue;
        }
        // Data replaced need not stay where it is.
        if (in_head(r) && shift != 0 && r.what != fate::replaced_moved) {
            return refuse(p, refusal::moves_the_directory, static_cast<std::int32_t>(i));
        }
        std::uint64_t start = 0, end = 0;
        if (body_part(r, start, end)) {
            spans.push_back({start, end, static_cast<std::uint32_t>(i)});
        }
    }
    std::sort(spans.begin(), spans.end(), by_start);
    // A replacement takes its record's place when it fits and no other
    // record's data lies in that span.
    std::vector<std::uint64_t> end_before(spans.size() + 1, 0);
    for (std::size_t s = 0; s < spans.size(); ++s) {
        end_before[s + 1] = std::max(end_before[s], spans[s].end);
    }
    for (std::size_t s = 0; s < spans.size(); ++s) {
        planned_record& r = p.records[spans[s].input];
        if (r.what != fate::replaced_moved) {
            continue;
        }
        const bool alone = end_before[s] <= spans[s].start &&
                           (s + 1 == spans.size() || spans[s + 1].start >= spans[s].end);
        if (r.new_size <= r.size && alone && !in_head(r)) {
            r.what = fate::replaced_in_place;
        }
    }

    // New offsets and sizes: the body shifted, moved and added data at its
    // end. A file that ends inside its own directory (a last record without
    // its unread trailing bytes) has an empty body, after the directory.
    const std::uint64_t old_end = std::max(file_size, old_directory_end);
    p.new_body_end = static_cast<std::uint64_t>(static_cast<std::int64_t>(old_end) + shift);
    std::uint64_t append_at = p.new_body_end;
    std::uint64_t largest = p.new_body_end;
    std::uint64_t moved = 0;
    for (const planned_record& r : p.records) {
        moved += r.what == fate::replaced_moved ? r.new_size : 0;
    }
    for (planned_record& r : p.records) {
        const std::uint64_t shifted =
            r.size == 0
                ? offset_of_nothing(r.offset, n, p.removed, p.added.size(), moved, file_size)
            : in_body(r) ? static_cast<std::uint64_t>(static_cast<std::int64_t>(r.offset) + shift)
                         : r.offset;
        switch (r.what) {
            case fate::removed:
                continue;
            case fate::kept:
            case fate::unchanged:
                largest = std::max(largest, shifted);
                r.new_offset = static_cast<std::uint32_t>(shifted);
                r.new_size = r.size;
                break;
            case fate::replaced_in_place:
                largest = std::max(largest, shifted);
                r.new_offset = static_cast<std::uint32_t>(shifted);
                break;
            case fate::replaced_moved:
                // No data in a file that ends inside its directory, with
                // none removed and none moved: update, in turn, leaves the
                // file as short, the record after its end, where add does
                // not move it.
                r.new_offset = static_cast<std::uint32_t>(
                    r.new_size == 0 && moved == 0 && p.removed == 0 && file_size < old_directory_end
                        ? old_end
                        : append_at);
                append_at += r.new_size;
                break;
        }
    }
    p.added_at = append_at;
    for (std::uint32_t size : p.added) {
        append_at += size;
    }
    p.end = append_at;
    if (append_at > 0xFFFFFFFFu || largest > 0xFFFFFFFFu) {
        return refuse(p, refusal::past_4_gib, -1);
    }

    // Data lying in the directory changes with every field this edit
    // rewrites there: the fields whose bytes change, in file order, against
    // the data that stays. (The count, and so the header, stays: a count
    // that changes moves the body, refused above.)
    std::vector<body_span> rewritten;
    for (std::size_t i = 0; i < n; ++i) {
        const planned_record& r = p.records[i];
        if (r.what == fate::removed) {
            continue;
        }
        const std::uint64_t at = record_at(i);
        if (r.name_changes) {
            rewritten.push_back({at + layout::name_at, at + name_size, no_input});
        }
        if (r.new_offset != r.offset) {
            rewritten.push_back({at + layout::data_offset_at, at + layout::data_size_at, no_input});
        }
        if (r.new_size != r.size) {
            rewritten.push_back({at + layout::data_size_at, at + layout::trailing_at, no_input});
        }
    }
    // Records after one removed move up the directory, as many as the
    // count stays (as many added): every byte from there on is rewritten.
    for (std::size_t i = 0; i < n; ++i) {
        if (p.records[i].what == fate::removed) {
            rewritten.push_back({record_at(i), old_directory_end, no_input});
            break;
        }
    }
    rewritten = merged(rewritten);
    for (std::size_t i = 0; !rewritten.empty() && i < n; ++i) {
        const planned_record& r = p.records[i];
        if (r.what == fate::removed || r.what == fate::replaced_moved || !in_head(r)) {
            continue;
        }
        // The first rewritten field that ends past the data's start.
        const std::uint64_t start = r.offset;
        const std::uint64_t end = std::min<std::uint64_t>(start + r.size, old_directory_end);
        auto f = std::lower_bound(
            rewritten.begin(), rewritten.end(), start,
            [](const body_span& field, std::uint64_t from) { return field.end <= from; });
        if (f != rewritten.end() && f->start < end) {
            return refuse(p, refusal::changes_the_directory, static_cast<std::int32_t>(i));
        }
    }

    // What the body gets instead of its old bytes.
    std::vector<body_span> staying;
    for (const body_span& s : spans) {
        if (p.records[s.input].what != fate::replaced_moved) {
            staying.push_back(s);
        }
    }
    staying = merged(staying);
    p.zeros.clear();
    p.writes.clear();
    for (const planned_record& r : p.records) {
        std::uint64_t start = 0, end = 0;
        if (!body_part(r, start, end)) {
            continue;
        }
        if (r.what == fate::removed || r.what == fate::replaced_moved) {
            zero_outside(start, end, staying, p.zeros);
        } else if (r.what == fate::replaced_in_place) {
            p.writes.push_back({start, start + r.new_size, r.input});
            if (r.new_size < r.size) {
                p.zeros.push_back({start + r.new_size, end, no_input});
            }
        }
    }
    p.zeros = merged(p.zeros);
    std::sort(p.writes.begin(), p.writes.end(), by_start);
    // Where nothing is added or moved and the count stays, a header or a
    // directory the file cuts short stays as short.
    p.grows = append_at > p.new_body_end || p.new_count != n;
    return true;
}

}  // namespace archive
