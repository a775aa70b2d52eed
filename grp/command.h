// grp, the companion command: its verbs behind one command line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/sink.h"
#include "grp/options.h"

namespace grp {

using engine::status;

// Where a verb's words go: results on out, diagnostics on err, each line
// prefixed "grp: ", and the engine's sink that leads to them.
struct streams {
    std::FILE* out;
    std::FILE* err;
    engine::sink engine;
};

// Runs grp on the argument vector as main receives it, its results on out
// and its diagnostics on err; returns the exit status.
int run(int argc, const char* const* argv, std::FILE* out, std::FILE* err);

// A path dropped onto grp in Explorer, which starts it in a console window
// of its own: an archive is tested and listed; a folder is compared with
// the archive beside it whose brindlow folder it is and synced into it, or
// made into a new archive, when the answer read from answers is yes.
int run_dropped(const char* path, const streams& io, std::FILE* answers);
// The same, with grp's streams made for out and err, as run makes them.
int run_dropped(const char* path, std::FILE* out, std::FILE* err, std::FILE* answers);

// "grp: " and the message as printf formats it, and a newline, on
// standard error.
void say(const streams& io, const char* format, ...);

// Flushes standard output; false when what was printed could not all be
// written, said on standard error unless its reader went away.
bool output_written(const streams& io);

// A verb: its name, its options and operands, what it does, and the
// function that does it once its command line is parsed.
struct verb {
    const char* name;
    status (*run)(const settings& set, const std::vector<const char*>& operands, const streams& io);
    option_table options;
    const char* operands;  // as the synopsis shows them: "ARCHIVE [NAME...]"
    const char* about;     // what it does, lines ending in "\n"
    const char* notes;     // after the options, or null
    // Why this system cannot do what the verb does, or null where it can:
    // a verb this system cannot do is not offered, and says why when asked.
    const char* (*not_here)() = nullptr;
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
extern const verb status_verb;
extern const verb sync_verb;
extern const verb info_verb;
extern const verb mount_verb;
extern const verb unmount_verb;

// Why this system has no grp mount (on Windows), or null where it has:
// mount's and unmount's not_here.
const char* mounting_not_here();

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

}  // namespace grp
