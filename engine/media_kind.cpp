/*
 * Tells a sound, MIDI or text entry by its first bytes and turns the answer into words.
 * describe_at reads the head into the caller's buffer and passes it to describe, which fills one
 * media_kind: it tries WAVE, then voice, then MIDI, and settles for text or unknown. The entry's
 * whole size travels beside the head, so that a WAVE's claimed length can be held against what is
 * there. described and format_of work from the media_kind alone.
 */
#include "engine/media_kind.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace engine {

namespace {

std::uint32_t u32le(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t u16le(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t u32be(const unsigned char* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

std::uint16_t u16be(const unsigned char* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// RIFF WAVE: the chunks after the 12-byte header, as far as head holds
// them, for "fmt " and "data".
bool read_wave(const unsigned char* head, std::size_t n, std::uint64_t size, media_kind& k) {
    if (n < 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) {
        return false;
    }
    k.what = media_kind::type::wave;
    // The RIFF size field leaves out the eight bytes of tag and length before its contents, so 8
    // is added. The sum is 64-bit: a field of 0xFFFFFFFF gives 4294967303 and does not wrap to 7.
    k.cut_short = std::uint64_t{u32le(head + 4)} + 8 > size;
    bool format_seen = false;
    // at is 64-bit so that a length near 4 GiB carries it past n and ends the loop instead of
    // wrapping back into the head.
    for (std::uint64_t at = 12; at + 8 <= n;) {
        const unsigned char* chunk = head + at;
        const std::uint32_t length = u32le(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && at + 8 + 16 <= n) {
            k.format_tag = u16le(chunk + 8);
            k.channels = u16le(chunk + 10);
            k.rate = u32le(chunk + 12);
            k.byte_rate = u32le(chunk + 16);
            k.bits = u16le(chunk + 22);
            format_seen = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            k.data_claimed = length;
            const std::uint64_t start = at + 8;
            // For a data chunk at 48 in an entry of 8056 bytes, start is 56, so 8000 bytes are
            // held; a claim of 16000 then marks the sound as cut short.
            k.data_held = size > start ? std::min<std::uint64_t>(size - start, length) : 0;
            k.cut_short = k.cut_short || k.data_held < k.data_claimed;
            // The walk ends at the data chunk, so a fmt chunk must come before it; without one the
            // answer is false and describe tries the other kinds.
            return format_seen;
        }
        at += 8 + std::uint64_t{length} + (length & 1);  // chunks are padded to even sizes
    }
    return format_seen;
}

bool is_text(const unsigned char* head, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = head[i];
        // Bytes of 0x80 and above fail too, so UTF-8 text with an accented letter in its head
        // comes out as unknown.
        if (!(c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c < 0x7F))) {
            return false;
        }
    }
    return true;
}

std::string seconds(std::uint64_t bytes, std::uint32_t byte_rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(bytes) / byte_rate);
    return text;
}

}  // namespace

media_kind describe(const unsigned char* head, std::size_t n, std::uint64_t size) {
    media_kind k;
    if (size == 0) {
        k.what = media_kind::type::empty;
        return k;
    }
    if (read_wave(head, n, size, k)) {
        return k;
    }
    // read_wave may have set what and cut_short before it gave up, so the next tests start from a
    // fresh media_kind.
    k = media_kind{};
    static const char voice[] = "Creative Voice File\x1A";
    // Twenty bytes are compared: the 19 characters and the 0x1A after them, without the literal's
    // closing zero.
    if (n >= 26 && std::memcmp(head, voice, 20) == 0) {
        k.what = media_kind::type::voice;
        k.version = u16le(head + 22);
        return k;
    }
    if (n >= 14 && std::memcmp(head, "MThd", 4) == 0 && u32be(head + 4) >= 6) {
        k.what = media_kind::type::midi;
        k.midi_format = u16be(head + 8);
        k.tracks = u16be(head + 10);
        return k;
    }
    k.what = is_text(head, n) ? media_kind::type::text : media_kind::type::unknown;
    return k;
}

std::string format_of(const media_kind& k) {
    switch (k.what) {
        case media_kind::type::wave: {
            std::string text = "WAVE";
            if (k.format_tag != 1) {
                text += " (format " + std::to_string(k.format_tag) + ")";
            }
            text += " " + std::to_string(k.bits) + "-bit ";
            text += k.channels == 1   ? std::string("mono")
                    : k.channels == 2 ? std::string("stereo")
                                      : std::to_string(k.channels) + " channels";
            return text + " " + std::to_string(k.rate) + " Hz";
        }
        case media_kind::type::voice:
            return "Creative Voice";
        case media_kind::type::midi:
            return "MIDI";
        case media_kind::type::text:
            return "text";
        case media_kind::type::empty:
            return "empty";
        case media_kind::type::unknown:
            break;
    }
    return "unknown";
}

media_kind describe_at(const platform::file& f, std::uint64_t offset, std::uint64_t size,
                       unsigned char* head) {
    const auto want = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, media_head_size));
    return describe(head, platform::read_at(f, offset, head, want), size);
}

std::string described(const media_kind& k) {
    switch (k.what) {
        case media_kind::type::wave: {
            std::string text = format_of(k);
            // Keeps a zero byte rate away from the division in seconds; the text then ends with
            // the format.
            if (k.byte_rate == 0) {
                return text;
            }
            text += ", " + seconds(k.data_held, k.byte_rate);
            if (k.cut_short) {
                text +=
                    " (cut short: its header claims " + seconds(k.data_claimed, k.byte_rate) + ")";
            }
            return text;
        }
        case media_kind::type::voice: {
            char v[16];
            // The high byte goes before the point and the low byte after it, in decimal: 0x010A
            // prints as 1.10 and 0x0105 as 1.05.
            std::snprintf(v, sizeof v, " %u.%02u", k.version >> 8, k.version & 0xFFu);
            return format_of(k) + v;
        }
        case media_kind::type::midi:
            return "MIDI format " + std::to_string(k.midi_format) + ", " +
                   std::to_string(k.tracks) + (k.tracks == 1 ? " track" : " tracks");
        case media_kind::type::text:
        case media_kind::type::empty:
        case media_kind::type::unknown:
            break;
    }
    return format_of(k);
}

}  // namespace engine
