// grp mount: the archive as a read-only folder any program can open.
#include "mount/mount.h"
#include "grp/command.h"
#include "platform/console.h"

namespace grp {

namespace {

// The exclude row names its fields because goes_with stands after several that keep their
// defaults. Its "write" is the long name of the row above, so the parser refuses --exclude without
// --write.
const option options[] = {
    {'f', "foreground", nullptr, &settings::foreground, nullptr,
     "serve in the foreground until unmounted (Ctrl+C unmounts)"},
    {'o', "options", "OPTION,...", nullptr, &settings::mount_options,
     "more mount options; overlay=DIR keeps --write's changes in DIR"},
    {'\0', "write", nullptr, &settings::write_mount, nullptr,
     "keep what is changed through FOLDER, and write it into ARCHIVE at unmount"},
    {.long_name = "exclude",
     .value_name = "PATTERN",
     .help = "keep the new files whose names match PATTERN in the overlay, unwritten, as a "
             "line of .grpignore does (again for more)",
     .values = &settings::excludes,
     .goes_with = "write"},
};

// Only the number of operands is checked here. What they lead to, and the text of -o, go on to
// mount::serve as they were given, and its status becomes the verb's.
status mount_archive(const settings& set, const std::vector<const char*>& operands,
                     const streams& io) {
    if (operands.size() != 2) {
        return usage_error(io, mount_verb,
                           operands.size() < 2 ? "ARCHIVE and FOLDER are needed"
                                               : "one ARCHIVE and one FOLDER only");
    }
    // Filled by position: operands[0] is ARCHIVE and operands[1] is FOLDER, which holds only
    // because the count was checked above.
    mount::request r{operands[0],       operands[1],     set.foreground,
                     set.mount_options, set.write_mount, set.excludes};
    return mount::serve(r, io.engine);
}

}  // namespace

// Null means that mounting works here, and any other result is the reason it does not. The verb's
// row holds the function itself, so the platform is asked when it is called and not while the
// tables are set up.
const char* mounting_not_here() {
    return platform::user_mounts() ? nullptr
                                   : "mounting an archive as a folder is for Linux; on Windows, "
                                     "unpack it with brindlow and write the folder back with "
                                     "grp sync";
}

// mount_archive names this row in its usage errors although it stands further down, so the row has
// to keep the name it is declared under.
const verb mount_verb = {
    "mount",
    mount_archive,
    table_of(options),
    "ARCHIVE FOLDER",
    "Mounts ARCHIVE at FOLDER: FOLDER holds exactly the files brindlow would\n"
    "write for it here, each read at its position in the archive. Returns once\n"
    "FOLDER is mounted, the daemon serving in the background; grp unmount\n"
    "FOLDER (or fusermount3 -u) ends it, and a killed daemon leaves no dead\n"
    "folder (auto_unmount). Read only, unless --write: then what is written,\n"
    "created, removed or renamed is kept in an overlay folder (by default a\n"
    "hidden one beside the archive) and written into ARCHIVE at unmount, as\n"
    "grp sync --delete would write the folder; a failed write keeps the overlay\n"
    "for the next mount. A change written into the archive's file meanwhile\n"
    "makes every later open of its files fail with EIO.\n",
    "Status 2, with nothing mounted, for an archive that cannot be read, a\n"
    "FOLDER that is not a folder, or no FUSE on this system; with --write, also\n"
    "for a damaged archive, one another mount writes, an overlay in use or not\n"
    "this user's own, and an archive or overlay inside FOLDER.\n",
    mounting_not_here};

}  // namespace grp
