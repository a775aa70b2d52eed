// What an entry's bytes show it to be: a RIFF WAVE sound and its format, a
// Creative Voice sound, a Standard MIDI file, plain text, or unknown; read
// from its first bytes, with the entry's size to tell a header that claims
// more data than the entry holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace engine {

// How many of an entry's first bytes describe() wants at most.
constexpr std::size_t media_head_size = 64 * 1024;

struct media_kind {
    enum class type { empty, wave, voice, midi, text, unknown } what = type::unknown;
    // WAVE: its format, and the length its data chunk claims and holds.
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t bits = 0;
    std::uint16_t format_tag = 0;  // 1 is PCM
    std::uint32_t byte_rate = 0;
    std::uint64_t data_claimed = 0;  // the data chunk's size field
    std::uint64_t data_held = 0;     // what the entry holds of it
    // MIDI: its format and track count. Voice: its version.
    std::uint16_t midi_format = 0;
    std::uint16_t tracks = 0;
    std::uint16_t version = 0;
    bool cut_short = false;  // a header claims more than the entry holds
};

// head holds the entry's first head_size bytes (all of them, or
// media_head_size); size is the entry's whole size.
media_kind describe(const unsigned char* head, std::size_t head_size, std::uint64_t size);

// What size bytes at offset in f are: their first bytes read into head
// (room for media_head_size), then described.
media_kind describe_at(const platform::file& f, std::uint64_t offset, std::uint64_t size,
                       unsigned char* head);

// "WAVE 8-bit mono 11025 Hz, 0.45 s", "Creative Voice 1.10", "MIDI format 1,
// 3 tracks", "text", "empty", "unknown"; a cut WAVE says what its header
// claims.
std::string described(const media_kind& k);

// The format alone, for telling a replacement apart from what it replaces:
// "WAVE 16-bit stereo 44100 Hz", or the kind's name.
std::string format_of(const media_kind& k);

}  // namespace engine
