/* libbrindlow: Quillmere GRP archives from C, and from anything that calls C.
 *
 * An archive is opened once; its entries are then found by number or by
 * name (grp's rule: the last record of exactly that name, else the last one
 * of that name ignoring ASCII case) and read at positions, into the
 * caller's buffer or onto a file descriptor, never copied whole.
 *
 * Every function returns a brindlow_status (or a count, where it says so);
 * the words of a handle's last failure come from brindlow_last_error. No
 * function prints, exits, raises a signal or lets an exception out.
 *
 * Threads: every call that takes a const handle (the reads among them) may
 * be made from several threads at once on one open archive; brindlow_close
 * may not be made while another call on the same handle runs. Distinct
 * handles are independent.
 *
 * The calls that test, extract, create and edit archives take paths and
 * do what grp's verbs of the same names do, to the byte; they hand what
 * they find, line by line in grp's words with the values each line words,
 * to the caller's brindlow_message_fn, and the long ones say how far they
 * are to a brindlow_progress_fn, which may stop them. They may be called
 * from several threads at once: they take turns. No signal handler of the
 * library's is ever installed.
 *
 * See brindlow(3). */
#ifndef BRINDLOW_H
#define BRINDLOW_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && defined(BRINDLOW_BUILDING_LIBRARY)
#define BRINDLOW_API __declspec(dllexport)
#elif defined(_WIN32)
#define BRINDLOW_API __declspec(dllimport)
#elif defined(BRINDLOW_BUILDING_LIBRARY)
#define BRINDLOW_API __attribute__((visibility("default")))
#else
#define BRINDLOW_API
#endif

/* What a call came to. Values never change meaning; new ones may be added. */
typedef enum brindlow_status {
    BRINDLOW_OK = 0,
    BRINDLOW_NO_SUCH_FILE = 1, /* the path leads nowhere */
    BRINDLOW_ACCESS = 2,       /* the system refused access */
    BRINDLOW_IO = 3,           /* a read failed, or the file is no regular file */
    BRINDLOW_DAMAGED = 4,      /* too short to be an archive, or cut short where read */
    BRINDLOW_NO_ENTRY = 5,     /* no entry of that number or name */
    BRINDLOW_ARGUMENT = 6,     /* a null pointer, or an offset past the entry */
    BRINDLOW_MEMORY = 7,       /* the system gave no more memory */
    BRINDLOW_CHANGED = 8,      /* the archive changed while it was read */
    BRINDLOW_LOCKED = 9,       /* another writer holds the archive */
    BRINDLOW_REFUSED = 10,     /* a name it cannot hold, a clash, a name not in it */
    BRINDLOW_FELL_SHORT = 11,  /* done, but something named on the way fell short */
    BRINDLOW_CANCELLED = 12,   /* stopped by the caller's brindlow_progress_fn */
    BRINDLOW_NO_ROOM = 13,     /* the disk, a quota or a file size limit is full */
    BRINDLOW_EXISTS = 14       /* an entry has that name already (an edit's add, rename) */
} brindlow_status;

/* One record of the directory, as stored. */
typedef struct brindlow_entry {
    uint32_t index;       /* its number, from 0 */
    uint32_t offset;      /* where its data starts in the archive */
    uint32_t size;        /* how many bytes of data it has */
    char name[13];        /* the stored name up to its first NUL, NUL-ended */
    uint8_t raw_name[12]; /* the 12 stored bytes of the name field */
} brindlow_entry;

typedef struct brindlow_archive brindlow_archive;

/* The version of this header, the library's and the programs': as text,
 * and as a number (major * 1000000 + minor * 1000 + patch) to compare. A
 * program may check brindlow_version() against the string at run time. */
#define BRINDLOW_VERSION_STRING "0.2.0"
#define BRINDLOW_VERSION_NUMBER 2000

/* "0.2.0": the version of the library, the same as the programs'. */
BRINDLOW_API const char* brindlow_version(void);

/* Words for a status, as sqlite3_errstr gives them: "another writer holds
 * the archive". Never null, for any value; the same text always. */
BRINDLOW_API const char* brindlow_status_text(brindlow_status status);

/* Opens the archive at path (bytes as the system takes them: UTF-8 on
 * Linux, the ANSI code page on Windows) and reads its directory (one cut
 * short, see brindlow_directory_whole, when a record is first asked for:
 * nothing is allocated for its records before then). *out gets
 * a handle even when the open fails, unless memory runs out (then null):
 * its last error says why, and it must be closed. */
BRINDLOW_API brindlow_status brindlow_open(const char* path, brindlow_archive** out);

/* Opens the archive on a file the caller has open for reading (a
 * descriptor; on Windows a HANDLE, cast), as brindlow_open opens a path:
 * the handle reads through a duplicate of its own, and the caller's stays
 * the caller's to close. name stands for the archive in the words of its
 * failures (null: "archive"). */
BRINDLOW_API brindlow_status brindlow_open_descriptor(intptr_t descriptor, const char* name,
                                                      brindlow_archive** out);

/* Closes the archive and frees the handle; null is let be. */
BRINDLOW_API void brindlow_close(brindlow_archive* archive);

/* Copies the words of the handle's last failure (empty when none) into
 * buffer, cut to size - 1 bytes and NUL-ended as snprintf does; returns
 * their whole length. Safe from several threads. */
BRINDLOW_API size_t brindlow_last_error(const brindlow_archive* archive, char* buffer, size_t size);

/* The records the archive holds: its entry count, or fewer where the file
 * ends first (brindlow unpacks as many); 0 for a negative count. */
BRINDLOW_API uint32_t brindlow_entry_count(const brindlow_archive* archive);

/* BRINDLOW_DAMAGED, its words the handle's last error, when the directory
 * is cut short: the entry count declares more records than the file holds
 * (grp list then ends with status 2; the records held can still be read).
 * BRINDLOW_OK otherwise. */
BRINDLOW_API brindlow_status brindlow_directory_whole(const brindlow_archive* archive);

/* Record index, as stored. */
BRINDLOW_API brindlow_status brindlow_entry_at(const brindlow_archive* archive, uint32_t index,
                                               brindlow_entry* out);

/* The record a name stands for: the last of exactly that name, else the
 * last of it ignoring ASCII case. BRINDLOW_NO_ENTRY when none. */
BRINDLOW_API brindlow_status brindlow_find(const brindlow_archive* archive, const char* name,
                                           uint32_t* index);

/* count records from first at once, into the caller's arrays of count:
 * offsets[k] and sizes[k] of record first + k's data, and its 12 stored
 * name bytes at raw_names + 12 * k; any of them may be null.
 * BRINDLOW_NO_ENTRY when they run past the records held. */
BRINDLOW_API brindlow_status brindlow_records(const brindlow_archive* archive, uint32_t first,
                                              uint32_t count, uint32_t* offsets, uint32_t* sizes,
                                              uint8_t* raw_names);

/* The archive's own open file (a descriptor; on Windows a HANDLE, cast),
 * for reads at positions of the caller's own, and in *size (when not null)
 * the file's size when it was opened. It stays open until brindlow_close
 * and is never to be closed, moved or written through. -1 when none. */
BRINDLOW_API intptr_t brindlow_descriptor(const brindlow_archive* archive, uint64_t* size);

/* Reads up to size bytes of entry index's data from offset within it into
 * buffer; *got gets how many (fewer only at the entry's end). An archive
 * that ends before the entry's data does is BRINDLOW_DAMAGED, *got then
 * the bytes it holds. */
BRINDLOW_API brindlow_status brindlow_read(const brindlow_archive* archive, uint32_t index,
                                           uint64_t offset, void* buffer, size_t size, size_t* got);

/* Writes entry index's data whole onto an open file descriptor (on Windows
 * a HANDLE, cast), through one buffer of the library's. */
BRINDLOW_API brindlow_status brindlow_write_to(const brindlow_archive* archive, uint32_t index,
                                               intptr_t descriptor);

/* What a path-based call hands back: a line of its results
 * (BRINDLOW_LINE_RESULT: what grp prints on standard output), a diagnostic
 * (BRINDLOW_LINE_DIAGNOSTIC: a message grp prints on standard error after
 * "grp: "), or a file written (BRINDLOW_LINE_WRITTEN: its path). */
typedef enum brindlow_line_kind {
    BRINDLOW_LINE_RESULT = 0,
    BRINDLOW_LINE_DIAGNOSTIC = 1,
    BRINDLOW_LINE_WRITTEN = 2
} brindlow_line_kind;

/* The value a line words, where it words one. */
typedef enum brindlow_record_kind {
    BRINDLOW_RECORD_NONE = 0,         /* words alone */
    BRINDLOW_RECORD_WRITTEN = 1,      /* a file extract wrote: entry */
    BRINDLOW_RECORD_DIFFERENCE = 2,   /* a line of grp status: difference */
    BRINDLOW_RECORD_TEST_PROBLEM = 3, /* a problem grp test reports: test_problem */
    BRINDLOW_RECORD_TEST_SUMMARY = 4, /* grp test's last line: test_summary */
    BRINDLOW_RECORD_EDIT_SUMMARY = 5  /* an edit's plan, before it is written: edit_summary */
} brindlow_record_kind;

/* A difference between an archive and its folder, in git's letters. */
typedef struct brindlow_difference {
    char letter;      /* 'M' both hold the name, the data differ; 'A' a file no entry has;
                         'D' an entry no file has; 'T' what no archive takes (a link, a FIFO,
                         a device) at the name */
    const char* name; /* the entry's name, or the file's, as stored: not escaped */
} brindlow_difference;

/* What grp test finds. */
typedef enum brindlow_test_kind {
    BRINDLOW_TEST_NEGATIVE_COUNT = 0,             /* the entry count is negative */
    BRINDLOW_TEST_RECORD_CUT_SHORT = 1,           /* the directory ends in the record */
    BRINDLOW_TEST_DATA_PAST_END = 2,              /* the data ends past the archive's end */
    BRINDLOW_TEST_NAME_REFUSED = 3,               /* a name no platform takes */
    BRINDLOW_TEST_NAME_REFUSED_ON_WINDOWS = 4,    /* a device name, or ':' */
    BRINDLOW_TEST_NAME_WINDOWS_CANNOT_CREATE = 5, /* < > " | ? * or a control byte */
    BRINDLOW_TEST_NAME_CHANGED_ON_WINDOWS = 6,    /* a trailing dot or blank */
    BRINDLOW_TEST_REPLACES = 7,                   /* the name of an earlier record */
    BRINDLOW_TEST_SAME_FILE_ON_WINDOWS = 8,       /* the file of an earlier record there */
    BRINDLOW_TEST_SHORT_NAME = 9                  /* maybe a long name's short name there */
} brindlow_test_kind;

/* One problem of the records first to last (numbered from 0, as
 * brindlow_entry numbers them: a run of one name), or of the archive as a
 * whole (first and last -1). */
typedef struct brindlow_test_problem {
    brindlow_test_kind kind;
    int32_t first;
    int32_t last;
    const char* name;       /* the records' name, as stored; null for the archive */
    int32_t other;          /* the record it meets, or -1: for a run that
                               replaces, each replaces the one before it */
    const char* other_name; /* that record's name, where it is another; else null */
    int32_t entry_count;    /* BRINDLOW_TEST_NEGATIVE_COUNT: the count */
} brindlow_test_problem;

typedef struct brindlow_test_summary {
    uint64_t entries;  /* the records read */
    uint64_t bytes;    /* of data, as they declare it */
    uint64_t problems; /* a run counts each of its records */
} brindlow_test_summary;

/* The plan of an edit, worked out before the archive is written: the call's
 * status says whether it was. */
typedef struct brindlow_edit_summary {
    uint64_t replaced;
    uint64_t added;
    uint64_t removed;
    uint64_t renamed;
    uint64_t size;   /* the new archive's bytes */
    uint64_t zeroed; /* bytes no entry uses any more, left as zeros (grp compact) */
} brindlow_edit_summary;

/* One line, with what it tells as values. It and all it points to are
 * the library's, valid during the call of the brindlow_message_fn alone. */
typedef struct brindlow_message {
    brindlow_line_kind kind;
    /* A diagnostic's kind, as the status it comes to (BRINDLOW_OK for a
     * note that tells of no failure: a folder passed over); BRINDLOW_OK for
     * the other kinds. */
    brindlow_status problem;
    int error;        /* the system's error code behind a diagnostic (errno; on
                         Windows GetLastError's), 0 when none */
    const char* text; /* the line, without newline, NUL-ended: grp's words, names
                         escaped as grp escapes them; a written file's path */
    size_t size;      /* its bytes, the NUL not counted */
    brindlow_record_kind record;
    /* Set as record says, each null otherwise. */
    const brindlow_entry* entry;
    const brindlow_difference* difference;
    const brindlow_test_problem* test_problem;
    const brindlow_test_summary* test_summary;
    const brindlow_edit_summary* edit_summary;
} brindlow_message;

/* Takes each message of a call; may be null. It may not call the
 * path-based calls itself. */
typedef void (*brindlow_message_fn)(void* context, const brindlow_message* message);

/* How far a long call is: done bytes of total (the data of the entries
 * extract takes, the directory test reads, the archive create or a commit
 * writes), about once a MiB, never less than before, and total at the end.
 * A non-zero return stops the call, which returns BRINDLOW_CANCELLED: an
 * archive being written is left as it was, with no temporary file beside
 * it; extract stops before its next entry, and the files it wrote stay,
 * each whole and each handed as written. May be null; it may not call the
 * path-based calls itself. */
typedef int (*brindlow_progress_fn)(void* context, uint64_t done, uint64_t total);

/* grp test PATH: a BRINDLOW_RECORD_TEST_PROBLEM line for each problem, then
 * the summary line (BRINDLOW_RECORD_TEST_SUMMARY). BRINDLOW_OK when all is
 * well, BRINDLOW_FELL_SHORT when problems were found. */
BRINDLOW_API brindlow_status brindlow_test(const char* path, brindlow_message_fn on_message,
                                           brindlow_progress_fn on_progress, void* context);

/* Flags of brindlow_extract. */
#define BRINDLOW_KEEP_OLD_FILES 1u /* grp extract -k */

/* grp extract [-C folder] [-k] PATH [NAME...]: the entries matching the
 * count patterns (all with none) into folder, null for brindlow's folder
 * for the archive (an empty folder is BRINDLOW_ARGUMENT, as grp refuses
 * -C ""). Each file written is a BRINDLOW_LINE_WRITTEN line, with the
 * entry it holds (BRINDLOW_RECORD_WRITTEN). */
BRINDLOW_API brindlow_status brindlow_extract(const char* path, const char* folder,
                                              const char* const* patterns, size_t count,
                                              uint32_t flags, brindlow_message_fn on_message,
                                              brindlow_progress_fn on_progress, void* context);

/* grp create DEST FILE...: the count files, in order, under their own
 * names. */
BRINDLOW_API brindlow_status brindlow_create(const char* dest, const char* const* files,
                                             size_t count, brindlow_message_fn on_message,
                                             brindlow_progress_fn on_progress, void* context);

/* An entry of a new archive: the file at path (under its own name, or
 * under name when that is given), or, when path is null, the size bytes
 * at data under name. A folder at path with no name gives its regular
 * files, as brindlow_create takes a folder. */
typedef struct brindlow_item {
    const char* name;
    const char* path;
    const void* data;
    size_t size;
} brindlow_item;

/* grp create of the count items, in order: entries from files and from
 * the caller's memory alike, checked as grp create checks its files. */
BRINDLOW_API brindlow_status brindlow_create_items(const char* dest, const brindlow_item* items,
                                                   size_t count, brindlow_message_fn on_message,
                                                   brindlow_progress_fn on_progress, void* context);

/* grp status PATH [FOLDER]: a result line "M NAME", "A NAME", "D NAME" or
 * "T NAME" (BRINDLOW_RECORD_DIFFERENCE) for each difference between the
 * entries brindlow writes here and the files of folder (null: the folder
 * brindlow unpacks the archive into). BRINDLOW_OK when they hold the same,
 * BRINDLOW_FELL_SHORT when they differ. */
BRINDLOW_API brindlow_status brindlow_folder_status(const char* path, const char* folder,
                                                    brindlow_message_fn on_message, void* context);

/* Flags of brindlow_sync. */
#define BRINDLOW_DELETE_MISSING 1u /* grp sync --delete */

/* grp sync [--delete] [-o output] PATH [FOLDER]: the archive made to hold
 * the folder, written once (to output, or in place when it is null), and
 * not at all when nothing differs. */
BRINDLOW_API brindlow_status brindlow_sync(const char* path, const char* folder, const char* output,
                                           uint32_t flags, brindlow_message_fn on_message,
                                           void* context);

/* An edit of an archive, written once when committed: in place (output
 * null: the writer's lock is taken at the begin and held to the end) or to
 * output. Each change is checked when it is asked, against the archive as
 * the changes before it leave it, and takes effect in the order asked: an
 * entry added and then removed is gone, one removed and then added is a
 * new entry at the end, a second update of an entry replaces the first.
 * A change refused changes nothing and leaves the edit usable. The bytes
 * written are those of grp rm, mv, update and add of the changes that
 * remain, run in turn; nothing is written between. */
typedef struct brindlow_edit brindlow_edit;

/* *out gets a handle (null only when memory runs out) that must be passed
 * to brindlow_edit_end, even when the begin fails. on_message and
 * on_progress serve every call on the edit, the commit's among them. */
BRINDLOW_API brindlow_status brindlow_edit_begin(const char* path, const char* output,
                                                 brindlow_message_fn on_message,
                                                 brindlow_progress_fn on_progress, void* context,
                                                 brindlow_edit** out);
/* Every entry the pattern matches (grp rm's patterns: * and ?, ASCII
 * letters in either case) is removed. BRINDLOW_NO_ENTRY when none. */
BRINDLOW_API brindlow_status brindlow_edit_remove(brindlow_edit* edit, const char* pattern);
/* The entry old_name stands for (the last of exactly that name, else the
 * last of it ignoring ASCII case) is named new_name: BRINDLOW_NO_ENTRY
 * when there is none, BRINDLOW_EXISTS for one another entry has, ignoring
 * case, BRINDLOW_REFUSED for a name an archive cannot hold. */
BRINDLOW_API brindlow_status brindlow_edit_rename(brindlow_edit* edit, const char* old_name,
                                                  const char* new_name);
/* The file at path replaces the data of the entry of its own name
 * (BRINDLOW_NO_ENTRY when there is none), or goes in under it after the
 * last (BRINDLOW_EXISTS when an entry has the name, ignoring case). The
 * file is read at the commit, and must be as it was when asked. */
BRINDLOW_API brindlow_status brindlow_edit_update(brindlow_edit* edit, const char* path);
BRINDLOW_API brindlow_status brindlow_edit_add(brindlow_edit* edit, const char* path);
/* The same under the entry name given, as grp update --as and add --as. */
BRINDLOW_API brindlow_status brindlow_edit_update_as(brindlow_edit* edit, const char* name,
                                                     const char* path);
BRINDLOW_API brindlow_status brindlow_edit_add_as(brindlow_edit* edit, const char* name,
                                                  const char* path);
/* The same with the size bytes at data, under name: the caller keeps them
 * unchanged until the commit returns. */
BRINDLOW_API brindlow_status brindlow_edit_update_data(brindlow_edit* edit, const char* name,
                                                       const void* data, size_t size);
BRINDLOW_API brindlow_status brindlow_edit_add_data(brindlow_edit* edit, const char* name,
                                                    const void* data, size_t size);

/* Writes the edit as one new archive, put in place once, whole (nothing at
 * all when no change remains, or when the edit's brindlow_progress_fn
 * stops it); the edit is then over. Its plan is a
 * BRINDLOW_RECORD_EDIT_SUMMARY line. */
BRINDLOW_API brindlow_status brindlow_edit_commit(brindlow_edit* edit);

/* Releases the lock and the handle; an edit not committed writes nothing. */
BRINDLOW_API void brindlow_edit_end(brindlow_edit* edit);

#ifdef __cplusplus
}
#endif

#endif
