// The new archive (or DAT) a writing verb makes: written through the one
// buffer beside its destination, unseen, and put in its place in one step,
// never half-written, never over another writer's change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/transfer_buffer.h"
#include "engine/inputs.h"
#include "engine/operations.h"
#include "platform/platform.h"
#include "platform/replace.h"

namespace engine {

// A new archive being written through the transfer buffer, beside its
// destination; whatever way a verb ends, it is never left half-written and
// a file not put in place goes with the temporary file's owner.
struct archive_output {
    const char* dest;  // as given, for messages
    const sink& io;
    // The file replaced: dest, or for an archive updated in place the file
    // behind a link at its name.
    std::string place = dest;
    // An archive updated in place: its mode, owner and group are the new
    // file's, and it must be unchanged, and still at its name, when the new
    // one takes its place. Null for a new file.
    opened_archive* in_place_of = nullptr;
    archive::buffer_owner buffer{nullptr, platform::release_aligned};
    // A new file's destination (create, -o) as begin_output found it: the
    // regular file there held open and locked against other writers until
    // it is replaced, and what stood at the name, looked at again before it
    // is: a file that another process put there meanwhile is never lost.
    platform::file held = {};
    platform::file_status seen = {};
    platform::temporary_file temp = {};
    std::uint32_t fill = 0;      // bytes of the buffer waiting to be written
    std::uint64_t at = 0;        // where they go in the new file
    bool output_failed = false;  // reported already
    // The bytes written so far, of the new file's size where the verb set
    // it, for the sink's progress hook, which may stop the run.
    byte_progress progress = {};
    std::uint64_t written = 0;
};

// Makes out replace the archive being edited in place: the file behind a
// link at its name. False, said, when a link there cannot be followed.
bool replace_in_place(archive_output& out, opened_archive& archive);

// Refuses a destination that is not a regular file (a device, a FIFO, a
// socket, a folder, or a link to one), or one that cannot be looked at;
// locks a regular file standing at a new file's destination; then takes
// the buffer (unless the caller gave it one) and makes the temporary file;
// false, reported, when any of it fails.
bool begin_output(archive_output& out);
// Writes what the buffer holds at out.at; false, reported, when it cannot,
// or when the caller asks through its progress hook to stop.
bool drain(archive_output& out);
// Appends bytes, through the buffer.
bool put(archive_output& out, const void* bytes, std::uint32_t size);
// Appends size bytes of a file from offset, through the buffer; false when
// the file holds fewer, or more when must_end_there (an input that changed).
bool put_from(archive_output& out, const platform::file& from, std::uint64_t offset,
              std::uint32_t size, bool must_end_there);
// Writes what the buffer holds, flushes the file to the disk, checks that
// the archive it replaces is as it was read, gives it its mode and puts it
// in place of dest. ok; fell_short when it is in place but its folder could
// not be flushed; cannot_run, reported, when the destination is unchanged.
status finish_output(archive_output& out);

// Appends an open input's data, whole and unchanged, or says why not; with
// verbose, prints its name on standard output.
bool copy_input(archive_output& out, const platform::file& f, const input& in,
                const std::string& path, bool verbose);

// Opens an input and copies it. path is room for its path.
bool put_input(archive_output& out, const std::vector<const char*>& paths, const input& in,
               std::string& path, bool verbose);

}  // namespace engine
