// Logiqx XML DAT files, the lists of games and their files with sizes and
// hashes that preservation tools exchange: the subset of the datafile DTD
// that grp dat writes and grp verify reads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct dat_rom {
    std::string name;  // the bytes as the archive holds them
    // A name with a character past Latin-1 (&#8217;): no entry can hold it.
    bool unmatchable = false;
    bool has_size = false;
    std::uint64_t size = 0;
    std::string crc, md5, sha1;  // lower-case hex, empty when the DAT gives none
};

struct dat_game {
    std::string name;
    std::vector<dat_rom> roms;
};

// The name of an archive's game in a DAT: its file name without extension.
std::string game_name_of(const char* archive_path);

// Text as an XML attribute value or content: & < > " ' as entities, every
// byte outside printable ASCII as a character reference of its Latin-1
// value (&#233; for 0xE9), so the bytes come back exactly.
std::string xml_escaped(std::string_view text);

// A name (an entry's, an archive's) as a DAT holds it, well-formed XML
// whatever its bytes: escaped as above, or, where it holds a byte no XML
// 1.0 document may carry (0x01 to 0x1F but tab, newline and carriage
// return) or a backslash, first in grp's escaped form (\001, \\), which
// the reader makes bytes again.
std::string dat_name(std::string_view name);

// Where a DAT's text comes from, a window at a time: read puts up to size
// bytes from offset into out and says how many in got (0 at the end);
// false when the file cannot be read.
struct dat_source {
    bool (*read)(void* context, std::uint64_t offset, char* out, std::size_t size,
                 std::size_t& got);
    void* context;
};

// The games of a DAT: <game> (or <machine>) elements with their name and
// <rom> elements, attributes in any order, some hashes or none; the XML
// declaration, a DOCTYPE (with an internal subset too), comments, CDATA
// sections, the header (clrmamepro's included) and elements it does not
// know are passed over; every character reference XML allows is read. The
// text is read in a window of bounded size, never whole. False, with the
// reason and the line, for text that is not such XML (an end tag that
// does not match its start tag included) or that cannot be read.
bool parse_dat(const dat_source& source, std::vector<dat_game>& games, std::string& why);
bool parse_dat(std::string_view xml, std::vector<dat_game>& games, std::string& why);

}  // namespace engine
