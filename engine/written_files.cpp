#include "engine/written_files.h"

#include "engine/archive_file.h"
#include "names/entry_name.h"

namespace engine {

bool find_written_files(const opened_archive& archive, const archive::name_index& index,
                        written_files& out) {
    const bool fold = platform::names_fold_case();
    const auto records = static_cast<std::int32_t>(index.names.size());
    archive::directory dir{archive.file};
    archive::entry e{};
    std::vector<std::int32_t> file_of(index.names.size(), -1);
    for (std::int32_t i = 0; i < records; ++i) {
        if (!archive::read_entry(dir, i, e)) {
            return false;
        }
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
        if (held < e.data_size) {
            out.cut_short = i;  // brindlow stops there
            return true;
        }
    }
    return true;
}

}  // namespace engine
