// grp verify: archives checked against the games of a Logiqx DAT, one line
// each.
#include "engine/operations.h"
#include "grp/command.h"

namespace grp {

namespace {

// Makes sure that a DAT and at least one archive were named, then leaves the checking to
// engine::verify. The DAT travels in settings::dat and the archives as operands, so the operands
// hold nothing but archives.
const option options[] = {
    {'\0', "dat", "FILE", nullptr, &settings::dat, "the DAT to check against", nullptr, true},
    {'v', "verbose", nullptr, &settings::verbose, nullptr,
     "a line for every rom and entry, the ones that match too"},
};

status verify(const settings& set, const std::vector<const char*>& operands, const streams& io) {
    // Tested before the operands, so a bare "grp verify" is told of the missing --dat and not of
    // the missing ARCHIVE.
    if (set.dat == nullptr) {
        return usage_error(io, verify_verb, "no --dat FILE");
    }
    if (operands.empty()) {
        return usage_error(io, verify_verb, "no ARCHIVE");
    }
    // The engine gets the archives together, and its one status answers for them all.
    return engine::verify(set, operands, io.engine);
}

}  // namespace

const verb verify_verb = {
    "verify",
    verify,
    table_of(options),
    "ARCHIVE...",
    "Checks each ARCHIVE against the game of its name in a Logiqx XML DAT (as\n"
    "grp dat writes them, or ROM managers exchange them: roms with only some\n"
    "hashes, a DOCTYPE, a clrmamepro header, comments): one line each, OK or\n"
    "how many roms are missing, extra or wrong; a line for each wrong rom.\n"
    "Status 0 when every archive matches, 1 when not, 2 trouble.\n",
    nullptr};

}  // namespace grp
