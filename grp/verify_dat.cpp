// grp verify: archives checked against the games of a Logiqx DAT, one line
// each.
#include <cinttypes>
#include <cstring>
#include <string>

#include "grp/command.h"
#include "grp/hashes.h"
#include "grp/logiqx.h"
#include "grp/selection.h"
#include "names/entry_name.h"

namespace grp_command {

namespace {

// Reads and parses the DAT once, then holds the archives against it one after the other. For an
// archive, check_archive finds the game by the archive's name, pairs the game's roms with entries
// by name, compares sizes and hashes, and counts what is missing, wrong or extra. The parsed games
// and one transfer buffer are shared by the whole run. The path given to --dat is kept in
// settings::folder, which verify reads back.
const option options[] = {
    {'\0', "dat", "FILE", nullptr, &settings::folder, "the DAT to check against"},
    {'v', "verbose", nullptr, &settings::verbose, nullptr,
     "a line for every rom and entry, the ones that match too"},
};

// Sizes text from the status that opening the file filled in, then reads into it in one call. On
// false the reason has been said already, and text may hold a partial read that the caller must
// not use.
bool read_whole(const char* path, std::string& text, const streams& io) {
    platform::file_status st;
    platform::file f = platform::open_for_reading(path, st);
    if (!f.is_open()) {
        say(io, "%s: cannot open: %s", shown_path(path).c_str(),
            st.kind == platform::file_kind::missing ? reason(st.error).c_str()
                                                    : "not a regular file");
        return false;
    }
    text.resize(static_cast<std::size_t>(st.size));
    // Fewer bytes than the size seen at opening count as a failure, so a cut DAT never reaches the
    // parser.
    if (platform::read_at(f, 0, text.data(), static_cast<std::uint32_t>(text.size())) !=
        text.size()) {
        say(io, "%s: cannot be read: %s", shown_path(path).c_str(), reason().c_str());
        return false;
    }
    return true;
}

// An exact name wins wherever it stands, else the first that differs in ASCII case alone. With
// games PONG and Pong, "Pong" finds the second and "pong" the first. The result is null when
// nothing matches, and otherwise points into games, which must not change while it is in use.
const dat_game* game_for(const std::vector<dat_game>& games, const std::string& name) {
    const dat_game* folded = nullptr;
    for (const dat_game& g : games) {
        if (g.name == name) {
            return &g;
        }
        if (folded == nullptr && names::equals_ignoring_ascii_case(g.name.c_str(), name.c_str())) {
            folded = &g;
        }
    }
    return folded;
}

// One archive against its game: 0 all is well, 1 not, 2 trouble.
status check_archive(const char* path, const std::vector<dat_game>& games, bool verbose,
                     unsigned char* buffer, const streams& io) {
    opened_archive archive;
    selection chosen;
    // The order matters: select_records works on the archive that open_archive has just filled,
    // and || skips it when opening failed.
    if (!open_archive(path, io, archive) || !select_records(archive, {}, {}, io, chosen)) {
        return status::cannot_run;
    }
    const std::string shown = shown_path(path);
    const dat_game* game = game_for(games, game_name_of(path));
    // A game the DAT lacks is a shortfall and not trouble, so it cannot hide a cannot_run from
    // another archive.
    if (game == nullptr) {
        std::fprintf(io.out, "%s: no game named %s in the DAT\n", shown.c_str(),
                     shown_name(game_name_of(path).c_str()).c_str());
        return status::fell_short;
    }
    // The records are copied first, as the roms come in the DAT's order and each one searches the
    // entries from the start.
    std::vector<grp::entry> entries;
    grp::directory dir{archive.file};
    for (std::int32_t i : chosen.records) {
        grp::entry e{};
        if (!grp::read_entry(dir, i, e)) {
            report(io, archive, nullptr, "changed while it was read");
            return status::cannot_run;
        }
        entries.push_back(e);
    }
    // Runs parallel to entries: matched[k] tells whether some rom has claimed entries[k].
    std::vector<bool> matched(entries.size(), false);
    std::size_t missing = 0, wrong = 0, extra = 0;
    // The order of kinds is also that of digests, given and labels below, since one index h serves
    // all four. Change them together.
    const platform::hash_kind kinds[] = {platform::hash_kind::crc32, platform::hash_kind::md5,
                                         platform::hash_kind::sha1};
    std::string digests[3];
    progress::line line = progress_line(io);
    const auto count = static_cast<std::int32_t>(game->roms.size());
    std::int32_t done = 0;
    for (const dat_rom& rom : game->roms) {
        progress::report(line, done++, count, rom.name.c_str());
        std::size_t k = 0;
        // Unlike a game's name, a rom's name must match with its case. The first entry that
        // matches is taken, and k reaching entries.size() means there is none.
        while (k < entries.size() && rom.name != entries[k].name) {
            ++k;
        }
        const std::string rom_name = shown_name(rom.name.c_str());
        if (k == entries.size()) {
            ++missing;
            if (verbose) {
                std::fprintf(io.out, "%s: %s: missing\n", shown.c_str(), rom_name.c_str());
            }
            continue;
        }
        // Set before the data is checked, so a wrong entry is not counted as extra as well.
        matched[k] = true;
        std::string faults;
        // A size is compared only if the DAT gives one. A mismatch does not end the check, so the
        // hashes are still compared and a line can read "wrong size, crc, md5, sha1".
        if (rom.has_size && rom.size != entries[k].data_size) {
            faults = "size";
        }
        // When hashing fails the digests are not looked at, and the fault is noted after a size
        // fault if there is one.
        if (!hash_entry(archive.file, entries[k], buffer, kinds, 3, digests)) {
            faults += faults.empty() ? "data cut short" : ", data cut short";
        } else {
            const std::string* given[] = {&rom.crc, &rom.md5, &rom.sha1};
            const char* labels[] = {"crc", "md5", "sha1"};
            for (int h = 0; h < 3; ++h) {
                // A hash the DAT leaves out is empty and passes. The texts are compared as they
                // are, so the parsed hashes need the same letter case as the digests.
                if (!given[h]->empty() && *given[h] != digests[h]) {
                    faults += (faults.empty() ? "" : ", ") + std::string(labels[h]);
                }
            }
        }
        // Wrong roms are printed even without -v, while missing and extra ones are then just
        // counted.
        if (!faults.empty()) {
            ++wrong;
            std::fprintf(io.out, "%s: %s: wrong %s\n", shown.c_str(), rom_name.c_str(),
                         faults.c_str());
        } else if (verbose) {
            std::fprintf(io.out, "%s: %s: OK\n", shown.c_str(), rom_name.c_str());
        }
    }
    progress::finish(line);
    // Has to wait until the roms are done, since an entry is extra only when no rom has claimed
    // it.
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (!matched[k]) {
            ++extra;
            if (verbose) {
                std::fprintf(io.out, "%s: %s: extra\n", shown.c_str(),
                             shown_name(entries[k].name).c_str());
            }
        }
    }
    if (missing + wrong + extra == 0) {
        std::fprintf(io.out, "%s: OK\n", shown.c_str());
        return status::ok;
    }
    // For roms a, b and c against entries b, with bad data, and d, this says 2 missing, 1 extra, 1
    // wrong.
    std::fprintf(io.out, "%s: %zu missing, %zu extra, %zu wrong\n", shown.c_str(), missing, extra,
                 wrong);
    return status::fell_short;
}

// The DAT and the buffer are made ready before the first archive is opened, so a failure there
// ends the run with no archive checked.
status verify(const settings& set, const std::vector<const char*>& operands, const streams& io) {
    if (set.folder == nullptr) {
        return usage_error(io, verify_verb, "no --dat FILE");
    }
    if (operands.empty()) {
        return usage_error(io, verify_verb, "no ARCHIVE");
    }
    std::string xml, why;
    std::vector<dat_game> games;
    if (!read_whole(set.folder, xml, io)) {
        return status::cannot_run;
    }
    if (!parse_dat(xml, games, why)) {
        say(io, "%s: not a DAT grp reads: %s", shown_path(set.folder).c_str(), why.c_str());
        return status::cannot_run;
    }
    // Owned here for the whole run and lent to check_archive as a bare pointer, which must not
    // free it.
    grp::buffer_owner buffer = transfer_buffer(io);
    if (buffer == nullptr) {
        return status::cannot_run;
    }
    status s = status::ok;
    for (const char* path : operands) {
        status one = check_archive(path, games, set.verbose, buffer.get(), io);
        // Keeps the worst result: trouble replaces anything, a shortfall replaces only ok. Results
        // 1, 2, 1 leave s at 1, 2, 2. The loop goes on after trouble, so the remaining archives
        // still get their lines.
        if (one == status::cannot_run || (one == status::fell_short && s == status::ok)) {
            s = one;
        }
    }
    return s;
}

}  // namespace

const verb verify_verb = {
    "verify",
    verify,
    table_of(options),
    "ARCHIVE...",
    "Checks each ARCHIVE against the game of its name in a Logiqx XML DAT (as\n"
    "grp dat writes them, or ROM managers exchange them: roms with only some\n"
    "hashes, a DOCTYPE, a clrmamepro header, comments): one line each, OK or\n"
    "how many roms are missing, extra or wrong; a line for each wrong rom.\n"
    "Status 0 when every archive matches, 1 when not, 2 trouble.\n",
    nullptr};

}  // namespace grp_command
