// The sound filter of -sndonly.
#pragma once

namespace brindlow {

// True unless the name has an extension (from its first '.') other than
// .WAV in any case: MUSIC.WAV and README pass, A.B.WAV and X.WAVE do not.
bool passes_sound_filter(const char* name);

}  // namespace brindlow
