// The DAT writer's escapes, then the reader: a window over the text, the
// markup found in it one item at a time, and a start tag's attributes.
#include "engine/logiqx.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "names/shown_name.h"
#include "platform/platform.h"

namespace engine {

std::string xml_escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        // Where char is signed, 0xE9 would be negative. As an unsigned byte it is written as 233.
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

// Bytes no XML 1.0 document may hold, even as a character reference.
bool outside_xml(unsigned char byte) {
    return byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r';
}

}  // namespace

std::string dat_name(std::string_view name) {
    // A backslash alone is reason enough: name_read tries to undo escapes in any name that holds
    // one, so a name with the four characters \001 in it would otherwise come back as a control
    // byte.
    const bool escape = std::any_of(name.begin(), name.end(), [](char c) {
        return c == '\\' || outside_xml(static_cast<unsigned char>(c));
    });
    if (!escape) {
        return xml_escaped(name);
    }
    // Two layers, which the reader takes off in reverse: unescape undoes the XML references, then
    // name_read the backslash forms.
    return xml_escaped(names::show_text(std::string(name).c_str(), false, false));
}

namespace {

// The largest markup (a tag, a comment, a DOCTYPE) the reader takes: its
// window grows to hold one, and no further.
constexpr std::size_t window_step = 64 << 10;
// Compared before each read, so the window can pass this by up to one window_step.
constexpr std::size_t largest_markup = 64u << 20;

// The text, a window at a time: buf holds the bytes from the file's offset
// base, of which those before at are done with.
struct window {
    // Held by reference, so the source must outlive the window.
    const dat_source& source;
    std::string buf;
    std::vector<char> chunk;  // what one read brings
    std::size_t at = 0;
    std::uint64_t base = 0;
    std::size_t lines_before = 1;  // the line buf[0] is on
    // Set by the first read that brings nothing. A failed read counts as one, so failed implies
    // ended, and callers that see false must look at failed to tell the two apart.
    bool ended = false;
    bool failed = false;

    // More bytes after what the window holds; false at the end.
    bool more() {
        if (ended) {
            return false;
        }
        // What is done with goes first, its lines counted.
        lines_before += static_cast<std::size_t>(std::count(buf.begin(), buf.begin() + at, '\n'));
        // From here every pointer, view or absolute index into buf is stale. Only offsets relative
        // to at stay good, which is why find and tag_end work in those.
        buf.erase(0, at);
        base += at;
        at = 0;
        if (chunk.empty()) {
            chunk.resize(window_step);
        }
        std::size_t got = 0;
        // The next byte wanted lies just after the window. With base 0, 65536 bytes held and at
        // 65000, the erase leaves 536 bytes at base 65000, and reading goes on at 65536.
        if (!source.read(source.context, base + buf.size(), chunk.data(), chunk.size(), got)) {
            failed = true;
            got = 0;
        }
        buf.append(chunk.data(), got);
        ended = got == 0;
        return got != 0;
    }
    // Where text starts at or after from (relative to at), reading on as
    // needed; false when the text ends first or the markup grows too long.
    bool find(const char* text, std::size_t from, std::size_t& found) {
        const std::size_t length = std::strlen(text);
        for (;;) {
            const std::size_t k = buf.find(text, at + from);
            if (k != std::string::npos) {
                found = k - at;
                return true;
            }
            if (buf.size() - at >= largest_markup) {
                return false;
            }
            // Searching resumes length - 1 bytes before the end, so that a closing text split
            // between two reads is still found. For "-->" with 100 bytes held, that is from 98.
            // Earlier bytes are not searched again.
            from = std::max(from, buf.size() - at >= length ? buf.size() - at - length + 1 : 0);
            if (!more()) {
                return false;
            }
        }
    }
    // Whether the text at at starts with text, reading on as needed.
    bool starts(const char* text) {
        const std::size_t length = std::strlen(text);
        // Reads only while too few bytes are held to decide. If the text ends first, the compare
        // below sees a shorter piece and gives false.
        while (buf.size() - at < length && more()) {
        }
        return buf.compare(at, length, text) == 0;
    }
    // The line of the byte at at. Newlines already dropped from the window are in lines_before, so
    // only those still held are counted here.
    std::size_t line() const {
        return lines_before +
               static_cast<std::size_t>(std::count(buf.begin(), buf.begin() + at, '\n'));
    }
};

// Entities and character references made bytes again. A reference past
// Latin-1 is kept as UTF-8 and marks the text as no entry's.
bool unescape(std::string_view raw, std::string& out, bool& beyond_latin1, const char*& why) {
    // The string belongs to an attribute used again from tag to tag, so the last value must go.
    out.clear();
    for (std::size_t k = 0; k < raw.size(); ++k) {
        if (raw[k] == '\0') {
            why = "a NUL byte, which no XML holds";
            return false;
        }
        if (raw[k] != '&') {
            out += raw[k];
            continue;
        }
        const std::size_t semi = raw.find(';', k);
        if (semi == std::string_view::npos) {
            why = "an '&' without its ';'";
            return false;
        }
        const std::string_view entity = raw.substr(k + 1, semi - k - 1);
        // Stays -1 for a name not listed below, and the range check then refuses it.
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
        } else if (!entity.empty() && entity[0] == '#' && entity.size() <= 10) {
            // At most nine characters follow the '#', so decimal digits fit even a 32-bit long.
            // Eight hex digits may not, but strtol then returns its largest value, which is past
            // 0x10FFFF and refused.
            std::string digits(entity.substr(1));
            const bool hex = !digits.empty() && (digits[0] == 'x' || digits[0] == 'X');
            char* end = nullptr;
            const char* first = digits.c_str() + (hex ? 1 : 0);
            // strtol would accept a sign, which no reference has. When it is not called, end stays
            // null and the code stays -1.
            code = *first == '\0' || *first == '-' || *first == '+'
                       ? -1
                       : std::strtol(first, &end, hex ? 16 : 10);
            // Digits must run to the end of the reference: "12a" in decimal stops at the a and is
            // refused.
            if (end == nullptr || *end != '\0') {
                code = -1;
            }
        }
        // Every character XML allows, and the control bytes grp wrote as
        // references before it wrote them escaped.
        if (code < 1 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE ||
            code == 0xFFFF) {
            why = "an entity grp does not know, or a reference to no character";
            return false;
        }
        // Undoes xml_escaped, one reference to one byte: &#233; becomes 0xE9, not its two UTF-8
        // bytes.
        if (code <= 0xFF) {
            out += static_cast<char>(code);
        } else {
            beyond_latin1 = true;
            const auto c = static_cast<unsigned long>(code);
            if (c < 0x800) {
                out += static_cast<char>(0xC0 | (c >> 6));
            } else if (c < 0x10000) {
                // U+2019 takes this branch: 0xE2 here, 0x80 next, and 0x99 from the line that all
                // three lengths share for their last byte.
                out += static_cast<char>(0xE0 | (c >> 12));
                out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            } else {
                out += static_cast<char>(0xF0 | (c >> 18));
                out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
                out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            }
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        // On to the ';', which the loop then steps over. What was just written is not looked at
        // again, so "&amp;lt;" gives "&lt;" and not "<".
        k = semi;
    }
    return true;
}

// One attribute with its value already unescaped. The flag tells that the value held a reference
// above 0xFF.
struct attribute {
    std::string key, value;
    bool beyond_latin1 = false;
};

// A start tag, whole, from its '<' to its '>': its name, its attributes,
// and whether it closes itself.
bool read_tag(std::string_view tag, std::string& name, std::vector<attribute>& out, bool& closed,
              const char*& why) {
    std::size_t at = 1;
    auto blanks = [&] {
        while (at < tag.size() && std::strchr(" \t\r\n", tag[at]) != nullptr) {
            ++at;
        }
    };
    auto word = [&] {
        const std::size_t start = at;
        while (at < tag.size() && std::strchr(" \t\r\n/>=", tag[at]) == nullptr) {
            ++at;
        }
        return std::string(tag.substr(start, at - start));
    };
    name = word();
    if (name.empty()) {
        why = "a start tag without a name";
        return false;
    }
    // Attributes left from the last tag are overwritten in place, which keeps their strings'
    // storage. Those beyond used are dropped at the end.
    std::size_t used = 0;
    for (;;) {
        blanks();
        // at can reach the tag's size but not pass it, and substr there gives empty text instead
        // of throwing, so a tag that stops short falls through to the errors below.
        if (tag.substr(at, 2) == "/>") {
            closed = true;
            break;
        }
        if (tag.substr(at, 1) == ">") {
            closed = false;
            break;
        }
        std::string key = word();
        blanks();
        if (key.empty() || tag.substr(at, 1) != "=") {
            why = "an attribute without '='";
            return false;
        }
        ++at;
        blanks();
        if (at >= tag.size() || (tag[at] != '"' && tag[at] != '\'')) {
            why = "an attribute value without quotes";
            return false;
        }
        const char quote = tag[at++];
        // Only the quote that opened the value closes it, so "U'OTE" holds its apostrophe as text.
        const std::size_t end = tag.find(quote, at);
        if (end == std::string_view::npos) {
            why = "an attribute value that does not end";
            return false;
        }
        if (used == out.size()) {
            out.emplace_back();
        }
        attribute& a = out[used++];
        a.key = std::move(key);
        a.beyond_latin1 = false;
        if (!unescape(tag.substr(at, end - at), a.value, a.beyond_latin1, why)) {
            return false;
        }
        at = end + 1;
    }
    out.resize(used);
    return true;
}

// A name as read back: grp's escaped form made bytes again where it is one.
std::string name_read(const std::string& value) {
    std::string bytes;
    // A backslash that does not form a valid escape leaves the name as the DAT has it, as does an
    // escape that would yield a NUL.
    if (value.find('\\') != std::string::npos && names::unshow_text(value, bytes) &&
        bytes.find('\0') == std::string::npos) {
        return bytes;
    }
    return value;
}

// Changes only A to F, enough for hex digests: "CBF43926" becomes "cbf43926". Other letters stay
// as they are.
std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'F') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// What one start tag adds to the games.
bool take_element(const std::string& name, const std::vector<attribute>& attrs, bool closed,
                  bool& in_game, std::vector<dat_game>& games, const char*& why) {
    // The first attribute of that name, or null. The pointer is into attrs and good only for this
    // call.
    auto value = [&](const char* key) -> const attribute* {
        for (const attribute& a : attrs) {
            if (a.key == key) {
                return &a;
            }
        }
        return nullptr;
    };
    if (name == "game" || name == "machine") {
        const attribute* game_name = value("name");
        if (game_name == nullptr) {
            why = "a game without a name";
            return false;
        }
        games.push_back({name_read(game_name->value), {}});
        // A game that closes itself has no end tag to clear the flag, so it must not set it.
        in_game = !closed;
    } else if (name == "rom" && in_game) {
        // in_game is set only after a game was pushed, so games.back() below exists. A rom outside
        // a game is passed over.
        dat_rom rom;
        const attribute* rom_name = value("name");
        if (rom_name == nullptr) {
            why = "a rom without a name";
            return false;
        }
        rom.name = name_read(rom_name->value);
        rom.unmatchable = rom_name->beyond_latin1;
        if (const attribute* size = value("size")) {
            char* end = nullptr;
            rom.size = std::strtoull(size->value.c_str(), &end, 10);
            // True only when the whole value is a number: "9" passes, "9 KB" and an empty value do
            // not. size means something only when this is set.
            rom.has_size = end != size->value.c_str() && *end == '\0';
        }
        if (const attribute* crc = value("crc")) {
            rom.crc = lower(crc->value);
        }
        if (const attribute* md5 = value("md5")) {
            rom.md5 = lower(md5->value);
        }
        if (const attribute* sha1 = value("sha1")) {
            rom.sha1 = lower(sha1->value);
        }
        games.back().roms.push_back(std::move(rom));
    }
    return true;
}

// The end of the markup that starts at w.at: past its closing text.
bool skip_past(window& w, const char* end, std::size_t from) {
    std::size_t found = 0;
    if (!w.find(end, from, found)) {
        return false;
    }
    // find may have moved w.at while reading on, so the offset is added to its present value. On
    // failure the position stays at the markup's start, which is the line the error names.
    w.at += found + std::strlen(end);
    return true;
}

// Where the tag at w.at ends: its '>', outside quoted values.
bool tag_end(window& w, std::size_t& end) {
    char quote = '\0';
    for (std::size_t k = 1;; ++k) {
        // more() moves w.at to 0, so the sum is worked out anew after each read while k stays
        // valid.
        while (w.at + k >= w.buf.size()) {
            if (w.buf.size() - w.at >= largest_markup || !w.more()) {
                return false;
            }
        }
        const char c = w.buf[w.at + k];
        if (quote != '\0') {
            // The other kind of quote inside a value changes nothing, and a '>' there is passed
            // by.
            quote = c == quote ? '\0' : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            end = k;
            return true;
        }
    }
}

bool view_read(void* context, std::uint64_t offset, char* out, std::size_t size, std::size_t& got) {
    const auto* xml = static_cast<const std::string_view*>(context);
    // Past the end got is 0, which the window takes as the end of the text.
    got = offset >= xml->size() ? 0 : std::min<std::size_t>(size, xml->size() - offset);
    std::memcpy(out, xml->data() + (offset >= xml->size() ? 0 : offset), got);
    return true;
}

}  // namespace

// Walks the markup once, with w.at at the start of each item until it is dealt with. Games are
// added to what the caller passed in, and those read before an error stay there when this returns
// false.
bool parse_dat(const dat_source& source, std::vector<dat_game>& games, std::string& why) {
    window w{source, {}, {}, 0, 0, 1, false, false};
    std::vector<attribute> attrs;
    std::vector<std::string> open;  // the elements open, outermost first
    std::string name;
    bool in_game = false;
    bool seen_datafile = false;
    const char* fault = nullptr;
    auto fail = [&](const char* what) {
        // To find and tag_end a failed read looks like text that ends early, so the read error
        // replaces whatever the caller would have said.
        why = w.failed ? "cannot be read"
                       : std::string(what) + " at line " + std::to_string(w.line());
        return false;
    };
    for (;;) {
        // Text between elements is passed over as it is read.
        const std::size_t tag = w.buf.find('<', w.at);
        if (tag == std::string::npos) {
            // Everything held is plain text, so all of it is marked done and the next read drops
            // it. Long text between elements thus does not make the window grow.
            w.at = w.buf.size();
            if (!w.more()) {
                if (w.failed) {
                    return fail("");
                }
                break;  // text after the last element
            }
            continue;
        }
        w.at = tag;
        // Order matters from here down: "<!" also begins comments and CDATA sections, so it is
        // tried after both, and a start tag is what remains.
        if (w.starts("<?")) {
            if (!skip_past(w, "?>", 2)) {
                return fail("a markup that does not end");
            }
        } else if (w.starts("<!--")) {
            if (!skip_past(w, "-->", 4)) {
                return fail("a comment that does not end");
            }
        } else if (w.starts("<![CDATA[")) {
            if (!skip_past(w, "]]>", 9)) {
                return fail("a CDATA section that does not end");
            }
        } else if (w.starts("<!")) {
            // A DOCTYPE; its internal subset, in brackets, may hold '>'.
            std::size_t close = 0;
            if (!w.find(">", 2, close)) {
                return fail("a markup that does not end");
            }
            // A '[' counts only before the first '>', as a later one belongs to other text. In
            // <!DOCTYPE d [ <!ENTITY x "<y>"> ]> the first '>' is the one after y, so the search
            // goes on to the ']' and the '>' behind it.
            const std::size_t bracket = w.buf.find('[', w.at + 2);
            if (bracket != std::string::npos && bracket < w.at + close) {
                std::size_t subset_end = 0;
                if (!w.find("]", bracket - w.at, subset_end) || !skip_past(w, ">", subset_end)) {
                    return fail("a DOCTYPE that does not end");
                }
            } else {
                w.at += close + 1;
            }
        } else if (w.starts("</")) {
            std::size_t end = 0;
            if (!w.find(">", 2, end)) {
                return fail("an end tag that does not end");
            }
            // A view into the window, good until the next read. Nothing below reads before it is
            // done with.
            std::string_view inside(w.buf.data() + w.at + 2, end - 2);
            while (!inside.empty() && std::strchr(" \t\r\n", inside.back()) != nullptr) {
                inside.remove_suffix(1);
            }
            if (open.empty() || open.back() != inside) {
                return fail("an end tag that matches no open element");
            }
            if (inside == "game" || inside == "machine") {
                in_game = false;
            }
            open.pop_back();
            w.at += end + 1;
        } else {
            std::size_t end = 0;
            if (!tag_end(w, end)) {
                return fail("a start tag that does not end");
            }
            bool closed = false;
            // take_element runs only if read_tag succeeded, and whichever fails has set fault.
            // Neither reads more text, so the view of the tag holds.
            if (!read_tag(std::string_view(w.buf.data() + w.at, end + 1), name, attrs, closed,
                          fault) ||
                !take_element(name, attrs, closed, in_game, games, fault)) {
                return fail(fault);
            }
            // A datafile element at any depth will do. It need not be the outermost.
            seen_datafile = seen_datafile || name == "datafile";
            if (!closed) {
                open.push_back(name);
            }
            // Moved only after the tag was accepted, so that an error above names the line where
            // the tag starts.
            w.at += end + 1;
        }
    }
    // Empty text ends up here too, as the loop stops at its first read.
    if (!seen_datafile) {
        why = "no <datafile> element: not a Logiqx DAT";
        return false;
    }
    if (!open.empty()) {
        why = "elements left open at the end";
        return false;
    }
    return true;
}

bool parse_dat(std::string_view xml, std::vector<dat_game>& games, std::string& why) {
    // The view itself is the context, and both it and the source last until the call returns.
    return parse_dat(dat_source{view_read, &xml}, games, why);
}

std::string game_name_of(const char* archive_path) {
    std::string name = archive_path;
    name.erase(0, platform::last_component_at(name, platform::native_paths()));
    // Leading dots do not start an extension: "A.B.GRP" gives "A.B", while ".GRP" keeps its whole
    // name because its only dot comes before the first other character.
    std::size_t first = name.find_first_not_of('.');
    std::size_t dot = name.find_last_of('.');
    if (first != std::string::npos && dot != std::string::npos && dot > first) {
        name.resize(dot);
    }
    return name;
}

}  // namespace engine
