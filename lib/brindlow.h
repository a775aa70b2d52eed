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
 * do what grp's verbs of the same names do, to the byte; they hand their
 * words (grp's, line by line) to the caller's brindlow_line_fn. They may be
 * called from several threads at once: they take turns. No signal handler
 * of the library's is ever installed.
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
    BRINDLOW_FELL_SHORT = 11   /* done, but something named on the way fell short */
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

/* The words of a path-based call, one line at a time, without its newline:
 * what grp prints on standard output (BRINDLOW_LINE_RESULT), a message grp
 * prints on standard error after "grp: " (BRINDLOW_LINE_DIAGNOSTIC), or the
 * path of a file written (BRINDLOW_LINE_WRITTEN). on_line may be null. */
enum { BRINDLOW_LINE_RESULT = 0, BRINDLOW_LINE_DIAGNOSTIC = 1, BRINDLOW_LINE_WRITTEN = 2 };
typedef void (*brindlow_line_fn)(void* context, int kind, const char* text, size_t size);

/* grp test PATH: a result line for each problem, then the summary line.
 * BRINDLOW_OK when all is well, BRINDLOW_FELL_SHORT when problems were
 * found. */
BRINDLOW_API brindlow_status brindlow_test(const char* path, brindlow_line_fn on_line,
                                           void* context);

/* Flags of brindlow_extract. */
#define BRINDLOW_KEEP_OLD_FILES 1u /* grp extract -k */

/* grp extract [-C folder] [-k] PATH [NAME...]: the entries matching the
 * count patterns (all with none) into folder, null for brindlow's folder
 * for the archive (an empty folder is BRINDLOW_ARGUMENT, as grp refuses
 * -C ""). Each file written is a BRINDLOW_LINE_WRITTEN line. */
BRINDLOW_API brindlow_status brindlow_extract(const char* path, const char* folder,
                                              const char* const* patterns, size_t count,
                                              uint32_t flags, brindlow_line_fn on_line,
                                              void* context);

/* grp create DEST FILE...: the count files, in order, under their own
 * names. */
BRINDLOW_API brindlow_status brindlow_create(const char* dest, const char* const* files,
                                             size_t count, brindlow_line_fn on_line, void* context);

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
                                                   size_t count, brindlow_line_fn on_line,
                                                   void* context);

/* grp status PATH [FOLDER]: a result line "M NAME", "A NAME" or "D NAME"
 * for each difference between the entries brindlow writes here and the
 * regular files of folder (null: the folder brindlow unpacks the archive
 * into). BRINDLOW_OK when they hold the same, BRINDLOW_FELL_SHORT when
 * they differ. */
BRINDLOW_API brindlow_status brindlow_folder_status(const char* path, const char* folder,
                                                    brindlow_line_fn on_line, void* context);

/* Flags of brindlow_sync. */
#define BRINDLOW_DELETE_MISSING 1u /* grp sync --delete */

/* grp sync [--delete] [-o output] PATH [FOLDER]: the archive made to hold
 * the folder, written once (to output, or in place when it is null), and
 * not at all when nothing differs. */
BRINDLOW_API brindlow_status brindlow_sync(const char* path, const char* folder, const char* output,
                                           uint32_t flags, brindlow_line_fn on_line, void* context);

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
 * to brindlow_edit_end, even when the begin fails. */
BRINDLOW_API brindlow_status brindlow_edit_begin(const char* path, const char* output,
                                                 brindlow_line_fn on_line, void* context,
                                                 brindlow_edit** out);
/* Every entry the pattern matches (grp rm's patterns: * and ?, ASCII
 * letters in either case) is removed. BRINDLOW_NO_ENTRY when none. */
BRINDLOW_API brindlow_status brindlow_edit_remove(brindlow_edit* edit, const char* pattern);
/* The entry old_name stands for (the last of exactly that name, else the
 * last of it ignoring ASCII case) is named new_name: BRINDLOW_NO_ENTRY
 * when there is none, BRINDLOW_REFUSED for a name an archive cannot hold
 * or one another entry has, ignoring case. */
BRINDLOW_API brindlow_status brindlow_edit_rename(brindlow_edit* edit, const char* old_name,
                                                  const char* new_name);
/* The file at path replaces the data of the entry of its own name
 * (BRINDLOW_NO_ENTRY when there is none), or goes in under it after the
 * last (BRINDLOW_REFUSED when an entry has the name, ignoring case). The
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
 * all when no change remains); the edit is then over. work_folder is no
 * longer used (nothing is written between the changes) and may be null. */
BRINDLOW_API brindlow_status brindlow_edit_commit(brindlow_edit* edit, const char* work_folder);

/* Releases the lock and the handle; an edit not committed writes nothing. */
BRINDLOW_API void brindlow_edit_end(brindlow_edit* edit);

#ifdef __cplusplus
}
#endif

#endif
