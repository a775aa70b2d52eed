/*
 * Replays an archive's records in order to find the files that come out of them, then answers
 * questions against that result. find_written_files builds the list; the other functions work from
 * a per-record file_of, or from the end that written_end derives from it. Lookups go through the
 * name index, where the records of one name sit together in ascending record order.
 */
#include "engine/written_files.h"

#include <cstring>

#include "engine/archive_file.h"
#include "engine/edit_steps.h"
#include "names/entry_name.h"

namespace engine {

bool find_written_files(const opened_archive& archive, const archive::name_index& index,
                        written_files& out) {
    const bool fold = platform::names_fold_case();
    const auto records = static_cast<std::int32_t>(index.names.size());
    archive::directory dir{archive.file};
    archive::entry e{};
    // Unlike the file_of passed to the functions below, this is set only at the first record of
    // each name and holds a position in out.files. For names A, B, A the third record finds
    // position 0 and replaces that entry, so the order stays A, B.
    std::vector<std::int32_t> file_of(index.names.size(), -1);
    for (std::int32_t i = 0; i < records; ++i) {
        if (!archive::read_entry(dir, i, e)) {
            return false;
        }
        // A refused name is a normal end, hence true: the files found so far stay in out and
        // record i adds none.
        if (!names::can_name_a_file(e.name) ||
            !names::is_plain_file_name(e.name, platform::native_paths())) {
            out.refused = i;
            return true;
        }
        const std::uint32_t held = data_held(archive, e);
        // The first record of the name stands for all of them.
        const archive::record_range same = fold ? archive::named_ignoring_case(index, e.name)
                                                : archive::named_exactly(index, e.name);
        const auto first =
            static_cast<std::size_t>((fold ? index.folded : index.exact)[same.first]);
        if (file_of[first] >= 0) {
            out.files[static_cast<std::size_t>(file_of[first])] = {e.data_offset, held, i};
        } else {
            file_of[first] = static_cast<std::int32_t>(out.files.size());
            out.files.push_back({e.data_offset, held, i});
        }
        // Tested after the file is stored, so the short file is listed too, with held as its size.
        if (held < e.data_size) {
            out.cut_short = i;  // brindlow stops there
            return true;
        }
    }
    return true;
}

std::int32_t written_end(const std::vector<std::int32_t>& file_of) {
    // Only the tail is trimmed, since a record replaced by a later one is -1 as well: {-1, 0, 1,
    // -1, -1} gives 3, and no written record at all gives 0.
    auto end = static_cast<std::int32_t>(file_of.size());
    while (end > 0 && file_of[static_cast<std::size_t>(end - 1)] < 0) {
        --end;
    }
    return end;
}

std::int32_t written_record_named(const archive::name_index& index,
                                  const std::vector<std::int32_t>& file_of, std::int32_t end,
                                  const char* name) {
    if (std::strlen(name) > archive::name_size) {
        return -1;
    }
    // Where names fold, every spelling of a name is one file, the last
    // record's.
    for (const bool exact : {!platform::names_fold_case(), false}) {
        // Where names fold, both passes are alike; elsewhere the second runs only when no exact
        // match lies before end.
        const archive::record_range same =
            exact ? archive::named_exactly(index, name) : archive::named_ignoring_case(index, name);
        const std::vector<std::int32_t>& order = exact ? index.exact : index.folded;
        for (std::size_t r = same.last; r > same.first; --r) {
            const std::int32_t i = order[r - 1];
            if (i < end) {
                return file_of[static_cast<std::size_t>(i)] >= 0 ? i : -1;
            }
        }
    }
    return -1;
}

void remove_written_records(const archive::name_index& index, std::int32_t end, std::int32_t record,
                            edit_steps& steps) {
    const char* name = index.names[static_cast<std::size_t>(record)].data();
    const bool fold = platform::names_fold_case();
    const archive::record_range same =
        fold ? archive::named_ignoring_case(index, name) : archive::named_exactly(index, name);
    const std::vector<std::int32_t>& order = fold ? index.folded : index.exact;
    // Records 1, 4 and 9 with end 6 give the numbers 2 and 5, as removed_at counts from 1; the
    // ascending order lets the loop stop at 9.
    for (std::size_t r = same.first; r < same.last && order[r] < end; ++r) {
        steps.removed_at.push_back(order[r] + 1);
    }
}

std::string unwritten_addition(const archive::name_index& index, std::int32_t end,
                               const char* name) {
    if (end >= static_cast<std::int32_t>(index.names.size())) {
        return {};
    }
    const std::string stop = shown_name(index.names[static_cast<std::size_t>(end)].data());
    // A record past the stop of the name (ignoring case, as add compares
    // names) is what the file would meet there.
    const archive::record_range same = archive::named_ignoring_case(index, name);
    for (std::size_t r = same.first; r < same.last; ++r) {
        if (index.folded[r] >= end) {
            return "an entry past " + stop + " holds this name: brindlow never writes it";
        }
    }
    return "brindlow stops at " + stop + ": a file added after it would never be written";
}

}  // namespace engine
