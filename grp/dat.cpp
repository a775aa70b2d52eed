// grp dat: a Logiqx XML DAT of archives, one game for each, one rom for
// each entry, with its size, CRC-32, MD5 and SHA-1.
#include <cstring>

#include "engine/operations.h"
#include "grp/command.h"

namespace grp {

namespace {

const option options[] = {
    {'o', "output", "FILE", nullptr, &settings::output,
     "write FILE, whole or not at all, instead of standard output"},
};

status dat(const settings& set, const std::vector<const char*>& operands, const streams& io) {
    if (operands.empty()) {
        return usage_error(io, dat_verb, "no ARCHIVE");
    }
    if (set.output != nullptr && std::strcmp(set.output, "-") == 0) {
        return usage_error(io, dat_verb, "a DAT file must be a file: name one, or leave -o out");
    }
    return engine::dat(set, operands, io.engine);
}

}  // namespace

const verb dat_verb = {
    "dat",
    dat,
    table_of(options),
    "ARCHIVE...",
    "Writes a Logiqx XML DAT, as ROM and game-file managers read them: a header,\n"
    "one game for each ARCHIVE, named after it without its extension, and one\n"
    "rom for each entry (of two of one name the later) with its size, CRC-32,\n"
    "MD5 and SHA-1. Names are escaped for XML; bytes outside ASCII are written\n"
    "as character references of their Latin-1 value, read back the same way.\n",
    nullptr};

}  // namespace grp
