/*
 * Compares from the first dot on; a name without one passes before any comparison.
 */
#include "brindlow/sound_filter.h"

#include <cstring>

#include "names/entry_name.h"

namespace brindlow {

bool passes_sound_filter(const char* name) {
    const char* dot = std::strchr(name, '.');
    return dot == nullptr || names::equals_ignoring_ascii_case(dot, ".WAV");
}

}  // namespace brindlow
