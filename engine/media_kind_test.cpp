/*
 * Builds small entries byte by byte, runs each through describe and described, and compares the
 * words that come out. The helpers write numbers low byte first, as the RIFF and voice readers
 * expect, and the case table pairs each entry with its text.
 */
#include "engine/media_kind.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/fixture.h"

namespace {

std::string u16(unsigned v) {
    // The braced list makes a string of exactly two chars, so zero bytes are kept; v must fit 16
    // bits.
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

std::string u32(unsigned long v) {
    return u16(v & 0xFFFF) + u16(v >> 16);
}

// A WAVE of PCM: a LIST chunk of odd size before fmt, as some tools write.
std::string wave(unsigned channels, unsigned rate, unsigned bits, std::size_t data,
                 std::size_t claimed) {
    const unsigned align = channels * bits / 8;
    std::string fmt = "fmt " + u32(16) + u16(1) + u16(channels) + u32(rate) + u32(rate * align) +
                      u16(align) + u16(bits);
    std::string list = "LIST" + u32(3) + "abc" + std::string(1, '\0');
    std::string body = "WAVE" + list + fmt + "data" + u32(claimed) + std::string(data, '\x80');
    // The RIFF size matches the body, so a claimed larger than data shows up through the data
    // chunk alone.
    return "RIFF" + u32(body.size()) + body;
}

std::string describe_text(const std::string& bytes, std::size_t size) {
    const auto* head = reinterpret_cast<const unsigned char*>(bytes.data());
    return engine::described(engine::describe(head, bytes.size(), size));
}

TEST(media_kind, each_kind_as_its_bytes_show_it) {
    struct kind_case {
        std::string bytes;
        std::string described;
    };
    // The length 20 takes in the 0x1A but not the closing zero; the version then lies at offset
    // 22, where describe reads it.
    const std::string voc =
        std::string("Creative Voice File\x1A", 20) + u16(26) + u16(0x010A) + u16(0x1129) + "\x01";
    const kind_case cases[] = {
        {fixture::wav_tone(440, 500), "WAVE 8-bit mono 11025 Hz, 0.50 s"},
        {wave(2, 44100, 16, 176400, 176400), "WAVE 16-bit stereo 44100 Hz, 1.00 s"},
        // Cut short: the header claims two seconds, the entry holds one.
        {wave(1, 8000, 8, 8000, 16000),
         "WAVE 8-bit mono 8000 Hz, 1.00 s (cut short: its header claims 2.00 s)"},
        {voc, "Creative Voice 1.10"},
        {"MThd" + std::string("\0\0\0\x06\0\x01\0\x03\x01\xE0", 10), "MIDI format 1, 3 tracks"},
        {"read me\r\n\ttabbed\n", "text"},
        {std::string("\x00\x01\x02", 3), "unknown"},
        {"RIFF" + u32(4) + "WAVX", "unknown"},
        {"", "empty"},
    };
    // A failure prints 16 bytes at most, since one case is over 176,000 bytes long.
    for (const kind_case& c : cases) {
        EXPECT_EQ(describe_text(c.bytes, c.bytes.size()), c.described)
            << testing::PrintToString(c.bytes.substr(0, 16));
    }
}

}  // namespace
