// The DAT reader on any bytes: read whole and read through a window that
// gives a few bytes at a time, it must say the same; and every name it
// reads, written back as dat writes names, must read back the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/logiqx.h"

namespace {

// The text and the most bytes one read may return.
struct trickle {
    std::string_view text;
    std::size_t step;
};

// Gives the least of size, step and what is left: with 10 bytes of text, step 4 and offset 8, a
// request for 16 gets 2. At or past the end it still returns true, with got at 0, so the end is
// not reported as a failure.
bool read_trickle(void* context, std::uint64_t offset, char* out, std::size_t size,
                  std::size_t& got) {
    const auto* t = static_cast<const trickle*>(context);
    got = 0;
    if (offset < t->text.size()) {
        got = size < t->step ? size : t->step;
        if (got > t->text.size() - offset) {
            got = t->text.size() - offset;
        }
        std::memcpy(out, t->text.data() + offset, got);
    }
    return true;
}

bool same_games(const std::vector<engine::dat_game>& a, const std::vector<engine::dat_game>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t g = 0; g < a.size(); ++g) {
        if (a[g].name != b[g].name || a[g].roms.size() != b[g].roms.size()) {
            return false;
        }
        for (std::size_t r = 0; r < a[g].roms.size(); ++r) {
            const engine::dat_rom &x = a[g].roms[r], &y = b[g].roms[r];
            if (x.name != y.name || x.unmatchable != y.unmatchable || x.size != y.size ||
                x.has_size != y.has_size || x.crc != y.crc || x.md5 != y.md5 || x.sha1 != y.sha1) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<engine::dat_game> whole, windowed;
    std::string why_whole, why_windowed;
    const bool ok = engine::parse_dat(text, whole, why_whole);
    // The step runs from 1 to 13 and depends on the input's length alone, so a failing input fails
    // again in the same way.
    trickle t{text, 1 + size % 13};
    const bool ok_windowed = engine::parse_dat({read_trickle, &t}, windowed, why_windowed);
    // The reasons must agree on failure as well; the games are compared only after both parses
    // succeed.
    if (ok != ok_windowed || why_whole != why_windowed || (ok && !same_games(whole, windowed))) {
        std::abort();
    }
    if (!ok) {
        return 0;
    }
    // Names as dat writes them come back byte for byte.
    std::string again = "<datafile>";
    for (const engine::dat_game& g : whole) {
        again += "<game name=\"" + engine::dat_name(g.name) + "\">";
        for (const engine::dat_rom& r : g.roms) {
            // An unmatchable rom is left out here, so the comparison below has to pass over it
            // too.
            if (!r.unmatchable) {
                again += "<rom name=\"" + engine::dat_name(r.name) + "\"/>";
            }
        }
        again += "</game>";
    }
    again += "</datafile>";
    std::vector<engine::dat_game> read_back;
    // Equal game counts keep read_back[g] within bounds below. why_whole is free for reuse, as its
    // comparison is done.
    if (!engine::parse_dat(again, read_back, why_whole) || read_back.size() != whole.size()) {
        std::abort();
    }
    for (std::size_t g = 0; g < whole.size(); ++g) {
        std::size_t k = 0;
        for (const engine::dat_rom& r : whole[g].roms) {
            // k counts only the roms that were written, so it falls behind r after an unmatchable
            // one; it advances only once the bounds test has passed.
            if (!r.unmatchable &&
                (k >= read_back[g].roms.size() || read_back[g].roms[k++].name != r.name)) {
                std::abort();
            }
        }
    }
    return 0;
}
