// grp dat: a Logiqx XML DAT of archives, one game for each, one rom for
// each entry, with its size, CRC-32, MD5 and SHA-1.
#include <cinttypes>
#include <cstring>
#include <string>

#include "engine/hashes.h"
#include "engine/logiqx.h"
#include "engine/operations.h"
#include "engine/output.h"
#include "engine/selection.h"
#include "platform/hash.h"

namespace engine {

namespace {

// Where the DAT goes: a new file put in place when whole, or standard
// output, through a string emptied as it fills.
struct dat_output {
    // Null sends the DAT to standard output. Otherwise it points at the archive_output that dat
    // holds on its own stack.
    archive_output* file;
    // Text not yet handed on; flush_text empties it.
    std::string text;
    const sink& io;
};

// The text is cleared whether or not the write succeeds, so a failed piece cannot be sent again:
// the caller has to stop on false.
bool flush_text(dat_output& d) {
    bool ok = d.file != nullptr
                  ? put(*d.file, d.text.data(), static_cast<std::uint32_t>(d.text.size()))
                  : tell_data(d.io, d.text);
    d.text.clear();
    return ok;
}

}  // namespace

// Each archive is opened, checked against the output, then hashed entry by entry into d.text. An
// archive that cannot be opened or that changes ends the run with nothing put in place; an entry
// cut short costs only its own rom line.
status dat(const settings& set, const std::vector<const char*>& operands, const sink& io) {
    archive::buffer_owner buffer = transfer_buffer(io);
    if (buffer == nullptr) {
        return status::cannot_run;
    }
    archive_output out{set.output != nullptr ? set.output : "", io};
    if (set.output != nullptr) {
        // A second buffer: the first is overwritten by hash_entry while this one may still hold
        // DAT text waiting to be written.
        out.buffer = transfer_buffer(io);
        if (!begin_output(out)) {
            return status::cannot_run;
        }
    }
    dat_output d{set.output != nullptr ? &out : nullptr, {}, io};
    d.text =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management Datafile//EN\" "
        "\"http://www.logiqx.com/Dats/datafile.dtd\">\n"
        "<datafile>\n"
        "\t<header>\n"
        "\t\t<name>Quillmere GRP archives</name>\n"
        "\t\t<description>Quillmere GRP archives, listed by grp</description>\n"
        "\t\t<version>" BRINDLOW_VERSION
        "</version>\n"
        "\t</header>\n";
    // The order matters: digests[0], [1] and [2] are printed below as crc, md5 and sha1.
    const platform::hash_kind kinds[] = {platform::hash_kind::crc32, platform::hash_kind::md5,
                                         platform::hash_kind::sha1};
    std::string digests[3];
    status s = status::ok;
    progress_run line = progress_line(io);
    for (const char* path : operands) {
        opened_archive archive;
        selection chosen;
        if (!open_archive(path, io, archive) || !select_records(archive, {}, {}, io, chosen)) {
            return status::cannot_run;
        }
        // No verb writes over a file it reads.
        if (d.file != nullptr && platform::same_file(archive.status, out.seen)) {
            report(io, problem::refused, archive, nullptr,
                   "refused: it is the FILE that -o would replace");
            return status::cannot_run;
        }
        const std::string game = game_name_of(path);
        d.text += "\t<game name=\"" + dat_name(game) + "\">\n\t\t<description>" + dat_name(game) +
                  "</description>\n";
        archive::directory dir{archive.file};
        archive::entry e{};
        const auto count = static_cast<std::int32_t>(chosen.records.size());
        std::int32_t done = 0;
        for (std::int32_t i : chosen.records) {
            if (!archive::read_entry(dir, i, e)) {
                report(io, problem::changed, archive, nullptr, "changed while it was read");
                return status::cannot_run;
            }
            if (!hash_entry(archive.file, e, buffer.get(), kinds, 3, digests)) {
                report(io, problem::damaged, archive, e.name,
                       "cut short: the archive ends before its data");
                // The DAT goes on without this entry and is still put in place; the status alone
                // tells that it lacks one.
                s = status::fell_short;
                continue;
            }
            progress_step(line, done++, count, e.name);
            d.text += "\t\t<rom name=\"" + dat_name(e.name) + "\" size=\"" +
                      std::to_string(e.data_size) + "\" crc=\"" + digests[0] + "\" md5=\"" +
                      digests[1] + "\" sha1=\"" + digests[2] + "\"/>\n";
            // Checked after each rom line, so the string passes 65536 bytes by no more than the
            // text added since the last check, however many entries there are.
            if (d.text.size() >= 65536 && !flush_text(d)) {
                return status::cannot_run;
            }
        }
        d.text += "\t</game>\n";
    }
    progress_end(line);
    d.text += "</datafile>\n";
    if (!flush_text(d)) {
        return status::cannot_run;
    }
    if (d.file == nullptr) {
        return s;
    }
    // A failure to put the file in place outranks a short entry: s is returned only when the
    // placing went well.
    status placed = finish_output(out);
    return placed == status::ok ? s : placed;
}

}  // namespace engine
