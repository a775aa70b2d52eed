// grp info: what each entry's bytes show it to be.
#include <string>

#include "engine/media_kind.h"
#include "engine/operations.h"
#include "engine/selection.h"
#include "names/shown_name.h"
#include "platform/console.h"

namespace engine {

status info(const settings&, const operands_list& operands, const sink& io) {
    opened_archive archive;
    std::vector<const char*> patterns;
    selection chosen;
    if (!open_and_select(operands, {}, io, archive, patterns, chosen)) {
        return status::cannot_run;
    }
    archive::buffer_owner buffer = transfer_buffer(io);
    if (buffer == nullptr) {
        return status::cannot_run;
    }
    status s = report_unmatched(archive, patterns, chosen, io) ? status::fell_short : status::ok;
    archive::directory dir{archive.file};
    archive::entry entry{};
    const bool c1 = platform::c1_bytes_are_controls();
    std::string line;
    for (std::int32_t i : chosen.records) {
        if (!archive::read_entry(dir, i, entry)) {
            report(io, problem::changed, archive, nullptr, "changed while it was read");
            return status::fell_short;
        }
        // As much of the entry as the archive holds, for a sound cut
        // short by the archive's end is described as it would play.
        const std::uint32_t held = data_held(archive, entry);
        const media_kind kind = describe_at(archive.file, entry.data_offset, held, buffer.get());
        char shown[names::shown_name_size];
        line.assign(shown, names::show_name(entry.name, c1, shown));
        line += ": ";
        line += described(kind);
        if (held < entry.data_size) {
            line += " (the archive ends " + counted(entry.data_size - held, "byte", "bytes") +
                    " before its data does)";
            s = status::fell_short;
        }
        line += '\n';
        tell_text(io, line);
    }
    return s;
}

}  // namespace engine
