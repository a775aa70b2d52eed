// The C interface of libbrindlow: an archive opened once, its directory and
// its index of names read once (at the open, or for a directory cut short
// when a record is first asked for), its entries read at positions.
// Divisions: the handle and its errors; opening; looking up; reading.
#include "lib/brindlow.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "archive/grp_reader.h"
#include "archive/name_index.h"
#include "archive/transfer_buffer.h"
#include "engine/sink.h"
#include "names/shown_name.h"
#include "platform/console.h"
#include "platform/platform.h"

#ifndef BRINDLOW_VERSION
#error "the build defines BRINDLOW_VERSION"
#endif

// Keeps one open archive behind a handle and answers C callers from it. An open sets the file, its
// status and the two counts, which later calls read without a lock. Calls that need a record go
// through records_read first, which fills the shared directory once, and a lookup by name then has
// names_sorted order the index; data is read from the file at the offsets the directory gives.
// Failures leave their words in the handle through fail, under error_lock, and come back as a
// status; most of the work runs inside guarded, which turns exceptions into one.
struct brindlow_archive {
    std::string path;
    platform::file file;
    // Its size decides how many records are held and is the size brindlow_descriptor reports; it
    // is not taken again later.
    platform::file_status status;  // as opened
    // Signed, as the header stores it, so it can be negative; brindlow_directory_whole compares it
    // with held.
    std::int32_t declared = 0;     // the header's entry count
    std::uint32_t held = 0;        // the records the file holds, as brindlow unpacks
    // Per record 8 bytes here, 12 of the name field, and the index's 21:
    // a million records in about 41 MiB.
    struct data {
        // Kept as the record gives it, with no check against the file's size: data past the end
        // shows only as a short read.
        std::uint32_t offset;
        std::uint32_t size;
    };
    struct records {
        // The three vectors run in parallel: index i in each is record i, so they must be sized
        // and emptied together.
        std::vector<data> entries;
        // All the bytes of the field, those after a NUL included; a name that fills the field has
        // no NUL here.
        std::vector<std::array<unsigned char, archive::name_size>> raw_names;
        archive::name_index names;
    };
    // Read once: at the open, or for a directory cut short at the first
    // call that needs a record, so that an open its caller refuses for the
    // cut allocates nothing for records.
    mutable records directory;
    // Mutable, like the other fields below, because calls on a const handle fill the directory
    // when they need it.
    mutable std::once_flag reading;
    // The index of names is sorted when a name is first looked up: an
    // open, and reads by number, never pay for it.
    mutable std::once_flag sorting;
    // Written inside the call_once on reading and looked at only after it, which orders the two
    // between threads without a lock.
    mutable brindlow_status read_status = BRINDLOW_OK;
    mutable std::string read_failure;  // its words, said again by each call
    mutable std::mutex error_lock;
    // One text for the whole handle: a later failure on any thread replaces it, and a call that
    // succeeds leaves it as it was.
    mutable std::string error;
};

namespace {

// The handle's last failure, in grp's words: "PATH: what".
brindlow_status fail(const brindlow_archive* a, brindlow_status s, const std::string& what) {
    // The mutex is not recursive, so a caller must have let go of error_lock before it comes here.
    std::lock_guard<std::mutex> hold(a->error_lock);
    a->error = names::show_text(a->path.c_str(), platform::c1_bytes_are_controls(),
                                platform::native_paths().separator == '\\') +
               ": " + what;
    // Handed back unchanged, so that a caller can record the words and return in one statement.
    return s;
}

// Sorts a system error code into the few statuses a caller can act on; a code that is none of the
// three kinds asked about becomes BRINDLOW_IO.
brindlow_status from_system(int code) {
    if (platform::no_such_file(code)) {
        return BRINDLOW_NO_SUCH_FILE;
    }
    if (platform::no_room(code)) {
        return BRINDLOW_NO_ROOM;
    }
    return platform::access_denied(code) ? BRINDLOW_ACCESS : BRINDLOW_IO;
}

// What no call lets out: memory the system will not give, and anything
// else thrown, as a status.
template <typename Call>
brindlow_status guarded(const brindlow_archive* a, Call call) {
    // An exception must not cross into C callers. Calls may nest: records_read uses one guard
    // inside another, and the inner one's status is then an ordinary value to the outer.
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return a != nullptr ? fail(a, BRINDLOW_MEMORY, "out of memory: the system gave no more")
                            : BRINDLOW_MEMORY;
    } catch (...) {
        return a != nullptr ? fail(a, BRINDLOW_IO, "an unexpected failure") : BRINDLOW_IO;
    }
}

// As many records as the file holds, as brindlow unpacks.
brindlow_status read_records(const brindlow_archive* a) {
    brindlow_archive::records& r = a->directory;
    // Sized by held, not by the declared count: a header that declares a million records in a file
    // that holds 3 costs room for 3. The loop below then fills by index.
    r.entries.resize(a->held);
    r.raw_names.resize(a->held);
    r.names.names.resize(a->held);
    archive::directory dir{a->file};
    for (std::uint32_t i = 0; i < a->held; ++i) {
        archive::record_fields f{};
        if (archive::read_record_fields(dir, static_cast<std::int32_t>(i), f) <
            archive::layout::record_needed) {
            // Words number records from 1 while the interface numbers them from 0, so i = 0 is
            // told as "record 1".
            return fail(
                a, BRINDLOW_DAMAGED,
                "record " + std::to_string(i + 1) + " is cut short: the directory ends early");
        }
        // The whole field is kept, apart from the text name below, so that brindlow_entry_at and
        // brindlow_records can give the stored bytes back exactly.
        std::memcpy(r.raw_names[i].data(), f.name_field, archive::name_size);
        r.entries[i] = {f.data_offset, f.data_size};
        // The name up to its first NUL, as the reader gives it.
        std::memcpy(r.names.names[i].data(), f.name_field, archive::name_size);
    }
    return BRINDLOW_OK;
}

// The records, read once; a failure to read them is said again by every
// call that needs them.
brindlow_status records_read(const brindlow_archive* a) {
    return guarded(a, [a] {
        // Threads that arrive during the first read wait here for its end. After it the entries
        // and raw names no longer change, so they are read without a lock.
        std::call_once(a->reading, [a] {
            // The inner guard matters: an exception leaving call_once would keep the flag unset
            // and the next call would read again. As a status, the failure is final for this
            // handle.
            a->read_status = guarded(a, [a] { return read_records(a); });
            if (a->read_status != BRINDLOW_OK) {
                // The vectors were sized before the first record was read, so a failure part way
                // leaves blank records among them; this drops them all.
                a->directory = {};
                std::lock_guard<std::mutex> hold(a->error_lock);
                a->read_failure = a->error;
            }
        });
        // The words are put back on each call because another failure may have replaced them
        // since, such as that of brindlow_directory_whole.
        if (a->read_status != BRINDLOW_OK) {
            std::lock_guard<std::mutex> hold(a->error_lock);
            a->error = a->read_failure;
        }
        return a->read_status;
    });
}

// The header and the directory of the file a holds open.
brindlow_status read_opened(brindlow_archive* a) {
    // Used only for its length, which the message for a short header gives.
    const archive::header header = archive::read_header(a->file);
    std::int32_t count = 0;
    if (!archive::read_entry_count(a->file, count)) {
        return fail(a, BRINDLOW_DAMAGED,
                    "header cut short: " + engine::counted(header.length, "byte", "bytes") +
                        ", the entry count needs 32");
    }
    // Both counts are set before any record is read, since read_records sizes and bounds its work
    // by held.
    a->declared = count;
    a->held = archive::records_held(count, a->status.size);
    // A cut directory is read only when a record is asked for.
    return a->held == static_cast<std::uint32_t>(std::max(count, 0)) ? records_read(a)
                                                                     : BRINDLOW_OK;
}

// The index of names, sorted once, when a name is first looked up.
brindlow_status names_sorted(const brindlow_archive* a) {
    // Needs records_read to have succeeded first: the flag is spent on whatever names are there.
    // Should the sort throw, the flag stays unset and the next lookup sorts again.
    return guarded(a, [a] {
        std::call_once(a->sorting, [a] { archive::sort_names(a->directory.names); });
        return BRINDLOW_OK;
    });
}

brindlow_status open_archive(brindlow_archive* a) {
    // The status is filled even when the open fails, and its kind and error choose the message
    // below.
    a->file = platform::open_for_reading(a->path.c_str(), a->status);
    if (!a->file.is_open()) {
        // Windows refuses to open a folder as a file: access denied.
        if (a->status.kind == platform::file_kind::missing &&
            platform::status_of_path(a->path.c_str()).kind == platform::file_kind::folder) {
            // Sets the kind so that the next test catches it: a folder is then told as one on
            // every platform, as BRINDLOW_IO and not as denied access.
            a->status.kind = platform::file_kind::folder;
        }
        if (a->status.kind == platform::file_kind::folder) {
            return fail(a, BRINDLOW_IO, "cannot open: a folder, not an archive");
        }
        if (a->status.kind != platform::file_kind::missing) {
            return fail(a, BRINDLOW_IO,
                        "cannot open: not a regular file (a FIFO, a socket or a device)");
        }
        // Only a kind of missing is left here, where the system's own code has the reason.
        return fail(a, from_system(a->status.error),
                    "cannot open: " + platform::error_text(a->status.error));
    }
    return read_opened(a);
}

// An archive on a file its caller has open, through a handle of its own.
brindlow_status open_descriptor(brindlow_archive* a, std::intptr_t descriptor) {
    // A duplicate, so that closing this handle leaves the caller's descriptor open.
    a->file = platform::duplicate(descriptor);
    if (!a->file.is_open()) {
        // Taken before anything else runs, since a later system call may overwrite the code; both
        // the status and the words come from this one value.
        const int code = platform::last_error();
        return fail(a, from_system(code), "cannot open: " + platform::error_text(code));
    }
    // The file is already open here, so what it is must be asked for separately, and each kind but
    // a regular file is turned away before the header is read.
    a->status = platform::status_of(a->file);
    if (a->status.kind == platform::file_kind::folder) {
        return fail(a, BRINDLOW_IO, "cannot open: a folder, not an archive");
    }
    if (a->status.kind == platform::file_kind::missing) {
        return fail(a, from_system(a->status.error),
                    "cannot open: " + platform::error_text(a->status.error));
    }
    if (a->status.kind != platform::file_kind::regular) {
        return fail(a, BRINDLOW_IO,
                    "cannot open: not a regular file (a FIFO, a socket or a device)");
    }
    return read_opened(a);
}

// Record index's data and names.
struct found_entry {
    std::uint32_t data_offset;
    std::uint32_t data_size;
    const char* name;
    // Points into the handle's directory, not at a copy, so it must not be used after
    // brindlow_close.
    const unsigned char* raw_name;
};

// The shared way in for calls that take a record number: it loads the directory if need be, checks
// the range, and fills out only on success.
brindlow_status entry_at(const brindlow_archive* a, std::uint32_t index, found_entry& out) {
    const brindlow_status s = records_read(a);
    if (s != BRINDLOW_OK) {
        return s;
    }
    const brindlow_archive::records& r = a->directory;
    if (index >= r.entries.size()) {
        // Widened before the 1 is added: index 4294967295 is told as record 4294967296, where 32
        // bits would wrap to 0.
        return fail(a, BRINDLOW_NO_ENTRY,
                    "no record " + std::to_string(std::uint64_t{index} + 1) +
                        ": they are numbered 1 to " + std::to_string(r.entries.size()));
    }
    // The cast keeps the value, as index is below held, which comes from a signed 32-bit count.
    out = {r.entries[index].offset, r.entries[index].size,
           archive::name_of(r.names, static_cast<std::int32_t>(index)), r.raw_names[index].data()};
    return BRINDLOW_OK;
}

}  // namespace

extern "C" {

const char* brindlow_version(void) {
    // A header and a build that disagree on the version stop the compilation, so both strings a
    // program can compare are the same for one build.
    static_assert(std::string_view(BRINDLOW_VERSION) == BRINDLOW_VERSION_STRING,
                  "brindlow.h gives another version than the build");
    return BRINDLOW_VERSION;
}

const char* brindlow_status_text(brindlow_status status) {
    // There is no default, so a compiler can warn of an enumerator left out; a number outside the
    // enum, which C lets through, reaches the last return.
    switch (status) {
        case BRINDLOW_OK:
            return "not an error";
        case BRINDLOW_NO_SUCH_FILE:
            return "no such file or folder";
        case BRINDLOW_ACCESS:
            return "access denied";
        case BRINDLOW_IO:
            return "a read or a write failed";
        case BRINDLOW_DAMAGED:
            return "a damaged archive";
        case BRINDLOW_NO_ENTRY:
            return "no such entry";
        case BRINDLOW_ARGUMENT:
            return "a bad argument";
        case BRINDLOW_MEMORY:
            return "out of memory";
        case BRINDLOW_CHANGED:
            return "changed while it was read";
        case BRINDLOW_LOCKED:
            return "another writer holds the archive";
        case BRINDLOW_REFUSED:
            return "refused";
        case BRINDLOW_FELL_SHORT:
            return "done, but something fell short";
        case BRINDLOW_CANCELLED:
            return "cancelled";
        case BRINDLOW_NO_ROOM:
            return "no room left";
        case BRINDLOW_EXISTS:
            return "an entry has that name already";
    }
    return "an unknown status";
}

brindlow_status brindlow_open(const char* path, brindlow_archive** out) {
    if (out == nullptr) {
        return BRINDLOW_ARGUMENT;
    }
    *out = nullptr;
    // The nothrow form gives null instead of throwing, and *out is already null by then, as the
    // header promises when memory runs out.
    brindlow_archive* a = new (std::nothrow) brindlow_archive;
    if (a == nullptr) {
        return BRINDLOW_MEMORY;
    }
    *out = a;
    // Tested only after *out has the handle, so that the words have a place to be kept.
    if (path == nullptr) {
        return fail(a, BRINDLOW_ARGUMENT, "no path given");
    }
    return guarded(a, [&] {
        // Copied inside the guard because the string may have to allocate, and before the open
        // because fail puts the path in front of its words.
        a->path = path;
        return open_archive(a);
    });
}

brindlow_status brindlow_open_descriptor(intptr_t descriptor, const char* name,
                                         brindlow_archive** out) {
    if (out == nullptr) {
        return BRINDLOW_ARGUMENT;
    }
    *out = nullptr;
    brindlow_archive* a = new (std::nothrow) brindlow_archive;
    if (a == nullptr) {
        return BRINDLOW_MEMORY;
    }
    *out = a;
    return guarded(a, [&] {
        // Used for words alone and never opened: with no name given, a failure reads "archive:
        // cannot open: ...".
        a->path = name != nullptr ? name : "archive";
        return open_descriptor(a, descriptor);
    });
}

void brindlow_close(brindlow_archive* archive) {
    // Deleting null does nothing. No lock is taken, so the caller must see that no other call on
    // the handle is still running.
    delete archive;
}

size_t brindlow_last_error(const brindlow_archive* archive, char* buffer, size_t size) {
    if (archive == nullptr) {
        // With no handle the caller still gets an empty string, so the buffer can be printed in
        // any case.
        if (buffer != nullptr && size != 0) {
            buffer[0] = '\0';
        }
        return 0;
    }
    // Held over the copy and the length, as another thread may be replacing the text. Between two
    // calls it can still change, so a length asked for first may not fit the text copied next.
    std::lock_guard<std::mutex> hold(archive->error_lock);
    if (buffer != nullptr && size != 0) {
        // Words of 20 bytes and a size of 8 give n = 7: seven bytes, a NUL in buffer[7], and 20
        // returned, which tells the caller of the cut. Size 0 is kept out above, since size - 1
        // would wrap.
        const std::size_t n = std::min(size - 1, archive->error.size());
        std::memcpy(buffer, archive->error.data(), n);
        buffer[n] = '\0';
    }
    return archive->error.size();
}

uint32_t brindlow_entry_count(const brindlow_archive* archive) {
    // Settled at the open, so this reads no records, even for a directory cut short.
    return archive == nullptr ? 0 : archive->held;
}

brindlow_status brindlow_directory_whole(const brindlow_archive* archive) {
    if (archive == nullptr) {
        return BRINDLOW_ARGUMENT;
    }
    // The sign is tested first: cast to unsigned, -1 would be 4294967295 and look like a cut
    // directory. Declared 5 and held 3 goes on to name record 4, the first one missing.
    if (archive->declared <= 0 || static_cast<std::uint32_t>(archive->declared) == archive->held) {
        return BRINDLOW_OK;
    }
    return guarded(archive, [&] {
        return fail(archive, BRINDLOW_DAMAGED,
                    "record " + std::to_string(std::uint64_t{archive->held} + 1) +
                        " is cut short: the directory ends early");
    });
}

brindlow_status brindlow_records(const brindlow_archive* archive, uint32_t first, uint32_t count,
                                 uint32_t* offsets, uint32_t* sizes, uint8_t* raw_names) {
    if (archive == nullptr) {
        return BRINDLOW_ARGUMENT;
    }
    if (const brindlow_status s = records_read(archive); s != BRINDLOW_OK) {
        return s;
    }
    const brindlow_archive::records& r = archive->directory;
    // Added in 64 bits: first 4294967295 with count 2 gives 4294967297 and is refused, where 32
    // bits would wrap to 1 and pass. A count of 0 at the very end is allowed. Nothing is written
    // to the arrays before this check.
    if (std::uint64_t{first} + count > r.entries.size()) {
        return guarded(archive, [&] {
            return fail(archive, BRINDLOW_NO_ENTRY,
                        "no records " + std::to_string(std::uint64_t{first} + 1) + " to " +
                            std::to_string(std::uint64_t{first} + count) +
                            ": they are numbered 1 to " + std::to_string(r.entries.size()));
        });
    }
    for (std::uint32_t k = 0; k < count; ++k) {
        // The sum cannot wrap here, since the range was found to lie within the entries.
        const brindlow_archive::data& d = r.entries[first + k];
        if (offsets != nullptr) {
            offsets[k] = d.offset;
        }
        if (sizes != nullptr) {
            sizes[k] = d.size;
        }
        if (raw_names != nullptr) {
            // The names lie end to end with nothing between them: at 12 bytes each, k = 2 starts
            // at byte 24.
            std::memcpy(raw_names + std::size_t{k} * archive::name_size,
                        r.raw_names[first + k].data(), archive::name_size);
        }
    }
    return BRINDLOW_OK;
}

intptr_t brindlow_descriptor(const brindlow_archive* archive, uint64_t* size) {
    // A handle whose open failed may have no file; *size is then left untouched.
    if (archive == nullptr || !archive->file.is_open()) {
        return platform::invalid_handle;
    }
    if (size != nullptr) {
        *size = archive->status.size;
    }
    // Lent, not given: the handle still owns the file and goes on reading through it.
    return archive->file.handle;
}

brindlow_status brindlow_entry_at(const brindlow_archive* archive, uint32_t index,
                                  brindlow_entry* out) {
    if (archive == nullptr || out == nullptr) {
        return BRINDLOW_ARGUMENT;
    }
    found_entry found{};
    if (const brindlow_status s = entry_at(archive, index, found); s != BRINDLOW_OK) {
        return s;
    }
    const found_entry* e = &found;
    out->index = index;
    out->offset = e->data_offset;
    out->size = e->data_size;
    // Clearing all 13 bytes supplies the NUL that the copy leaves out, and no old bytes of the
    // caller's stay behind: a name of 5 bytes is followed by 8 zeros.
    std::memset(out->name, 0, sizeof out->name);
    std::memcpy(out->name, e->name, std::strlen(e->name));
    std::memcpy(out->raw_name, e->raw_name, sizeof out->raw_name);
    return BRINDLOW_OK;
}

brindlow_status brindlow_find(const brindlow_archive* archive, const char* name, uint32_t* index) {
    if (archive == nullptr || name == nullptr || index == nullptr) {
        return BRINDLOW_ARGUMENT;
    }
    if (const brindlow_status s = records_read(archive); s != BRINDLOW_OK) {
        return s;
    }
    // After records_read, never before it: sorting a directory not yet filled would spend the one
    // sort on no names.
    if (const brindlow_status s = names_sorted(archive); s != BRINDLOW_OK) {
        return s;
    }
    const std::int32_t found = archive::last_named(archive->directory.names, name);
    // A negative number stands for no match; *index is left as it was.
    if (found < 0) {
        return fail(archive, BRINDLOW_NO_ENTRY,
                    names::show_text(name, platform::c1_bytes_are_controls(), false) +
                        ": no entry of that name");
    }
    *index = static_cast<std::uint32_t>(found);
    return BRINDLOW_OK;
}

brindlow_status brindlow_read(const brindlow_archive* archive, uint32_t index, uint64_t offset,
                              void* buffer, size_t size, size_t* got) {
    // A null buffer is accepted with size 0, which asks for no bytes.
    if (archive == nullptr || got == nullptr || (buffer == nullptr && size != 0)) {
        return BRINDLOW_ARGUMENT;
    }
    *got = 0;
    found_entry found{};
    if (const brindlow_status s = entry_at(archive, index, found); s != BRINDLOW_OK) {
        return s;
    }
    const found_entry* e = &found;
    // An offset equal to the size passes and reads nothing, so a caller that reads on until *got
    // is 0 ends with BRINDLOW_OK.
    if (offset > e->data_size) {
        return fail(archive, BRINDLOW_ARGUMENT,
                    std::string(e->name) + ": offset " + std::to_string(offset) +
                        " is past the entry's " + engine::counted(e->data_size, "byte", "bytes"));
    }
    auto* out = static_cast<unsigned char*>(buffer);
    // An entry of 100 bytes read from offset 90 with room for 64 wants 10. The subtraction cannot
    // wrap, as offset is at most the size by now.
    std::uint64_t want = std::min<std::uint64_t>(size, e->data_size - offset);
    // Positional reads: one open archive serves many threads at once.
    while (want != 0) {
        // A piece is at most 1 GiB so that its length fits the 32-bit count of read_at: 2.5 GiB
        // goes as 1, 1 and 0.5.
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(want, 1u << 30));
        // The position is summed in 64 bits, since an offset and a size of 32 bits each can
        // together pass 4 GiB.
        const std::uint32_t read = platform::read_at(
            archive->file, std::uint64_t{e->data_offset} + offset + *got, out + *got, n);
        *got += read;
        want -= read;
        // Tested after *got has grown, so the caller learns how many bytes did arrive before the
        // end.
        if (read != n) {
            return fail(archive, BRINDLOW_DAMAGED,
                        std::string(e->name) + ": cut short: the archive ends before its data");
        }
    }
    return BRINDLOW_OK;
}

brindlow_status brindlow_write_to(const brindlow_archive* archive, uint32_t index,
                                  intptr_t descriptor) {
    if (archive == nullptr) {
        return BRINDLOW_ARGUMENT;
    }
    found_entry found{};
    if (const brindlow_status s = entry_at(archive, index, found); s != BRINDLOW_OK) {
        return s;
    }
    const found_entry* e = &found;
    return guarded(archive, [&] {
        // No larger than the entry, so a small one takes a small buffer. An empty entry gives an
        // empty buffer and the loop does not run.
        std::vector<unsigned char> buffer(
            std::min<std::uint32_t>(e->data_size, archive::transfer_buffer_size));
        // The caller's descriptor, borrowed: never closed here.
        platform::file out{descriptor};
        brindlow_status s = BRINDLOW_OK;
        for (std::uint32_t done = 0; done < e->data_size;) {
            // The last piece is what remains: 10 bytes through a buffer of 4 go as 4, 4 and 2.
            const std::uint32_t n = std::min<std::uint32_t>(
                e->data_size - done, static_cast<std::uint32_t>(buffer.size()));
            const std::uint32_t read = platform::read_at(
                archive->file, std::uint64_t{e->data_offset} + done, buffer.data(), n);
            // What was read is written before its length is judged, so a cut archive still hands
            // over the bytes it has. If the write fails too, that failure is the one told.
            if (platform::write(out, buffer.data(), read) != read) {
                s = fail(archive, from_system(platform::last_error()),
                         std::string(e->name) + ": cannot be written: " +
                             platform::error_text(platform::last_error()));
                break;
            }
            if (read != n) {
                s = fail(archive, BRINDLOW_DAMAGED,
                         std::string(e->name) + ": cut short: the archive ends before its data");
                break;
            }
            done += n;
        }
        // The breaks above lead here rather than returning, so that out gives up the descriptor
        // before it goes out of scope.
        out.handle = platform::invalid_handle;
        return s;
    });
}

}  // extern "C"
