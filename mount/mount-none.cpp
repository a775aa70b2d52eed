/*
 * Answers both calls with a refusal said through io and the status cannot_run.
 */
#include "mount/mount.h"

namespace mount {

engine::status serve(const request&, const engine::sink& io) {
    engine::say(io, engine::problem::refused, "cannot mount: no FUSE on this system");
    return engine::status::cannot_run;
}

// The path goes unread, so a null or missing folder gets the same answer.
engine::status unmount_folder(const char*, const engine::sink& io) {
    engine::say(io, engine::problem::refused, "cannot unmount: no FUSE on this system");
    return engine::status::cannot_run;
}

}  // namespace mount
