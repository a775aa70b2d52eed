#include "mount/mount.h"

namespace mount {

engine::status serve(const request&, const engine::sink& io) {
    engine::say(io, "cannot mount: no FUSE on this system");
    return engine::status::cannot_run;
}

}  // namespace mount
