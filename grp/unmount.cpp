// grp unmount: a mounted archive's folder unmounted, and for a --write
// mount the archive written, with that write's status.
#include "grp/command.h"
#include "mount/mount.h"

namespace grp {

namespace {

status unmount(const settings&, const std::vector<const char*>& operands, const streams& io) {
    if (operands.size() != 1) {
        return usage_error(io, unmount_verb, operands.empty() ? "no FOLDER" : "one FOLDER only");
    }
    return mount::unmount_folder(operands[0], io.engine);
}

}  // namespace

const verb unmount_verb = {
    "unmount",
    unmount,
    {},
    "FOLDER",
    "Unmounts a folder grp mount serves and, for a --write mount, waits for the\n"
    "archive to be written, saying so.\n",
    "Status 0 written (or nothing changed, or read only), 1 written but not\n"
    "flushed, 2 not written and the overlay kept.\n",
    mounting_not_here};

}  // namespace grp
