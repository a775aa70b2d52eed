#include "tool/progress.h"

namespace tool {

void progress_start(progress& p) {
    p.last_print = p.clock();
}

void progress_report(progress&, std::int32_t, std::int32_t, const char*) {}

}  // namespace tool
