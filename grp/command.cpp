#include "grp/command.h"

#include <cstdlib>
#include <cstring>

#include "extract/entry_copy.h"

#include "names/shown_name.h"

#ifndef BRINDLOW_VERSION
#error "the build defines BRINDLOW_VERSION"
#endif

namespace grp_command {

namespace {

struct verb {
    const char* name;
    status (*run)(int argc, const char* const* argv, const streams& io);
    const char* synopsis;
    const char* help;
};

const verb verbs[] = {
    {"list", list_verb, "grp list [-l | --json] ARCHIVE",
     "Prints every record of ARCHIVE in directory order, one name per line.\n"
     "  -l      also the entry's number, data offset and data size, and totals\n"
     "  --json  one JSON document: the entry count, the header's unread bytes,\n"
     "          and each record's fields, whole name field and unread bytes\n"},
    {"test", test_verb, "grp test ARCHIVE",
     "Reports whatever would keep brindlow from unpacking every entry of\n"
     "ARCHIVE, whole and under its own name, on Linux and on Windows: records\n"
     "or data cut short, refused names, names that would land on the same file.\n"
     "Reads the directory only. Status 0 when all is well, 1 when not.\n"},
    {"cat", cat_verb, "grp cat ARCHIVE NAME...",
     "Writes the data of each entry matching a NAME to standard output, byte for\n"
     "byte, in directory order.\n"},
    {"extract", extract_verb, "grp extract [-C FOLDER] [-k] [-v] ARCHIVE [NAME...]",
     "Writes the entries matching a NAME (every entry without NAME) into the\n"
     "folder brindlow would use for ARCHIVE, going on past an entry it cannot\n"
     "write.\n"
     "  -C FOLDER  write into FOLDER instead, made with its levels when missing\n"
     "  -k         keep an existing file of an entry's name as it is\n"
     "  -v         print each name as it is written\n"},
    {"create", create_verb, "grp create [-v] NEW.GRP PATH...",
     "Writes a new archive from PATHs: a file, or a folder whose regular files\n"
     "are all taken (not recursing), sorted by the bytes of their names. Each\n"
     "entry is named by its file's name. The header, the directory, then the\n"
     "data back to back; every byte nobody has explained is 0.\n"
     "  -v  print each name as it is added\n"},
    {"update", update_verb, "grp update [-o NEW.GRP] [-v] ARCHIVE PATH...",
     "Writes ARCHIVE again: a file whose name matches an entry's, ignoring ASCII\n"
     "case, replaces the data of every record of that name; one that matches\n"
     "none is added at the end. Everything else is kept as it was: the order of\n"
     "the records, the header's unread bytes, each record's name field and\n"
     "unread bytes, the other entries' data.\n"
     "  -o NEW.GRP  write NEW.GRP and leave ARCHIVE alone\n"
     "  -v          print each name as its file is taken in\n"},
};

const char names_help[] =
    "NAME matches stored names ignoring ASCII case; '*' matches any run of\n"
    "bytes and '?' one byte. Of two entries of the same name, the later is taken.\n";

const verb* find_verb(const char* name) {
    for (const verb& v : verbs) {
        if (std::strcmp(v.name, name) == 0) {
            return &v;
        }
    }
    return nullptr;
}

void print_overview(std::FILE* out) {
    std::fputs("usage:\n", out);
    for (const verb& v : verbs) {
        std::fprintf(out, "  %s\n", v.synopsis);
    }
    std::fputs(
        "  grp help [VERB]    grp --help    grp VERB --help    grp --version\n"
        "\n"
        "Lists, tests, takes entries out of, creates and updates Quillmere GRP\n"
        "archives. A new archive is written beside its destination and put in\n"
        "its place only when whole.\n"
        "Exit status: 0 success; 1 something fell short, named on standard error;\n"
        "2 the verb could not run. See grp(1).\n",
        out);
}

}  // namespace

bool parse_arguments(int argc, const char* const* argv, const option_rule* rules,
                     std::size_t rule_count, arguments& args, std::string& why) {
    bool options_done = false;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        if (options_done || arg[0] != '-' || arg[1] == '\0') {
            args.operands.push_back(arg);
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            options_done = true;
            continue;
        }
        if (std::strcmp(arg, "--help") == 0) {
            args.help = true;
            continue;
        }
        if (arg[1] == '-') {
            const option_rule* rule = nullptr;
            for (std::size_t s = 0; s < rule_count; ++s) {
                if (rules[s].long_name != nullptr &&
                    std::strcmp(arg + 2, rules[s].long_name) == 0) {
                    rule = &rules[s];
                }
            }
            if (rule == nullptr || rule->takes_value) {
                why = std::string("unknown option ") + arg;
                return false;
            }
            args.options.push_back(rule->letter);
            args.values.push_back(nullptr);
            continue;
        }
        // A cluster of letters; one that takes a value ends it (-Cout, -C out).
        for (const char* c = arg + 1; *c != '\0'; ++c) {
            const option_rule* rule = nullptr;
            for (std::size_t s = 0; s < rule_count; ++s) {
                if (rules[s].letter != '\0' && rules[s].letter == *c) {
                    rule = &rules[s];
                }
            }
            if (rule == nullptr) {
                why = std::string("unknown option -") + *c;
                return false;
            }
            args.options.push_back(rule->letter);
            if (!rule->takes_value) {
                args.values.push_back(nullptr);
                continue;
            }
            if (c[1] != '\0') {
                args.values.push_back(c + 1);
            } else if (i + 1 < argc) {
                args.values.push_back(argv[++i]);
            } else {
                why = std::string("option -") + *c + " needs a value";
                return false;
            }
            break;
        }
    }
    return true;
}

bool begin_verb(const char* verb, int argc, const char* const* argv, const option_rule* rules,
                std::size_t rule_count, const streams& io, arguments& args, status& done) {
    std::string why;
    if (!parse_arguments(argc, argv, rules, rule_count, args, why)) {
        done = usage_error(io, verb, why);
        return false;
    }
    if (args.help) {
        done = print_help(io, verb);
        return false;
    }
    return true;
}

extract::buffer_owner transfer_buffer(const streams& io) {
    extract::buffer_owner buffer{
        static_cast<unsigned char*>(std::malloc(extract::transfer_buffer_size)), std::free};
    if (buffer == nullptr) {
        std::fputs("grp: cannot allocate the 1 MiB buffer\n", io.err);
    }
    return buffer;
}

bool open_archive(const char* path, const streams& io, opened_archive& out) {
    out.path = path;
    out.file = platform::open_for_reading(path, out.status);
    if (!out.file.is_open()) {
        std::fprintf(io.err, "grp: %s: cannot open: not a regular file that can be read\n", path);
        return false;
    }
    out.header = grp::read_header(out.file);
    if (!grp::read_entry_count(out.file, out.entry_count)) {
        std::fprintf(io.err, "grp: %s: header cut short: %u bytes, the entry count needs 32\n",
                     path, static_cast<unsigned>(out.header.length));
        return false;
    }
    return true;
}

bool open_archive_to_write(const char* path, const streams& io, opened_archive& out) {
    const std::string behind = platform::file_behind(path);
    // Another writer may put a new file at the name between the open and
    // the lock: then the lock is on a file no longer there, and the name is
    // opened again.
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (!open_archive(path, io, out)) {
            return false;
        }
        platform::lock_outcome lock = platform::lock_for_writing(out.file);
        if (lock.result == platform::lock_result::held_elsewhere) {
            if (lock.holder != 0) {
                std::fprintf(io.err,
                             "grp: %s: refused: another process (%ld) is writing it; try "
                             "again when it is done\n",
                             path, lock.holder);
            } else {
                std::fprintf(io.err,
                             "grp: %s: refused: another process is writing it; try again when "
                             "it is done\n",
                             path);
            }
            return false;
        }
        // A file system without locks (some network ones) still has the
        // check before the new archive is put in place.
        if (platform::same_file(platform::status_of_path(behind.c_str()), out.status)) {
            return true;
        }
    }
    std::fprintf(io.err, "grp: %s: changed while it was read\n", path);
    return false;
}

bool archive_unchanged(const opened_archive& archive, const char* name, const streams& io) {
    if (platform::unchanged(platform::status_of(archive.file), archive.status) &&
        (name == nullptr || platform::unchanged(platform::status_of_path(name), archive.status))) {
        return true;
    }
    std::fprintf(io.err, "grp: %s: changed while it was read\n", archive.path);
    return false;
}

void report(const streams& io, const opened_archive& archive, const char* name, const char* what) {
    if (name == nullptr) {
        std::fprintf(io.err, "grp: %s: %s\n", archive.path, what);
        return;
    }
    char shown[names::shown_name_size];
    names::show_name(name, platform::c1_bytes_are_controls(), shown);
    std::fprintf(io.err, "grp: %s: %s: %s\n", archive.path, shown, what);
}

status usage_error(const streams& io, const char* verb_name, const std::string& why) {
    const verb* v = find_verb(verb_name);
    std::fprintf(io.err, "grp: %s\nusage: %s\nTry 'grp help %s'.\n", why.c_str(),
                 v != nullptr ? v->synopsis : "grp VERB ...", verb_name);
    return status::cannot_run;
}

status print_help(const streams& io, const char* verb_name) {
    const verb* v = find_verb(verb_name);
    std::fprintf(io.out, "usage: %s\n\n%s", v->synopsis, v->help);
    if (std::strcmp(verb_name, "create") == 0 || std::strcmp(verb_name, "update") == 0) {
        std::fputs(
            "\nA name must fit 12 bytes and be one brindlow writes on every platform;\n"
            "no two may differ only in case. Status 2, with nothing written, when\n"
            "anything is refused or fails.\n",
            io.out);
    }
    if (std::strcmp(verb_name, "cat") == 0 || std::strcmp(verb_name, "extract") == 0) {
        std::fprintf(io.out, "\n%s", names_help);
    }
    return status::ok;
}

int run(int argc, const char* const* argv, const streams& io) {
    if (argc < 2) {
        print_overview(io.err);
        return static_cast<int>(status::cannot_run);
    }
    const char* first = argv[1];
    if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0 ||
        (std::strcmp(first, "help") == 0 && argc == 2)) {
        print_overview(io.out);
        return static_cast<int>(status::ok);
    }
    if (std::strcmp(first, "--version") == 0) {
        std::fputs("grp " BRINDLOW_VERSION "\n", io.out);
        return static_cast<int>(status::ok);
    }
    if (std::strcmp(first, "help") == 0) {
        if (argc != 3 || find_verb(argv[2]) == nullptr) {
            std::fprintf(io.err, "grp: help: no such verb: %s\n", argv[2]);
            print_overview(io.err);
            return static_cast<int>(status::cannot_run);
        }
        return static_cast<int>(print_help(io, argv[2]));
    }
    const verb* v = find_verb(first);
    if (v == nullptr) {
        std::fprintf(io.err, "grp: no such verb: %s\n", first);
        print_overview(io.err);
        return static_cast<int>(status::cannot_run);
    }
    status s = v->run(argc - 2, argv + 2, io);
    // For the reading verbs standard output is the result: a write that
    // failed (a full disk, a reader gone) is a failure of the verb.
    if (s == status::ok && (std::fflush(io.out) != 0 || std::ferror(io.out))) {
        std::fprintf(io.err, "grp: %s: standard output cannot be written\n", first);
        s = status::fell_short;
    }
    return static_cast<int>(s);
}

}  // namespace grp_command
