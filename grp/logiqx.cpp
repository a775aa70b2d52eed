/*
 * Escapes text for XML output, and reads a DAT into games and their roms with a small forward-only
 * scanner. parse_dat jumps from one '<' to the next, so text between tags is ignored; games and
 * roms are built from the attributes of start tags alone. The reader's methods share its position
 * and its failure message: a step that fails stores why, and parse_dat hands that on.
 */
#include "grp/logiqx.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace grp_command {

std::string xml_escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        // Unsigned so that byte 0xE9 is written as &#233; and not, where char is signed, as a
        // negative number.
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                if (byte < 0x20 || byte >= 0x7F) {
                    out += "&#" + std::to_string(byte) + ";";
                } else {
                    out += c;
                }
        }
    }
    return out;
}

namespace {

struct xml_reader {
    std::string_view s;
    // Stays at or below s.size(), since each advance covers bytes already seen; starts depends on
    // this, as substr throws when its start lies past the end.
    std::size_t at = 0;
    std::string why;

    bool fail(const char* what) {
        std::size_t line = 1;
        for (std::size_t k = 0; k < at && k < s.size(); ++k) {
            line += s[k] == '\n';
        }
        why = std::string(what) + " at line " + std::to_string(line);
        return false;
    }
    bool starts(const char* text) const { return s.substr(at, std::strlen(text)) == text; }
    void blanks() {
        while (at < s.size() && std::strchr(" \t\r\n", s[at]) != nullptr) {
            ++at;
        }
    }
    bool skip_past(const char* end) {
        std::size_t found = s.find(end, at);
        if (found == std::string_view::npos) {
            return fail("a markup that does not end");
        }
        at = found + std::strlen(end);
        return true;
    }
    std::string name() {
        std::size_t start = at;
        while (at < s.size() && std::strchr(" \t\r\n/>=", s[at]) == nullptr) {
            ++at;
        }
        return std::string(s.substr(start, at - start));
    }
    // Entities and character references made bytes again.
    bool unescape(std::string_view raw, std::string& out) {
        out.clear();
        // Each reference yields one byte and the result is not scanned again: &amp;lt; comes out
        // as &lt; and stays so. Other bytes are copied unchanged.
        for (std::size_t k = 0; k < raw.size(); ++k) {
            if (raw[k] != '&') {
                out += raw[k];
                continue;
            }
            std::size_t semi = raw.find(';', k);
            if (semi == std::string_view::npos) {
                return fail("an '&' without its ';'");
            }
            std::string_view entity = raw.substr(k + 1, semi - k - 1);
            long code = -1;
            if (entity == "amp") {
                code = '&';
            } else if (entity == "lt") {
                code = '<';
            } else if (entity == "gt") {
                code = '>';
            } else if (entity == "quot") {
                code = '"';
            } else if (entity == "apos") {
                code = '\'';
            } else if (!entity.empty() && entity[0] == '#') {
                std::string digits(entity.substr(1));
                const bool hex = !digits.empty() && (digits[0] == 'x' || digits[0] == 'X');
                char* end = nullptr;
                // The 'x' is stepped over and selects the base: &#xE9; and &#233; both give 233. A
                // reference without digits, or with something after them as in &#12z;, is refused
                // below.
                code = std::strtol(digits.c_str() + (hex ? 1 : 0), &end, hex ? 16 : 10);
                if (end == digits.c_str() + (hex ? 1 : 0) || *end != '\0') {
                    code = -1;
                }
            }
            // Also catches the -1 left by an unknown name, and a number too big for long, which
            // strtol returns as its largest value. &#0; is refused; &#255; is the highest
            // accepted.
            if (code < 1 || code > 0xFF) {
                return fail("an entity grp does not know, or a character past Latin-1");
            }
            out += static_cast<char>(code);
            k = semi;
        }
        return true;
    }
    // A start tag's attributes, up to its '>' or "/>"; closed says which.
    bool attributes(std::vector<std::pair<std::string, std::string>>& out, bool& closed) {
        out.clear();
        for (;;) {
            blanks();
            if (starts("/>")) {
                at += 2;
                closed = true;
                return true;
            }
            if (starts(">")) {
                ++at;
                closed = false;
                return true;
            }
            std::string key = name();
            blanks();
            if (key.empty() || !starts("=")) {
                return fail("an attribute without '='");
            }
            ++at;
            blanks();
            if (at >= s.size() || (s[at] != '"' && s[at] != '\'')) {
                return fail("an attribute value without quotes");
            }
            const char quote = s[at++];
            // The value runs to the same quote that opened it, so the other quote, a '>' or a
            // newline may stand inside.
            std::size_t end = s.find(quote, at);
            if (end == std::string_view::npos) {
                return fail("an attribute value that does not end");
            }
            std::string value;
            if (!unescape(s.substr(at, end - at), value)) {
                return false;
            }
            // Moved only after unescape has succeeded, so that a bad reference is reported at the
            // line where the value starts.
            at = end + 1;
            out.emplace_back(std::move(key), std::move(value));
        }
    }
};

// Only A to F are changed, enough for hex digests: DEADBEEF becomes deadbeef, the case hash_entry
// writes. Length and digits are not checked.
std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'F') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

}  // namespace

// games is added to, not cleared, and keeps what was read before a failure; why is set only when
// the result is false. Names and digests are copied, so xml need only last for the call.
bool parse_dat(std::string_view xml, std::vector<dat_game>& games, std::string& why) {
    xml_reader r{xml, 0, {}};
    std::vector<std::pair<std::string, std::string>> attrs;
    bool in_game = false;
    bool seen_datafile = false;
    int depth = 0;
    while (r.at < xml.size()) {
        std::size_t tag = xml.find('<', r.at);
        if (tag == std::string_view::npos) {
            break;  // text after the last element
        }
        r.at = tag;
        bool ok = true;
        // The order matters: "<!--" is tried before "<!", or a comment holding a '>' would end
        // there and the rest of it be read for tags.
        if (r.starts("<?")) {
            ok = r.skip_past("?>");
        } else if (r.starts("<!--")) {
            ok = r.skip_past("-->");
        } else if (r.starts("<!")) {
            ok = r.skip_past(">");  // DOCTYPE, without an internal subset
        } else if (r.starts("</")) {
            r.at += 2;
            std::string name = r.name();
            ok = r.skip_past(">");
            --depth;
            if (name == "game" || name == "machine") {
                in_game = false;
            }
        } else {
            ++r.at;
            std::string name = r.name();
            bool closed = false;
            ok = !name.empty() && r.attributes(attrs, closed);
            if (!ok) {
                why = r.why.empty() ? "a start tag without a name" : r.why;
                return false;
            }
            if (!closed) {
                ++depth;
            }
            seen_datafile = seen_datafile || name == "datafile";
            // The first of two attributes with the same key wins; null means absent, as opposed to
            // empty. The pointer is into attrs, which the next start tag clears, so what is kept
            // must be copied.
            auto value = [&](const char* key) -> const std::string* {
                for (const auto& [k, v] : attrs) {
                    if (k == key) {
                        return &v;
                    }
                }
                return nullptr;
            };
            if (name == "game" || name == "machine") {
                const std::string* game_name = value("name");
                if (game_name == nullptr) {
                    r.fail("a game without a name");
                    why = r.why;
                    return false;
                }
                games.push_back({*game_name, {}});
                // A self-closed game has no content and no end tag to reset the flag. While the
                // flag is set, games.back() is sure to exist for a rom.
                in_game = !closed;
            } else if (name == "rom" && in_game) {
                dat_rom rom;
                const std::string* rom_name = value("name");
                if (rom_name == nullptr) {
                    r.fail("a rom without a name");
                    why = r.why;
                    return false;
                }
                rom.name = *rom_name;
                if (const std::string* size = value("size")) {
                    char* end = nullptr;
                    rom.size = std::strtoull(size->c_str(), &end, 10);
                    // The whole value must be a number: "12k" leaves 12 in size but has_size
                    // false, and so does an empty value with 0. Read size only when has_size is
                    // set.
                    rom.has_size = end != size->c_str() && *end == '\0';
                }
                if (const std::string* crc = value("crc")) {
                    rom.crc = lower(*crc);
                }
                if (const std::string* md5 = value("md5")) {
                    rom.md5 = lower(*md5);
                }
                if (const std::string* sha1 = value("sha1")) {
                    rom.sha1 = lower(*sha1);
                }
                games.back().roms.push_back(std::move(rom));
            }
        }
        if (!ok) {
            why = r.why;
            return false;
        }
    }
    // Empty input, or input without tags, ends here.
    if (!seen_datafile) {
        why = "no <datafile> element: not a Logiqx DAT";
        return false;
    }
    if (depth != 0) {
        why = "elements left open at the end";
        return false;
    }
    return true;
}

}  // namespace grp_command
