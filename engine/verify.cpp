// grp verify: archives checked against the games of a Logiqx DAT, one line
// each.
#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstring>
#include <string>

#include "archive/name_index.h"
#include "engine/hashes.h"
#include "engine/logiqx.h"
#include "engine/operations.h"
#include "engine/selection.h"
#include "names/entry_name.h"
#include "platform/hash.h"

namespace engine {

namespace {

// The DAT read at positions, a window at a time: a read that stops short
// of the size the file had when opened has failed.
struct dat_file {
    platform::file file;
    std::uint64_t size = 0;
    // Stays 0 until a read fails, so read_games can tell a failed read from text that parse_dat
    // does not accept.
    int error = 0;
};

// The reader parse_dat calls through dat_source. A short read is normal at the end: of a 100 byte
// file, 64 bytes asked for at offset 64 give 36, and 64 + 36 reaches the size. Had only 20 come,
// 84 would be below 100 and the read fails. The size asked for has to fit in 32 bits.
bool read_dat(void* context, std::uint64_t offset, char* out, std::size_t size, std::size_t& got) {
    auto* dat = static_cast<dat_file*>(context);
    got = platform::read_at(dat->file, offset, out, static_cast<std::uint32_t>(size));
    if (got < size && offset + got < dat->size) {
        dat->error = platform::last_error();
        return false;
    }
    return true;
}

// Fills games from the DAT at path, or says why it cannot and returns false. The file is open only
// for the length of this call.
bool read_games(const char* path, std::vector<dat_game>& games, const sink& io) {
    platform::file_status st;
    dat_file dat{platform::open_for_reading(path, st)};
    dat.size = st.size;
    if (!dat.file.is_open()) {
        say_error(io, st.error, "%s: cannot open: %s", shown_path(path).c_str(),
                  st.kind == platform::file_kind::missing ? reason(st.error).c_str()
                                                          : "not a regular file");
        return false;
    }
    std::string why;
    if (!parse_dat(dat_source{read_dat, &dat}, games, why)) {
        if (dat.error != 0) {
            say_error(io, dat.error, "%s: cannot be read: %s", shown_path(path).c_str(),
                      reason(dat.error).c_str());
        } else {
            say(io, problem::refused, "%s: not a DAT grp reads: %s", shown_path(path).c_str(),
                why.c_str());
        }
        return false;
    }
    return true;
}

// The games sorted two ways, to find an archive's: by the exact bytes of
// the name, then ignoring ASCII case; of several, the first in the DAT.
struct game_index {
    // Held by reference, and the two lists hold positions in it: the vector must outlive the index
    // and keep its order.
    const std::vector<dat_game>& games;
    std::vector<std::uint32_t> exact, folded;
};

game_index index_games(const std::vector<dat_game>& games) {
    game_index x{games, {}, {}};
    for (std::uint32_t g = 0; g < games.size(); ++g) {
        x.exact.push_back(g);
    }
    x.folded = x.exact;
    std::sort(x.exact.begin(), x.exact.end(), [&](std::uint32_t a, std::uint32_t b) {
        const int c = games[a].name.compare(games[b].name);
        // std::sort may reorder equals, so a tie goes to the lower position. That is what puts the
        // first of several equal names in the DAT where lower_bound lands.
        return c != 0 ? c < 0 : a < b;
    });
    std::sort(x.folded.begin(), x.folded.end(), [&](std::uint32_t a, std::uint32_t b) {
        const int c =
            names::compare_ignoring_ascii_case(games[a].name.c_str(), games[b].name.c_str());
        return c != 0 ? c < 0 : a < b;
    });
    return x;
}

// Looks for the exact bytes first and falls back to ignoring ASCII case. With "duke" then "DUKE"
// in the DAT, "DUKE" finds the second, while "Duke" has no exact match and finds the first. The
// pointer is into the games vector; null when neither list has the name.
const dat_game* game_for(const game_index& x, const std::string& name) {
    auto exact = std::lower_bound(
        x.exact.begin(), x.exact.end(), name,
        [&](std::uint32_t g, const std::string& n) { return x.games[g].name.compare(n) < 0; });
    // lower_bound gives the first name not less than the one sought, which may be a different name
    // or the end, so both are checked.
    if (exact != x.exact.end() && x.games[*exact].name == name) {
        return &x.games[*exact];
    }
    auto folded = std::lower_bound(
        x.folded.begin(), x.folded.end(), name, [&](std::uint32_t g, const std::string& n) {
            return names::compare_ignoring_ascii_case(x.games[g].name.c_str(), n.c_str()) < 0;
        });
    if (folded != x.folded.end() &&
        names::equals_ignoring_ascii_case(x.games[*folded].name.c_str(), name.c_str())) {
        return &x.games[*folded];
    }
    return nullptr;
}

// One archive against its game: 0 all is well, 1 not, 2 trouble.
status check_archive(const char* path, const game_index& games, bool verbose, unsigned char* buffer,
                     const sink& io) {
    opened_archive archive;
    selection chosen;
    if (!open_archive(path, io, archive) || !select_records(archive, {}, {}, io, chosen)) {
        return status::cannot_run;
    }
    const std::string shown = shown_path(path);
    const dat_game* game = game_for(games, game_name_of(path));
    if (game == nullptr) {
        tell(io, "%s: no game named %s in the DAT\n", shown.c_str(),
             shown_name(game_name_of(path).c_str()).c_str());
        return status::fell_short;
    }
    // Entries and by_name.names grow together, so a position in one is the same entry in the
    // other. It is a position among the chosen records, not a record number.
    std::vector<archive::entry> entries;
    archive::name_index by_name;  // the entries' names, to find a rom's by halving
    archive::directory dir{archive.file};
    for (std::int32_t i : chosen.records) {
        archive::entry e{};
        if (!archive::read_entry(dir, i, e)) {
            report(io, problem::changed, archive, nullptr, "changed while it was read");
            return status::cannot_run;
        }
        entries.push_back(e);
        by_name.names.emplace_back();
        std::memcpy(by_name.names.back().data(), e.name, sizeof e.name);
    }
    archive::sort_names(by_name);
    // Each entry hashed once, however many roms name it.
    enum class hashed : unsigned char { not_yet, whole, cut_short };
    std::vector<hashed> state(entries.size(), hashed::not_yet);
    std::vector<std::array<std::string, 3>> digests_of(entries.size());
    std::vector<bool> matched(entries.size(), false);
    std::size_t missing = 0, wrong = 0, extra = 0;
    const platform::hash_kind kinds[] = {platform::hash_kind::crc32, platform::hash_kind::md5,
                                         platform::hash_kind::sha1};
    progress_run line = progress_line(io);
    const auto count = static_cast<std::int32_t>(game->roms.size());
    std::int32_t done = 0;
    for (const dat_rom& rom : game->roms) {
        progress_step(line, done++, count, rom.name.c_str());
        const archive::record_range same = archive::named_exactly(by_name, rom.name.c_str());
        const bool named = !rom.unmatchable && same.first != same.last;
        // The count of entries stands for no entry, as no valid position can equal it. Where
        // entries share a name, the one at same.first is compared and the others stay unmatched,
        // to be counted as extra.
        const std::size_t k =
            named ? static_cast<std::size_t>(by_name.exact[same.first]) : entries.size();
        const std::string rom_name = shown_name(rom.name.c_str());
        if (k == entries.size()) {
            ++missing;
            if (verbose) {
                tell(io, "%s: %s: missing\n", shown.c_str(), rom_name.c_str());
            }
            continue;
        }
        // Set before the checks, so that an entry with wrong data counts as wrong and not as extra
        // too.
        matched[k] = true;
        std::string faults;
        // A rom without a size in the DAT is not held to one.
        if (rom.has_size && rom.size != entries[k].data_size) {
            faults = "size";
        }
        if (state[k] == hashed::not_yet) {
            // The digests land in the order of kinds: crc32, md5, sha1. The arrays given and
            // labels below follow the same order and must change with it.
            state[k] = hash_entry(archive.file, entries[k], buffer, kinds, 3, digests_of[k].data())
                           ? hashed::whole
                           : hashed::cut_short;
        }
        const std::array<std::string, 3>& digests = digests_of[k];
        // Data cut short has no digests to compare, so this stands in their place; with a size
        // that differs too, the line reads "wrong size, data cut short".
        if (state[k] == hashed::cut_short) {
            faults += faults.empty() ? "data cut short" : ", data cut short";
        } else {
            const std::string* given[] = {&rom.crc, &rom.md5, &rom.sha1};
            const char* labels[] = {"crc", "md5", "sha1"};
            for (int h = 0; h < 3; ++h) {
                // A digest the DAT leaves out is passed over. The rest are compared as text, so
                // both sides must be spelt alike.
                if (!given[h]->empty() && *given[h] != digests[h]) {
                    faults += (faults.empty() ? "" : ", ") + std::string(labels[h]);
                }
            }
        }
        // A wrong rom is told even without verbose, as its line names what differs; missing and
        // extra ones are otherwise only counted in the last line.
        if (!faults.empty()) {
            ++wrong;
            tell(io, "%s: %s: wrong %s\n", shown.c_str(), rom_name.c_str(), faults.c_str());
        } else if (verbose) {
            tell(io, "%s: %s: OK\n", shown.c_str(), rom_name.c_str());
        }
    }
    progress_end(line);
    // What no rom claimed is extra, which can be known only once every rom has been looked up.
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (!matched[k]) {
            ++extra;
            if (verbose) {
                tell(io, "%s: %s: extra\n", shown.c_str(), shown_name(entries[k].name).c_str());
            }
        }
    }
    if (missing + wrong + extra == 0) {
        tell(io, "%s: OK\n", shown.c_str());
        return status::ok;
    }
    tell(io, "%s: %s missing, %s extra, %s wrong\n", shown.c_str(), with_commas(missing).c_str(),
         with_commas(extra).c_str(), with_commas(wrong).c_str());
    return status::fell_short;
}

}  // namespace

// Reads the DAT and sorts its games once, then checks each operand against them with one shared
// buffer. The games vector stays here untouched while the index refers to it. An archive that
// cannot be checked does not stop the ones after it.
status verify(const settings& set, const std::vector<const char*>& operands, const sink& io) {
    std::vector<dat_game> games;
    if (!read_games(set.dat, games, io)) {
        return status::cannot_run;
    }
    archive::buffer_owner buffer = transfer_buffer(io);
    if (buffer == nullptr) {
        return status::cannot_run;
    }
    status s = status::ok;
    const game_index index = index_games(games);
    for (const char* path : operands) {
        status one = check_archive(path, index, set.verbose, buffer.get(), io);
        // Keeps the gravest status: cannot_run replaces whatever is there, and fell_short replaces
        // only ok. Archives ending in ok, cannot_run, fell_short therefore give cannot_run.
        if (one == status::cannot_run || (one == status::fell_short && s == status::ok)) {
            s = one;
        }
    }
    // Status 1 says an archive does not match: lines not written are
    // trouble.
    if (!flush_results(io)) {
        return status::cannot_run;
    }
    return s;
}

}  // namespace engine
