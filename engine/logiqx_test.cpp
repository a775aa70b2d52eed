/*
 * Builds DAT texts in memory, runs them through parse_dat and compares the games and roms that
 * come back, byte for byte. The first and last cases write names with the engine's own escapes and
 * expect the same bytes again. The middle one reads a DAT in a foreign style and then a row of
 * malformed texts, each of which must be refused with a reason. The last case parses one text
 * twice, whole and in pieces of a few bytes, with the same expectations, so that reading across
 * window borders is covered too.
 */
#include "engine/logiqx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using engine::dat_game;

// What dat writes, verify reads back byte for byte.
TEST(logiqx, names_are_escaped_and_read_back_exactly) {
    // Markup characters, both quotes, bytes above 0x7F, control bytes and an empty name. These go
    // through xml_escaped alone, so 0x01 is written as &#1;, which the reader must still accept.
    const std::string names[] = {"README.TXT",    "A&B<C>.TXT",       "Q\"U'OTE",
                                 "\xE9T\xE9.WAV", "\x01\x1F\x7F\xFF", ""};
    std::string xml = "<?xml version=\"1.0\"?>\n<datafile>\n<game name=\"G\">\n";
    for (const std::string& name : names) {
        xml += "<rom name=\"" + engine::xml_escaped(name) + "\" size=\"1\"/>\n";
    }
    xml += "</game>\n</datafile>\n";
    // Checks the written form itself, since raw bytes would survive the round trip just as well.
    EXPECT_EQ(engine::xml_escaped("\xE9&"), "&#233;&amp;");
    std::vector<dat_game> games;
    std::string why;
    ASSERT_TRUE(engine::parse_dat(xml, games, why)) << why;
    ASSERT_EQ(games.size(), 1u);
    // The counts are asserted, not just expected, because the indexing below depends on them.
    ASSERT_EQ(games[0].roms.size(), std::size(names));
    for (std::size_t k = 0; k < std::size(names); ++k) {
        EXPECT_EQ(games[0].roms[k].name, names[k]) << k;
    }
}

// DATs as other tools write them: a DOCTYPE, comments, a clrmamepro header,
// attributes in any order and quoted either way, hashes in upper case or
// missing, machine for game, elements grp does not know.
TEST(logiqx, reads_dats_others_wrote_and_refuses_what_is_not_one) {
    // The comment holds a game tag and several '>', which must not count. The header's name
    // element must not become a game's name, and the rom C has an end tag of its own where the
    // others close themselves.
    const std::string other =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management Datafile//EN\" "
        "\"http://www.logiqx.com/Dats/datafile.dtd\">\n"
        "<!-- a comment <game name=\"NOT\"> -->\n"
        "<datafile>\n"
        "  <header><name>T</name><clrmamepro forcenodump=\"ignore\"/></header>\n"
        "  <game name='ONE' cloneof=\"X\">\n"
        "    <description>One &amp; only</description><year>1997</year>\n"
        "    <rom crc=\"CBF43926\" size=\"9\" name=\"A.TXT\" status=\"good\"/>\n"
        "    <rom name=\"B.TXT\"/>\n"
        "  </game>\n"
        "  <machine name=\"TWO\"><rom name=\"C\" sha1=\"AA\" md5=\"BB\"></rom></machine>\n"
        "</datafile>\n";
    std::vector<dat_game> games;
    std::string why;
    ASSERT_TRUE(engine::parse_dat(other, games, why)) << why;
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games[0].name, "ONE");
    ASSERT_EQ(games[0].roms.size(), 2u);
    EXPECT_EQ(games[0].roms[0].crc, "cbf43926");
    EXPECT_TRUE(games[0].roms[0].has_size);
    EXPECT_EQ(games[0].roms[0].size, 9u);
    // B.TXT gives no size, and has_size is what tells that from a size of 0.
    EXPECT_FALSE(games[0].roms[1].has_size);
    EXPECT_EQ(games[1].roms[0].md5, "bb");

    // In order: no datafile element, missing names, references that stand for no character, end
    // tags that don't match or are one too many, an unquoted value, and markup or elements left
    // open.
    const char* not_dats[] = {
        "",
        "<html></html>",
        "<datafile><game></game></datafile>",
        "<datafile><game name=\"G\"><rom size=\"1\"/></game></datafile>",
        "<datafile><game name=\"G\"><rom name=\"A&bogus;\"/></game></datafile>",
        "<datafile><game name=\"G\"><rom name=\"&#0;\"/></game></datafile>",
        "<datafile><game name=\"G\"><rom name=\"&#xD800;\"/></game></datafile>",
        "<datafile><game name=\"G\"></machine></datafile>",
        "<datafile><game name=\"G\"></game></game></datafile>",
        "<datafile><![CDATA[ never ends",
        "<datafile><game name=G></game></datafile>",
        "<datafile><game name=\"G\">",
        "<datafile><!-- never ends",
    };
    for (const char* text : not_dats) {
        // parse_dat adds to the vector and keeps what it read before an error, so each text starts
        // with an empty one.
        games.clear();
        EXPECT_FALSE(engine::parse_dat(text, games, why)) << text;
        EXPECT_FALSE(why.empty()) << text;
    }
}

// A name that no XML document may hold goes in grp's escaped form, which
// is read back; what any DAT may hold is read as XML has it: references
// past Latin-1 (a rom of such a name matches no entry), CDATA sections, an
// internal subset, text read through a window that gives a few bytes at a
// time.
TEST(logiqx, every_name_is_well_formed_and_every_reference_read) {
    std::vector<std::string> names = {"A\\B.TXT", "\t\n\r", "TAB\tEND"};
    // Every control byte but NUL, which can't be part of a name as read back.
    for (int byte = 1; byte < 32; ++byte) {
        names.push_back(std::string("C") + static_cast<char>(byte) + ".BIN");
    }
    std::string xml = "<datafile><game name=\"" + engine::dat_name("G\x01") + "\">";
    for (const std::string& name : names) {
        const std::string written = engine::dat_name(name);
        for (const char c : written) {
            const auto byte = static_cast<unsigned char>(c);
            EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << name;
        }
        // Byte 1 must go in the backslash form, not as a reference, which XML 1.0 does not allow
        // for it.
        EXPECT_EQ(written.find("&#1;"), std::string::npos);
        xml += "<rom name=\"" + written + "\"/>";
    }
    // The rom inside the CDATA section must not be taken, so this game is expected to have one
    // rom. Its name and the game's use the same character, 8217 in decimal and 2019 in hex.
    xml +=
        "</game>"
        "<game name=\"Other&#8217;s game\"><description><![CDATA[<rom name=\"X\"/> ]]>"
        "</description><rom name=\"&#x2019;S.TXT\" size=\"1\"/></game>"
        "</datafile>";
    // The '>' inside the entity's value comes before the one that ends the DOCTYPE.
    xml = "<!DOCTYPE datafile [ <!ENTITY x \"<y>\"> ]>\n" + xml;

    struct trickle {
        // A view of xml, which therefore must not change from here on.
        std::string_view text;
        static bool read(void* context, std::uint64_t offset, char* out, std::size_t size,
                         std::size_t& got) {
            const auto* t = static_cast<const trickle*>(context);
            // Seven bytes at most, fewer than the nine of "<![CDATA[" or "<!DOCTYPE", so openings,
            // tags and closing texts are split between reads.
            got = offset >= t->text.size()
                      ? 0
                      : std::min<std::size_t>({size, 7, t->text.size() - offset});
            std::copy_n(t->text.data() + (got == 0 ? 0 : offset), got, out);
            return true;
        }
    } slow{xml};
    for (const bool windowed : {false, true}) {
        std::vector<dat_game> games;
        std::string why;
        ASSERT_TRUE(windowed ? engine::parse_dat({trickle::read, &slow}, games, why)
                             : engine::parse_dat(xml, games, why))
            << why;
        ASSERT_EQ(games.size(), 2u);
        // The byte came through as the text \001 and was turned back by the reader.
        EXPECT_EQ(games[0].name, "G\x01");
        ASSERT_EQ(games[0].roms.size(), names.size());
        for (std::size_t k = 0; k < names.size(); ++k) {
            EXPECT_EQ(games[0].roms[k].name, names[k]) << k;
            EXPECT_FALSE(games[0].roms[k].unmatchable);
        }
        // The character is past Latin-1, so it is kept as its three UTF-8 bytes.
        EXPECT_EQ(games[1].name, "Other\xE2\x80\x99s game");
        ASSERT_EQ(games[1].roms.size(), 1u);
        // Only the flag marks this rom: its name is otherwise filled in like the rest.
        EXPECT_TRUE(games[1].roms[0].unmatchable);
    }
}

}  // namespace
