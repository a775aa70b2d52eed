// What the page asks of the engine, one call a question, each answer a
// JSON text the worker hands on: the table of an archive and grp test's
// words on it, what an entry holds (grp info's reading of its first
// bytes), and an editing verb run as grp runs it, its operands handed
// over one by one. The files are the page's, under paths the worker gave
// them (platform-web.cpp), each path a value as names are: an added
// file's name is its own value too, never taken from its path.
#include <emscripten.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/name_index.h"
#include "engine/archive_file.h"
#include "engine/json.h"
#include "engine/media_kind.h"
#include "engine/operations.h"
#include "engine/settings.h"
#include "engine/written_files.h"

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

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? end : end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

std::string answer;  // the last answer, read by the worker before the next call

const char* const nul_refused = "refused: a name or path cannot hold a NUL byte";

void add_number(std::string& out, const char* key, std::uint64_t value) {
    char text[48];
    std::snprintf(text, sizeof text, "\"%s\": %" PRIu64, key, value);
    out += text;
}

}  // namespace

extern "C" {

// The archive at path: its records, which of them brindlow writes and why
// not the others, and grp test's words.
EMSCRIPTEN_KEEPALIVE const char* page_open(const page_value* path_value) {
    engine::collected said;
    const engine::sink io = engine::collecting_sink(said);
    engine::opened_archive archive;
    answer = "{";
    std::string path_text;
    const bool whole = text_of(*path_value, path_text);
    if (!whole) {
        said.diagnostics.emplace_back(nul_refused);
    }
    const char* path = path_text.c_str();
    if (!whole || !engine::open_archive(path, io, archive)) {
        json_lines(answer, "problems", said.diagnostics);
        answer += ", \"records\": []}";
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

// An editing verb, as grp runs it: record, when above 0, is -i N; output
// is -o PATH; operands are the archive, then the verb's operands, each
// taken whole; names, one a file of add's or update's (the operands after
// the archive), are their entry names, as --as gives one.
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
    };
    static const verb verbs[] = {
        {"update", engine::update, 2, 2},
        {"add", engine::add, 2, 2},
        {"rm", engine::rm, 2, 1},
        {"mv", engine::mv, 3, 2},
    };
    engine::collected said;
    engine::status s = engine::status::cannot_run;
    if (!whole) {
        said.diagnostics.emplace_back(nul_refused);
    }
    for (const verb& v : verbs) {
        const std::size_t needed = record > 0 ? v.operands_with_index : v.operands;
        if (whole && std::strcmp(verb_name, v.name) == 0 && given.size() >= needed) {
            s = v.run(set, given, engine::collecting_sink(said));
        }
    }
    answer = "{";
    add_number(answer, "status", static_cast<std::uint64_t>(s));
    answer += ", ";
    json_lines(answer, "problems", said.diagnostics);
    answer += ", ";
    json_lines(answer, "said", lines_of(said.results));
    answer += "}";
    return answer.c_str();
}

}  // extern "C"
