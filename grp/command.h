// grp, the companion command: its verbs behind one command line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/grp_reader.h"
#include "extract/entry_copy.h"
#include "platform/platform.h"

namespace grp_command {

// The exit status, the same for every verb.
enum class status : int {
    ok = 0,
    fell_short = 1,  // the verb ran to its end, but something named on the way fell short
    cannot_run = 2,  // a bad command line, or an archive that cannot be read at all
};

struct streams {
    std::FILE* out;  // results
    std::FILE* err;  // diagnostics, each line prefixed "grp: "
};

// Runs grp on the argument vector as main receives it; returns the exit
// status.
int run(int argc, const char* const* argv, const streams& io);

// An archive open for a verb, its header read.
struct opened_archive {
    const char* path;
    platform::file file;
    platform::file_status status;  // as it was opened, to tell a change later
    grp::header header;
    std::int32_t entry_count;
};

// Opens the archive and reads its entry count, or says on standard error
// why it cannot.
bool open_archive(const char* path, const streams& io, opened_archive& out);

// Opens the archive to be written in place by this process alone: locked
// against a second writer (refused at once, named), and checked after the
// lock that its name still leads to the file locked.
bool open_archive_to_write(const char* path, const streams& io, opened_archive& out);

// Whether the archive is still the file that was read: unchanged, and,
// unless name is null, still the file at name. Says on standard error when
// not.
bool archive_unchanged(const opened_archive& archive, const char* name, const streams& io);

// "grp: ARCHIVE: NAME: what", with the name shown escaped; without a name
// when name is null.
void report(const streams& io, const opened_archive& archive, const char* name, const char* what);

// A verb's own usage, on standard error, after a bad command line.
status usage_error(const streams& io, const char* verb, const std::string& why);

// The verb's help, on standard output.
status print_help(const streams& io, const char* verb);

// One option a verb takes: a letter, a long name or both.
struct option_rule {
    char letter;            // '\0' for a long option alone
    const char* long_name;  // without its "--", or null
    bool takes_value;
};

// A verb's command line after the verb: options anywhere before "--", the
// rest operands, in order. Every verb also takes --help.
struct arguments {
    std::vector<char> options;        // letters, in the order given
    std::vector<const char*> values;  // one per option, null for a flag
    std::vector<const char*> operands;
    bool help = false;
};

// Fills args, or returns false with the reason in why.
bool parse_arguments(int argc, const char* const* argv, const option_rule* rules,
                     std::size_t rule_count, arguments& args, std::string& why);

// The start of every verb: parses its command line into args, and returns
// false with the status to end with after a bad one (its usage printed) or
// --help (its help printed).
bool begin_verb(const char* verb, int argc, const char* const* argv, const option_rule* rules,
                std::size_t rule_count, const streams& io, arguments& args, status& done);

// The one 1 MiB buffer of a verb, or null after saying on standard error
// that it cannot be had.
extract::buffer_owner transfer_buffer(const streams& io);

// Each verb: its arguments are those after the verb's name.
status list_verb(int argc, const char* const* argv, const streams& io);
status test_verb(int argc, const char* const* argv, const streams& io);
status cat_verb(int argc, const char* const* argv, const streams& io);
status extract_verb(int argc, const char* const* argv, const streams& io);
status create_verb(int argc, const char* const* argv, const streams& io);
status update_verb(int argc, const char* const* argv, const streams& io);

}  // namespace grp_command
