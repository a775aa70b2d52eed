// Decisions taken on an entry's stored name.
#pragma once

namespace tool {

// True unless the name has an extension (from its first '.') other than
// .WAV in any case: MUSIC.WAV and README pass, A.B.WAV and X.WAVE do not.
bool passes_sound_filter(const char* name);

// False for a name holding '/' or '\', on every platform: such a name would
// reach outside the output folder (../x, ..\x, /abs) or into a sub-folder.
bool is_plain_file_name(const char* name);

// Compares two strings ignoring the case of ASCII letters only, whatever the
// locale says.
bool equals_ignoring_ascii_case(const char* a, const char* b);

}  // namespace tool
