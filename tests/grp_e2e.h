// The end-to-end suites of grp: the built grp run on archives made by the
// fixture code, each case in a fresh temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/fixture.h"
#include "tests/process.h"

namespace {

namespace fs = std::filesystem;
using fixture::archive;
using fixture::entry;

// A small JSON reader for what list --json and diff --json print: objects,
// arrays, strings, whole numbers and booleans.
struct json {
    enum kind { object, array, string, number } type = number;
    std::map<std::string, json> fields;
    std::vector<json> items;
    std::string text;  // a string's bytes, each \u00XX as one byte
    long long value = 0;

    const json& operator[](const std::string& key) const { return fields.at(key); }
};

struct json_reader {
    const std::string& s;
    std::size_t at = 0;
    bool ok = true;

    void blanks() {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\r')) {
            ++at;
        }
    }
    bool take(char c) {
        blanks();
        if (at < s.size() && s[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    std::string string_body() {
        std::string out;
        while (ok && at < s.size() && s[at] != '"') {
            char c = s[at++];
            if (static_cast<unsigned char>(c) < 0x20) {
                ok = false;  // a raw control byte is not JSON
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            char e = s[at++];
            if (e == 'u') {
                unsigned long code = std::strtoul(s.substr(at, 4).c_str(), nullptr, 16);
                ok = ok && code < 0x100;
                out += static_cast<char>(code);
                at += 4;
            } else {
                ok = ok && (e == '"' || e == '\\');
                out += e;
            }
        }
        ++at;
        return out;
    }
    json value() {
        json v;
        if (take('{')) {
            v.type = json::object;
            if (take('}')) {
                return v;
            }
            do {
                ok = ok && take('"');
                std::string key = string_body();
                ok = ok && take(':');
                v.fields[key] = value();
            } while (ok && take(','));
            ok = ok && take('}');
        } else if (take('[')) {
            v.type = json::array;
            if (take(']')) {
                return v;
            }
            do {
                v.items.push_back(value());
            } while (ok && take(','));
            ok = ok && take(']');
        } else if (take('"')) {
            v.type = json::string;
            v.text = string_body();
        } else if (blanks(), s.compare(at, 4, "true") == 0 || s.compare(at, 5, "false") == 0) {
            v.value = s[at] == 't';  // a boolean, as 1 or 0
            at += v.value ? 4 : 5;
        } else {
            std::size_t end = at;
            while (end < s.size() && (s[end] == '-' || (s[end] >= '0' && s[end] <= '9'))) {
                ++end;
            }
            ok = ok && end > at;
            v.value = std::stoll(s.substr(at, end - at));
            at = end;
        }
        return v;
    }
};

// A count as grp prints one: "13,300".
inline std::string commas(std::uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t k = 0; k < digits.size(); ++k) {
        out += (k != 0 && (digits.size() - k) % 3 == 0) ? "," : "";
        out += digits[k];
    }
    return out;
}

inline std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Names beginning with a dot in a folder: where a writing verb's temporary
// file would show, had it a name.
inline std::vector<std::string> hidden_files(const fs::path& folder) {
    std::vector<std::string> found;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        if (e.path().filename().string()[0] == '.') {
            found.push_back(e.path().filename().string());
        }
    }
    return found;
}

class grp_e2e : public ::testing::Test {
  protected:
    fixture::temp_dir temp;
    fs::path work = temp.path / "work";

    void SetUp() override { fs::create_directory(work); }

    fixture::process_result grp(const std::vector<std::string>& args,
                                fixture::process_limits limits = {}) {
        fs::path tool = fixture::own_directory() / GRP_EXE_NAME;
        return fixture::run_process(tool, args, work, temp.path, limits);
    }

    // Runs grp held where limits.stop_at says; the run must get there.
    fixture::process_result grp_stopped(const std::vector<std::string>& args,
                                        const fixture::process_limits& limits) {
        fixture::process_result r = grp(args, limits);
        EXPECT_TRUE(r.stopped) << "never held at its point: " << args[0] << ": " << r.err;
        return r;
    }

    // A command refused before anything is written, and its message.
    struct refusal {
        std::vector<std::string> args;
        std::string err;
    };

    // Each case ends with status 2 and starts standard error with its
    // message; with whole, a message ending in a newline is all there is
    // (without one, the system's own words follow). X.GRP stays as before;
    // N.GRP and temporary files are never made.
    void expect_refused(const std::vector<refusal>& cases, const std::string& before, bool whole) {
        for (const refusal& c : cases) {
            fixture::process_result r = grp(c.args);
            EXPECT_EQ(r.status, 2) << testing::PrintToString(c.args);
            const std::string err = fixture::normalize_newlines(r.err);
            EXPECT_EQ(whole && c.err.back() == '\n' ? err : err.substr(0, c.err.size()), c.err)
                << testing::PrintToString(c.args);
            EXPECT_FALSE(fs::exists(work / "N.GRP"));
            EXPECT_TRUE(fixture::read_file(work / "X.GRP") == before);
            EXPECT_TRUE(hidden_files(work).empty());
        }
    }

    void write_archive(const archive& a, const std::string& file = "A.GRP") {
        fixture::write_file(work / file, fixture::build(a));
    }

    std::vector<std::string> tree() { return fixture::list_tree(work); }
};

// An archive laid out as no packer here lays one out: records given as
// offsets into the body, the body's bytes as given, every unexplained byte
// of header and records not zero. Written with the tests' own layout.
struct body_record {
    std::string name;
    std::uint32_t at;  // from the start of the body
    std::uint32_t size;
};

inline std::string laid_out(const std::vector<body_record>& records, const std::string& body) {
    using namespace fixture::layout;
    std::string bytes = fixture::pattern(directory_at + record_size * records.size(), 41);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k) {
            bytes[at + k] = static_cast<char>(v >> (8 * k));
        }
    };
    put32(entry_count_at, static_cast<std::uint32_t>(records.size()));
    const auto body_at = static_cast<std::uint32_t>(bytes.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::size_t r = directory_at + record_size * i;
        std::string field = records[i].name;
        field.resize(name_size, '\0');
        bytes.replace(r, name_size, field);
        put32(r + data_offset_at, body_at + records[i].at);
        put32(r + data_size_at, records[i].size);
    }
    return bytes + body;
}

inline archive three_entries() {
    archive a;
    a.entries = {{"README.TXT", "read me\n"},
                 {"TONE.WAV", fixture::wav_tone(440, 20)},
                 {"LEVEL1.MAP", fixture::pattern(3000, 7)}};
    return a;
}

// Stops the child once it reads the file name: its new archive is then
// being written.
// The point just after grp's first read of a file (a path in the work
// folder), which it reads with pread.
inline fixture::stop_point reading(const std::filesystem::path& file) {
    return {"pread64", file, 1};
}

}  // namespace
