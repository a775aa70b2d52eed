// grp mount: the archive as a read-only folder any program can open.
#include "mount/mount.h"
#include "grp/command.h"

namespace grp_command {

namespace {

const option options[] = {
    {'f', "foreground", nullptr, &settings::foreground, nullptr,
     "serve in the foreground until unmounted (Ctrl+C unmounts)"},
    {'o', "options", "OPTION,...", nullptr, &settings::mount_options, "more mount options"},
};

status mount_archive(const settings& set, const std::vector<const char*>& operands,
                     const streams& io) {
    if (operands.size() != 2) {
        return usage_error(io, mount_verb,
                           operands.size() < 2 ? "ARCHIVE and FOLDER are needed"
                                               : "one ARCHIVE and one FOLDER only");
    }
    mount::request r{operands[0], operands[1], set.foreground, set.mount_options};
    return mount::serve(r, io.engine);
}

}  // namespace

const verb mount_verb = {
    "mount",
    mount_archive,
    table_of(options),
    "ARCHIVE FOLDER",
    "Mounts ARCHIVE at FOLDER, read only: FOLDER holds exactly the files\n"
    "brindlow would write for it here, each read at its position in the\n"
    "archive. Returns once FOLDER is mounted, the daemon serving in the\n"
    "background; fusermount3 -u FOLDER ends it, and a killed daemon leaves no\n"
    "dead folder (auto_unmount). A change written into the archive's file\n"
    "meanwhile makes every later open fail with EIO.\n",
    "Status 2, with nothing mounted, for an archive that cannot be read, a\n"
    "FOLDER that is not a folder, or no FUSE on this system.\n"};

}  // namespace grp_command
