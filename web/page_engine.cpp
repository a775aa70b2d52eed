// What the page asks of the engine, one call a question, each answer a
// JSON text the worker hands on: the table of an archive and grp test's
// report on it, what an entry holds (grp info's reading of its first
// bytes), which names a pattern matches, and an editing verb run as grp
// runs it, its operands handed over one by one. What went wrong goes back
// as values (a reason, a kind, a record), for the page to say in its own
// words. The files are the page's, under paths the worker gave
// them (platform-web.cpp), each path a value as names are: an added
// file's name is its own value too, never taken from its path.
#include <emscripten.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "archive/name_index.h"
#include "engine/archive_file.h"
#include "engine/inputs.h"
#include "engine/json.h"
#include "engine/media_kind.h"
#include "engine/operations.h"
#include "engine/settings.h"
#include "engine/written_files.h"
#include "names/entry_name.h"
#include "names/pattern.h"
#include "names/windows_name.h"

// One value the worker hands the engine: its bytes and their count, each
// apart, never joined to another to be split back.
struct page_value {
    const char* bytes;
    std::uint32_t size;
};

namespace {

// A value as the string the engine takes; false when a NUL inside would
// cut it short.
bool text_of(const page_value& value, std::string& out) {
    out.assign(value.bytes, value.size);
    return out.find('\0') == std::string::npos;
}

void json_lines(std::string& out, const char* key, const std::vector<std::string>& lines) {
    out += "\"";
    out += key;
    out += "\": [";
    for (std::size_t k = 0; k < lines.size(); ++k) {
        out += k == 0 ? "" : ", ";
        engine::json_bytes_string(out, lines[k].c_str());
    }
    out += "]";
}

std::string answer;  // the last answer, read by the worker before the next call

void add_number(std::string& out, const char* key, std::uint64_t value) {
    char text[48];
    std::snprintf(text, sizeof text, "\"%s\": %" PRIu64, key, value);
    out += text;
}

// The kinds of engine/sink.h by name, in their order there.
const char* kind_name(engine::problem kind) {
    static_assert(static_cast<int>(engine::problem::argument) == 10, "a kind without a name");
    static const char* const kinds[] = {"other",   "no_such_file", "access",  "io",
                                        "no_room", "memory",       "damaged", "changed",
                                        "locked",  "refused",      "argument"};
    const auto k = static_cast<std::size_t>(kind);
    return k < sizeof kinds / sizeof kinds[0] ? kinds[k] : "other";
}

void json_kinds(std::string& out, const std::vector<engine::problem>& kinds) {
    out += "\"kinds\": [";
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        out += k == 0 ? "\"" : ", \"";
        out += kind_name(kinds[k]);
        out += "\"";
    }
    out += "]";
}

// Why a name the page hands over is refused before an edit is run: the
// engine's own decision (new_name_fault), told apart by the same tests,
// for the page to say why in its words.
const char* name_fault(const std::string& name) {
    if (name.find('\0') != std::string::npos) {
        return "nul";
    }
    if (engine::new_name_fault(name) == nullptr) {
        return nullptr;
    }
    if (!names::can_name_a_file(name.c_str())) {
        return "cannot_be_a_file";
    }
    if (name.size() > archive::name_size) {
        return "too_long";
    }
    if (!names::is_plain_file_name(name.c_str(), platform::posix_paths) ||
        !names::is_plain_file_name(name.c_str(), platform::windows_paths)) {
        return "not_everywhere";
    }
    if (names::has_character_windows_refuses(name.c_str())) {
        return "windows_character";
    }
    if (names::ends_in_dot_or_blank(name.c_str())) {
        return "trailing_dot_or_blank";
    }
    return "other";
}

// One name the page refuses: which of the names handed over (index), why,
// and the record (from 1) or the other name (with) it clashes with.
struct refusal {
    std::size_t index;
    const char* why;
    std::int32_t record = 0;
    std::int64_t with = -1;
};

void json_refusals(std::string& out, const std::vector<refusal>& refusals,
                   const archive::name_index& index) {
    out += "\"refusals\": [";
    for (std::size_t k = 0; k < refusals.size(); ++k) {
        const refusal& r = refusals[k];
        out += k == 0 ? "{" : ", {";
        add_number(out, "index", r.index);
        out += ", \"why\": \"";
        out += r.why;
        out += "\"";
        if (r.record > 0) {
            out += ", ";
            add_number(out, "record", static_cast<std::uint64_t>(r.record));
            out += ", \"record_name\": ";
            engine::json_bytes_string(out, archive::name_of(index, r.record - 1));
        }
        if (r.with >= 0) {
            out += ", ";
            add_number(out, "with", static_cast<std::uint64_t>(r.with));
        }
        out += "}";
    }
    out += "]";
}

// What the engine would refuse of the new names of an edit, found first:
// a name no entry can have, one an entry has already (ignoring case, as
// grp does; renamed, the record renamed aside), or two added that are one.
std::vector<refusal> refused_names(const archive::name_index& index,
                                   const std::vector<std::string>& names, std::int32_t renamed) {
    std::vector<refusal> out;
    std::map<std::string, std::size_t> folded;  // an added name in lower case: its index
    for (std::size_t k = 0; k < names.size(); ++k) {
        const std::string& name = names[k];
        if (const char* why = name_fault(name)) {
            out.push_back({k, why});
            continue;
        }
        std::int32_t taken = 0;
        if (renamed < 0) {
            const archive::record_range same = archive::named_ignoring_case(index, name.c_str());
            taken = same.first != same.last ? index.folded[same.last - 1] + 1 : 0;
        } else {
            for (std::size_t i = 0; i < index.names.size() && taken == 0; ++i) {
                if (static_cast<std::int32_t>(i) != renamed &&
                    names::equals_ignoring_ascii_case(index.names[i].data(), name.c_str())) {
                    taken = static_cast<std::int32_t>(i) + 1;
                }
            }
        }
        if (taken > 0) {
            out.push_back({k, "taken", taken});
            continue;
        }
        std::string lower = name;
        for (char& c : lower) {
            c = names::ascii_lower(c);
        }
        const auto [at, first] = folded.emplace(lower, k);
        if (!first) {
            out.push_back({k, "twice", 0, static_cast<std::int64_t>(at->second)});
        }
    }
    return out;
}

}  // namespace

extern "C" {

// The archive at path: its records, which of them brindlow writes and why
// not the others, and grp test's report. One that cannot be opened: why
// (open_failed, a kind) and how many bytes its header has.
EMSCRIPTEN_KEEPALIVE const char* page_open(const page_value* path_value) {
    engine::collected said;
    const engine::sink io = engine::collecting_sink(said);
    engine::opened_archive archive{};
    answer = "{";
    std::string path_text;
    const bool whole = text_of(*path_value, path_text);
    const char* path = path_text.c_str();
    if (!whole || !engine::open_archive(path, io, archive)) {
        answer += "\"open_failed\": \"";
        answer += !whole ? "nul" : said.kinds.empty() ? "other" : kind_name(said.kinds.front());
        answer += "\", ";
        add_number(answer, "header_bytes", archive.header.length);
        answer += ", ";
        add_number(answer, "header_needed", archive::layout::after_count_at);
        answer += ", \"problems\": [], \"records\": []}";
        return answer.c_str();
    }
    archive::name_index index;
    const auto held = static_cast<std::int32_t>(engine::records_held(archive));
    engine::written_files written;
    const bool read = archive::index_names(archive.file, held, index) &&
                      engine::find_written_files(archive, index, written);
    std::vector<std::int32_t> file_of(index.names.size(), -1);
    for (std::size_t k = 0; read && k < written.files.size(); ++k) {
        file_of[static_cast<std::size_t>(written.files[k].record)] = static_cast<std::int32_t>(k);
    }
    add_number(answer, "entry_count", static_cast<std::uint64_t>(archive.entry_count));
    answer += ", ";
    add_number(answer, "size", archive.status.size);
    answer += ", \"records\": [";
    archive::directory dir{archive.file};
    archive::entry e{};
    const std::int32_t stop = written.refused >= 0 ? written.refused : written.cut_short;
    for (std::int32_t i = 0; read && i < held && archive::read_entry(dir, i, e); ++i) {
        answer += i == 0 ? "\n{" : ",\n{";
        add_number(answer, "number", static_cast<std::uint64_t>(i) + 1);
        answer += ", \"name\": ";
        engine::json_bytes_string(answer, e.name);
        answer += ", ";
        add_number(answer, "offset", e.data_offset);
        answer += ", ";
        add_number(answer, "size", e.data_size);
        const std::int32_t k = file_of[static_cast<std::size_t>(i)];
        std::string note;
        if (k >= 0) {
            answer += ", ";
            add_number(answer, "held", written.files[static_cast<std::size_t>(k)].size);
            note = i == written.cut_short ? "cut short: the archive ends before its data does" : "";
        } else if (i == written.refused) {
            note = "a name brindlow does not write: it stops here";
        } else if (stop >= 0 && i > stop) {
            note = "not written: brindlow stops at entry " + std::to_string(stop + 1);
        } else {
            note = "a later entry of this name is the one written";
        }
        answer += k >= 0 ? ", \"written\": true" : ", \"written\": false";
        answer += ", \"note\": ";
        engine::json_bytes_string(answer, note.c_str());
        answer += "}";
    }
    answer += "],\n";
    archive = engine::opened_archive{};
    // grp test's words, as it says them.
    engine::collected tested;
    const engine::operands_list operands{path};
    const engine::status s =
        engine::test(engine::settings{}, operands, engine::collecting_sink(tested));
    // Its problems, then its summary (none when it could not read the archive).
    std::vector<std::string> problems = said.diagnostics;
    problems.insert(problems.end(), tested.diagnostics.begin(), tested.diagnostics.end());
    problems.insert(problems.end(), tested.test_problems.begin(), tested.test_problems.end());
    std::vector<std::string> summary;
    if (!tested.test_summary.empty()) {
        summary.push_back(tested.test_summary);
    }
    json_lines(answer, "problems", problems);
    answer += ", ";
    json_lines(answer, "summary", summary);
    answer += ", ";
    add_number(answer, "status", static_cast<std::uint64_t>(s));
    answer += "}";
    return answer.c_str();
}

// What record number (from 1) of the archive at path holds, from its
// first bytes.
EMSCRIPTEN_KEEPALIVE const char* page_info(const page_value* path_value, int number) {
    engine::collected said;
    const engine::sink io = engine::collecting_sink(said);
    engine::opened_archive archive;
    answer = "{}";
    std::string path;
    if (!text_of(*path_value, path) || !engine::open_archive(path.c_str(), io, archive) ||
        number < 1 || static_cast<std::size_t>(number) > engine::records_held(archive)) {
        return answer.c_str();
    }
    archive::directory dir{archive.file};
    archive::entry e{};
    if (!archive::read_entry(dir, number - 1, e)) {
        return answer.c_str();
    }
    // What the archive holds of the entry: a cut entry is read as far as it goes.
    std::vector<unsigned char> head(engine::media_head_size);
    const engine::media_kind k = engine::describe_at(archive.file, e.data_offset,
                                                     engine::data_held(archive, e), head.data());
    static const char* const types[] = {"empty", "wave", "voice", "midi", "text", "unknown"};
    answer = "{\"type\": ";
    engine::json_bytes_string(answer, types[static_cast<int>(k.what)]);
    answer += ", \"described\": ";
    engine::json_bytes_string(answer, engine::described(k).c_str());
    answer += k.cut_short ? ", \"cut_short\": true, " : ", \"cut_short\": false, ";
    add_number(answer, "channels", k.channels);
    answer += ", ";
    add_number(answer, "rate", k.rate);
    answer += ", ";
    add_number(answer, "bits", k.bits);
    answer += "}";
    return answer.c_str();
}

// Which records' names pattern matches, as grp list and grp cat match
// them: a text of '1' and '0', one a record held, in directory order.
EMSCRIPTEN_KEEPALIVE const char* page_match(const page_value* values) {
    engine::opened_archive archive{};
    std::string path, pattern;
    answer = "{\"matched\": \"";
    const bool whole = text_of(values[0], path) && text_of(values[1], pattern);
    if (whole && engine::open_archive(path.c_str(), engine::quiet_sink(), archive)) {
        archive::directory dir{archive.file};
        archive::entry e{};
        const auto held = static_cast<std::int32_t>(engine::records_held(archive));
        for (std::int32_t i = 0; i < held && archive::read_entry(dir, i, e); ++i) {
            answer += names::matches_pattern(pattern.c_str(), e.name) ? '1' : '0';
        }
    }
    answer += "\"}";
    return answer.c_str();
}

// An editing verb, as grp runs it: record, when above 0, is -i N; output
// is -o PATH; operands are the archive, then the verb's operands, each
// taken whole; names, one a file of add's or update's (the operands after
// the archive), are their entry names, as --as gives one. The new names
// (add's, and mv's new name) are looked at first, as the engine would
// look at them: a name refused goes back as a refusal, and the verb is not
// run. Otherwise the answer holds the verb's status and the kind of each
// problem it met.
EMSCRIPTEN_KEEPALIVE const char* page_edit(const char* verb_name, std::int32_t record,
                                           const page_value* output, const page_value* operands,
                                           std::int32_t count, const page_value* names,
                                           std::int32_t name_count) {
    std::string output_text;
    std::vector<std::string> texts(static_cast<std::size_t>(count));
    std::vector<std::string> name_texts(static_cast<std::size_t>(name_count));
    bool whole = text_of(*output, output_text);
    for (std::size_t k = 0; k < texts.size(); ++k) {
        whole = text_of(operands[k], texts[k]) && whole;
    }
    for (std::size_t k = 0; k < name_texts.size(); ++k) {
        whole = text_of(names[k], name_texts[k]) && whole;
    }
    engine::settings set;
    for (const std::string& name : name_texts) {
        set.names.push_back(name.c_str());
    }
    set.output = output_text.c_str();
    const std::string number = std::to_string(record);
    if (record > 0) {
        set.indexes.push_back(number.c_str());
    }
    std::vector<const char*> given;
    for (const std::string& text : texts) {
        given.push_back(text.c_str());
    }
    struct verb {
        const char* name;
        engine::operation run;
        std::size_t operands;             // at least: the archive and its NAMEs or PATHs
        std::size_t operands_with_index;  // at least, with -i
        bool new_names;                   // names are new entries' (add)
        bool renames;                     // the operand after the archive is a new name (mv -i)
    };
    static const verb verbs[] = {
        {"update", engine::update, 2, 2, false, false},
        {"add", engine::add, 2, 2, true, false},
        {"rm", engine::rm, 2, 1, false, false},
        {"mv", engine::mv, 3, 2, false, true},
    };
    engine::collected said;
    engine::status s = engine::status::cannot_run;
    std::vector<refusal> refusals;
    archive::name_index index;
    for (const verb& v : verbs) {
        const std::size_t needed = record > 0 ? v.operands_with_index : v.operands;
        if (std::strcmp(verb_name, v.name) != 0 || given.size() < needed) {
            continue;
        }
        // The names that would be new: add's names, or mv -i N's new name.
        std::vector<std::string> fresh;
        std::int32_t renamed = -1;
        if (v.new_names) {
            fresh = name_texts;
        } else if (v.renames && record > 0) {
            fresh = {texts[1]};
            renamed = record - 1;
        }
        engine::opened_archive archive{};
        if (!fresh.empty() && whole &&
            engine::open_archive(texts[0].c_str(), engine::quiet_sink(), archive) &&
            archive::index_names(archive.file,
                                 static_cast<std::int32_t>(engine::records_held(archive)), index)) {
            refusals = refused_names(index, fresh, renamed);
        } else if (!fresh.empty()) {
            for (std::size_t k = 0; k < fresh.size(); ++k) {
                if (const char* why = name_fault(fresh[k])) {
                    refusals.push_back({k, why});
                }
            }
        }
        archive = engine::opened_archive{};
        if (whole && refusals.empty()) {
            s = v.run(set, given, engine::collecting_sink(said));
        }
    }
    if (!whole && refusals.empty()) {
        said.kinds.push_back(engine::problem::refused);
    }
    answer = "{";
    add_number(answer, "status", static_cast<std::uint64_t>(s));
    answer += ", ";
    json_refusals(answer, refusals, index);
    answer += ", ";
    json_kinds(answer, said.kinds);
    answer += "}";
    return answer.c_str();
}

}  // extern "C"
