// What grp does with a file or a folder dropped onto it in Explorer: an
// archive is tested and listed; a folder is compared with the archive
// beside it whose brindlow folder it is, and synced into it, or made into
// a new archive, only when the user answers yes.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "engine/operations.h"
#include "extract/output_dir.h"
#include "grp/command.h"
#include "names/entry_name.h"
#include "platform/platform.h"

namespace grp {

namespace {

// Whether the answer read is yes: "y" or "yes", in any case; anything
// else, the end of input included, is no.
bool answered_yes(std::FILE* answers) {
    char line[64] = {};
    if (std::fgets(line, sizeof line, answers) == nullptr) {
        return false;
    }
    std::string word;
    for (const char* c = line; *c != '\0' && *c != '\n' && *c != '\r'; ++c) {
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    }
    return word == "y" || word == "yes";
}

bool ask(const streams& io, std::FILE* answers, const std::string& question) {
    std::fprintf(io.out, "%s [y/N] ", question.c_str());
    std::fflush(io.out);
    return answered_yes(answers);
}

// The archive beside folder whose brindlow folder it is ("" when none):
// FOLDER.EXT, or FOLDER without "_data"; of several, one ending in .GRP in
// any case first.
std::string archive_of(const std::string& folder) {
    const platform::path_style& style = platform::native_paths();
    const std::size_t at = platform::last_component_at(folder, style);
    const std::string parent = at == 0 ? std::string(".") : folder.substr(0, at);
    std::string names, unspelled;
    std::vector<platform::file_kind> kinds;
    if (!platform::list_folder(parent.c_str(), names, kinds, unspelled)) {
        return "";
    }
    std::string found;
    for (std::size_t k = 0; k < names.size(); k = names.find('\0', k) + 1) {
        const std::string candidate = folder.substr(0, at) + (names.c_str() + k);
        if (platform::status_of_path(candidate.c_str()).kind != platform::file_kind::regular ||
            extract::output_dir_for(candidate, style) != folder + style.separator) {
            continue;
        }
        const bool grp =
            candidate.size() > 4 &&
            names::equals_ignoring_ascii_case(candidate.c_str() + candidate.size() - 4, ".grp");
        if (found.empty() || grp) {
            found = candidate;
        }
    }
    return found;
}

}  // namespace

int run_dropped(const char* path, const streams& io, std::FILE* answers) {
    const platform::path_style& style = platform::native_paths();
    if (platform::status_of_path(path).kind != platform::file_kind::folder) {
        // An archive: what test and list -l say of it.
        std::fprintf(io.out, "grp test %s\n", engine::shown_path(path).c_str());
        const status tested = engine::test({}, {path}, io.engine);
        output_written(io);
        settings set;
        set.long_lines = true;
        std::fprintf(io.out, "\ngrp list -l %s\n", engine::shown_path(path).c_str());
        const status listed = engine::list(set, {path}, io.engine);
        return static_cast<int>(tested == status::ok ? listed : tested);
    }
    std::string folder = path;
    while (folder.size() > 1 && std::strchr(style.separators, folder.back()) != nullptr) {
        folder.pop_back();
    }
    const std::string archive = archive_of(folder);
    if (archive.empty()) {
        const std::string made = folder + ".GRP";
        if (!ask(io, answers,
                 "No archive beside " + engine::shown_path(folder.c_str()) + ". Create " +
                     engine::shown_path(made.c_str()) + " of its files?")) {
            return static_cast<int>(status::ok);
        }
        return static_cast<int>(engine::create({}, {made.c_str(), folder.c_str()}, io.engine));
    }
    std::fprintf(io.out, "grp status %s %s\n", engine::shown_path(archive.c_str()).c_str(),
                 engine::shown_path(folder.c_str()).c_str());
    const status differs = engine::show_status({}, {archive.c_str(), folder.c_str()}, io.engine);
    output_written(io);
    if (differs == status::ok) {
        std::fprintf(io.out, "%s holds the folder's files: nothing to write\n",
                     engine::shown_path(archive.c_str()).c_str());
        return static_cast<int>(status::ok);
    }
    if (differs != status::fell_short) {
        return static_cast<int>(differs);
    }
    if (!ask(io, answers,
             "Write the changed and new files into " + engine::shown_path(archive.c_str()) +
                 " (entries whose file is gone stay)?")) {
        return static_cast<int>(status::ok);
    }
    settings set;
    set.verbose = true;
    return static_cast<int>(engine::sync(set, {archive.c_str(), folder.c_str()}, io.engine));
}

}  // namespace grp
