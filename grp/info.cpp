// grp info: what each entry's bytes show it to be.
#include "engine/operations.h"
#include "grp/command.h"

namespace grp {

namespace {

// Passes the info command to the engine: the handler refuses an empty operand list as a usage
// error and otherwise returns the status engine::info gives, and the verb below ties it to its
// name and help.
status info(const settings& set, const std::vector<const char*>& operands, const streams& io) {
    if (operands.empty()) {
        return usage_error(io, info_verb, "no ARCHIVE");
    }
    return engine::info(set, operands, io.engine);
}

}  // namespace

// The empty braces stand for the option table, since info has no options of its own.
const verb info_verb = {
    "info",
    info,
    {},
    "ARCHIVE [NAME...]",
    "Says for each entry (matching a NAME), of two of one name the later, what\n"
    "its bytes show it to be: a RIFF WAVE sound with its bits, channels, rate\n"
    "and length; a Creative Voice sound; a Standard MIDI file; plain text; else\n"
    "unknown. A header that claims more data than the entry holds is said (a\n"
    "WAV cut short: common tools report the length its header claims).\n",
    "Status 1 when a NAME matches nothing or the archive ends before an entry's\n"
    "data does.\n"};

}  // namespace grp
