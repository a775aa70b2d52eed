// Logiqx XML DAT files, the lists of games and their files with sizes and
// hashes that preservation tools exchange: the subset of the datafile DTD
// that grp dat writes and grp verify reads.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace grp_command {

struct dat_rom {
    std::string name;  // the bytes as the archive holds them
    bool has_size = false;
    std::uint64_t size = 0;
    std::string crc, md5, sha1;  // lower-case hex, empty when the DAT gives none
};

struct dat_game {
    std::string name;
    std::vector<dat_rom> roms;
};

// Text as an XML attribute value or content: & < > " ' as entities, every
// byte outside printable ASCII as a character reference of its Latin-1
// value (&#233; for 0xE9), so the bytes come back exactly.
std::string xml_escaped(std::string_view text);

// The games of a DAT: <game> (or <machine>) elements with their name and
// <rom> elements, attributes in any order, some hashes or none; the XML
// declaration, a DOCTYPE, comments, the header (clrmamepro's included) and
// elements it does not know are passed over. False, with the reason and
// the line, for text that is not such XML.
bool parse_dat(std::string_view xml, std::vector<dat_game>& games, std::string& why);

}  // namespace grp_command
