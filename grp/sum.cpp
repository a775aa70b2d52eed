// grp sum: a checksum line for each entry, in the format sha256sum -c and
// its kin read.
#include "engine/hashes.h"
#include "engine/operations.h"
#include "grp/command.h"

namespace grp {

namespace {

// Refuses a missing archive or an unknown algorithm name as a usage error, then leaves the hashing
// and printing to engine::sum. The option stores the name as typed in settings::algorithm, and
// that name, not a parsed kind, is what the engine receives.
const option options[] = {
    {'a', "algorithm", "ALGORITHM", nullptr, &settings::algorithm,
     "crc32, md5, sha1 or sha256 (the default)"},
};

status sum(const settings& set, const std::vector<const char*>& operands, const streams& io) {
    // There is no upper limit: what follows the archive is a list of NAMEs that narrow the
    // entries.
    if (operands.empty()) {
        return usage_error(io, sum_verb, "no ARCHIVE");
    }
    // Filled by hash_named but not used afterwards, as here only the lookup's success counts. A
    // null algorithm means the option was not given, and the lookup is skipped so that the default
    // applies.
    platform::hash_kind kind{};
    if (set.algorithm != nullptr && !engine::hash_named(set.algorithm, kind)) {
        return usage_error(io, sum_verb,
                           std::string("no such algorithm: ") + engine::shown_name(set.algorithm) +
                               " (crc32, md5, sha1 or sha256)");
    }
    return engine::sum(set, operands, io.engine);
}

}  // namespace

const verb sum_verb = {
    "sum",
    sum,
    table_of(options),
    "ARCHIVE [NAME...]",
    "Prints one HASH  NAME line for each entry (matching a NAME), in directory\n"
    "order, of two of one name the later, as brindlow writes them: the format\n"
    "sha256sum -c reads in brindlow's folder (md5sum, sha1sum likewise). A name\n"
    "holding a backslash or a newline is escaped as coreutils does, the line\n"
    "starting with a backslash. CRC-32 lines are for checking by eye. On a\n"
    "terminal names are shown escaped as list shows them, for reading.\n",
    nullptr};

}  // namespace grp
