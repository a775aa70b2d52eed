// grp, the companion command: its verbs behind one command line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "archive/grp_reader.h"
#include "extract/entry_copy.h"
#include "grp/options.h"
#include "platform/platform.h"
#include "progress/progress_line.h"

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

// How many whole records the archive can hold: its entry count, or fewer
// where the file ends first. What a verb reserves room for, and no more.
std::size_t records_held(const opened_archive& archive);

// Opens the archive to be written in place by this process alone: locked
// against a second writer (refused at once, named), and checked after the
// lock that its name still leads to the file locked.
bool open_archive_to_write(const char* path, const streams& io, opened_archive& out);

// The file that writing path in place replaces (platform::file_behind), or
// false, said, when a link there cannot be followed or the name cannot be
// looked at.
bool find_file_behind(const char* path, std::string& behind, const streams& io);

// Takes the one writer's lock on an open file that is to be replaced, or
// says why not: another writer holds it (named where the system tells), or
// the system cannot lock it at all.
bool take_writers_lock(const platform::file& f, const char* path, const streams& io);

// Whether the archive is still the file that was read: unchanged, and,
// unless name is null, still the file at name. Says on standard error when
// not.
bool archive_unchanged(const opened_archive& archive, const char* name, const streams& io);

// Texts as a message or a listing shows them: escaped as list shows names
// (a path keeps a Windows separator as it is), whole.
std::string shown_path(const char* path);
std::string shown_name(const char* name);

// The system's words for why the call just made failed.
std::string reason();
std::string reason(int code);

// "grp: " and the message as printf formats it, and a newline, on
// standard error. Paths and names go in as shown_path and shown_name give
// them.
void say(const streams& io, const char* format, ...);

// Flushes standard output; false when what was printed could not all be
// written, said on standard error unless its reader went away.
bool output_written(const streams& io);

// Writes data to the binary standard output (platform::standard_output),
// the same way: false, said unless its reader went away.
bool write_standard_output(const platform::file& out, const std::string& data, const streams& io);

// Says that standard output could not be written, unless its reader went
// away (grp list | head), which wants no word.
void standard_output_failed(const streams& io, int error);

// "grp: ARCHIVE: NAME: what", formatted as printf does, the archive and the
// name shown escaped; without a name when name is null.
// when name is null.
void report(const streams& io, const opened_archive& archive, const char* name, const char* format,
            ...);

// A verb: its name, its options and operands, what it does, and the
// function that does it once its command line is parsed.
struct verb {
    const char* name;
    status (*run)(const settings& set, const std::vector<const char*>& operands, const streams& io);
    option_table options;
    const char* operands;  // as the synopsis shows them: "ARCHIVE [NAME...]"
    const char* about;     // what it does, lines ending in "\n"
    const char* notes;     // after the options, or null
};

extern const verb list_verb;
extern const verb test_verb;
extern const verb cat_verb;
extern const verb extract_verb;
extern const verb create_verb;
extern const verb update_verb;
extern const verb add_verb;
extern const verb rm_verb;
extern const verb mv_verb;
extern const verb compact_verb;
extern const verb diff_verb;
extern const verb sum_verb;
extern const verb dat_verb;
extern const verb verify_verb;

// The verbs, in the order the overview lists them.
struct verb_list {
    const verb* const* verbs;
    std::size_t count;
};
verb_list all_verbs();

// "grp extract [-C FOLDER] [-k] [-v] ARCHIVE [NAME...]"
std::string synopsis_of(const verb& v);

// A verb's own usage, on standard error, after a bad command line.
status usage_error(const streams& io, const verb& v, const std::string& why);

// A long run's progress line on standard error: shown on a terminal once
// the run has lasted a second, paced and masked as brindlow's.
progress::line progress_line(const streams& io);

// The one 1 MiB buffer of a verb, or null after saying on standard error
// that it cannot be had.
grp::buffer_owner transfer_buffer(const streams& io);

}  // namespace grp_command
