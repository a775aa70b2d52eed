// The calls of libbrindlow that take paths: test, extract, create and edit,
// each the engine's operation with a sink that hands the caller grp's words
// line by line, with the records they word as values, and its progress.
// Divisions: the words and what they come to; test, extract and create;
// edits.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "engine/inputs.h"
#include "engine/operations.h"
#include "engine/pending_edit.h"
#include "engine/record_words.h"
#include "lib/brindlow.h"
#include "platform/platform.h"
#include "platform/replace.h"

namespace {

// What one call hands its caller: results cut into lines, records each a
// line of their own with their values, each diagnostic kept for the status
// and passed on, and the progress.
struct words {
    // May be null: pass() then drops the message, but put_diagnostic has already noted its kind,
    // so the returned status is the same with or without a listener.
    brindlow_message_fn on_message = nullptr;
    brindlow_progress_fn on_progress = nullptr;
    void* context = nullptr;
    // Shared by the sink's result and data callbacks. put_results takes whole lines off its front
    // and flush_results sends the rest, so an entry point flushes after its operation, or a last
    // line without a newline would be lost.
    std::string pending;                 // results not yet ended by a newline
    std::vector<engine::problem> kinds;  // one a diagnostic, for the status

    // The message is a copy, and its text and record pointers lead into memory of the sender that
    // may end once the callback returns, so a listener copies what it wants to keep.
    void pass(brindlow_message m) const {
        if (on_message != nullptr) {
            on_message(context, &m);
        }
    }
};

// Undoes the conversion made in sink_for, which puts the address of a words into the sink's
// context. engine::words_of, called further down, is a different function that turns a record into
// text.
words& words_of(void* context) {
    return *static_cast<words*>(context);
}

// A line of a kind, with the record it words, if any.
brindlow_message line(brindlow_line_kind kind, const std::string& text,
                      brindlow_record_kind record = BRINDLOW_RECORD_NONE) {
    // Zero-initialised, so the error code and the record pointers are 0 and null until a caller
    // sets the one its record kind announces.
    brindlow_message m{};
    m.kind = kind;
    m.problem = BRINDLOW_OK;
    // Borrowed, not copied: the string must live until pass() has returned. put_results may give a
    // temporary because line() and pass() stand in one full expression; functions that fill in
    // more of the message first keep their text in a named string.
    m.text = text.c_str();
    m.size = text.size();
    m.record = record;
    return m;
}

// Takes text cut at any point and passes on whole lines without their newline. With "ab" pending
// and "c\nde\nf" arriving, pending is "abc\nde\nf": newlines at 3 and 6 give "abc" and "de", from
// ends at 7 and "f" waits for the next call.
bool put_results(void* context, std::string_view text) {
    words& w = words_of(context);
    w.pending += text;
    std::size_t from = 0;
    for (std::size_t end; (end = w.pending.find('\n', from)) != std::string::npos; from = end + 1) {
        w.pass(line(BRINDLOW_LINE_RESULT, w.pending.substr(from, end - from)));
    }
    w.pending.erase(0, from);
    return true;
}

// Sends what follows the last newline as a line of its own. Empty text sends nothing, so output
// that ended in a newline gives no blank line and a second flush does nothing.
bool flush_results(void* context) {
    words& w = words_of(context);
    if (!w.pending.empty()) {
        w.pass(line(BRINDLOW_LINE_RESULT, w.pending));
        w.pending.clear();
    }
    return true;
}

// The status a diagnostic's kind stands for.
brindlow_status status_of_problem(engine::problem kind) {
    switch (kind) {
        case engine::problem::other:
            return BRINDLOW_OK;
        case engine::problem::no_such_file:
            return BRINDLOW_NO_SUCH_FILE;
        case engine::problem::access:
            return BRINDLOW_ACCESS;
        case engine::problem::io:
            return BRINDLOW_IO;
        case engine::problem::no_room:
            return BRINDLOW_NO_ROOM;
        case engine::problem::memory:
            return BRINDLOW_MEMORY;
        case engine::problem::damaged:
            return BRINDLOW_DAMAGED;
        case engine::problem::changed:
            return BRINDLOW_CHANGED;
        case engine::problem::locked:
            return BRINDLOW_LOCKED;
        // Two engine kinds share one status: a diagnostic of kind argument reaches the listener as
        // REFUSED even where the entry point itself returns BRINDLOW_ARGUMENT, as for an empty
        // folder name in brindlow_extract.
        case engine::problem::refused:
        case engine::problem::argument:
            return BRINDLOW_REFUSED;
        case engine::problem::cancelled:
            return BRINDLOW_CANCELLED;
    }
    return BRINDLOW_IO;
}

void put_diagnostic(void* context, const std::string& message, engine::problem kind, int error) {
    words& w = words_of(context);
    // Noted before the listener hears of it, in order of arrival, since status_of searches the
    // list from the front. Pending result text is not flushed here, so a diagnostic in the middle
    // of a line is heard before that line.
    w.kinds.push_back(kind);
    brindlow_message m = line(BRINDLOW_LINE_DIAGNOSTIC, message);
    m.problem = status_of_problem(kind);
    m.error = error;
    w.pass(m);
}

void put_written(void* context, const engine::written_entry& written) {
    const std::string path = std::string(written.folder) + written.entry->name;
    brindlow_entry entry{};
    entry.index = static_cast<std::uint32_t>(written.record);
    entry.offset = written.entry->data_offset;
    entry.size = written.entry->data_size;
    // Copies no terminator: entry{} has zeroed the array, so the NUL is there as long as the name
    // is shorter than entry.name.
    std::memcpy(entry.name, written.entry->name, std::strlen(written.entry->name));
    if (written.name_field != nullptr) {
        std::memcpy(entry.raw_name, written.name_field, sizeof entry.raw_name);
    } else {
        std::memcpy(entry.raw_name, entry.name, sizeof entry.raw_name);
    }
    brindlow_message m = line(BRINDLOW_LINE_WRITTEN, path, BRINDLOW_RECORD_WRITTEN);
    m.entry = &entry;
    words_of(context).pass(m);
}

void put_difference(void* context, const engine::folder_difference& d) {
    const brindlow_difference difference{d.letter, d.name};
    const std::string text = engine::words_of(d);
    brindlow_message m = line(BRINDLOW_LINE_RESULT, text, BRINDLOW_RECORD_DIFFERENCE);
    m.difference = &difference;
    words_of(context).pass(m);
}

void put_problem(void* context, const engine::test_problem& p) {
    // The kind is cast, not mapped, which works only while both enums give a finding the same
    // number. The two names are borrowed pointers, and a listener has to expect null in them.
    const brindlow_test_problem problem{static_cast<brindlow_test_kind>(p.what),
                                        p.first,
                                        p.last,
                                        p.name,
                                        p.other,
                                        p.other_name,
                                        p.entry_count};
    const std::string text = engine::words_of(p);
    brindlow_message m = line(BRINDLOW_LINE_RESULT, text, BRINDLOW_RECORD_TEST_PROBLEM);
    m.test_problem = &problem;
    words_of(context).pass(m);
}

void put_tested(void* context, const engine::test_summary& s) {
    const brindlow_test_summary summary{s.entries, s.bytes, s.problems};
    const std::string text = engine::words_of(s);
    brindlow_message m = line(BRINDLOW_LINE_RESULT, text, BRINDLOW_RECORD_TEST_SUMMARY);
    m.test_summary = &summary;
    words_of(context).pass(m);
}

// Every plan, told or not: the caller asked for the edit.
void put_plan(void* context, const engine::edit_summary& s) {
    // Filled by position: two counts swapped would still compile, so this order has to follow the
    // struct's own.
    const brindlow_edit_summary summary{s.replaced, s.added, s.removed,
                                        s.renamed,  s.size,  s.zeroed};
    const std::string text = engine::words_of(s);
    brindlow_message m = line(BRINDLOW_LINE_RESULT, text, BRINDLOW_RECORD_EDIT_SUMMARY);
    m.edit_summary = &summary;
    words_of(context).pass(m);
}

bool put_progress(void* context, const engine::progress_point& at) {
    const words& w = words_of(context);
    // Answers whether to go on. Points that are not about bytes are not reported, and a null
    // callback is not called because the tests run left to right. A callback's 0 means go on: a
    // return of 1 makes this false, and the operation stops.
    return at.event != engine::progress_event::bytes || w.on_progress == nullptr ||
           w.on_progress(w.context, at.done, at.total) == 0;
}

// Guards put_problem's cast: if this finding's number shifts in one of the two enums alone, the
// build stops here instead of a listener getting wrong kinds.
static_assert(static_cast<int>(engine::finding::short_name_of) == BRINDLOW_TEST_SHORT_NAME,
              "brindlow_test_kind numbers the findings as the engine does");

words words_for(brindlow_message_fn on_message, brindlow_progress_fn on_progress, void* context) {
    // pending and kinds start empty, so a one-shot call's status rests on its own diagnostics; an
    // edit keeps one words for its whole life and clears kinds itself.
    words w;
    w.on_message = on_message;
    w.on_progress = on_progress;
    w.context = context;
    return w;
}

engine::sink sink_for(words& w) {
    // The sink keeps the address of w, which must stay put and outlive the operation: it is a
    // local of the entry point, or part of a heap-allocated edit. result and data share
    // put_results, so text from both is cut into lines in order of arrival.
    return {.context = &w,
            .result = put_results,
            .diagnostic = put_diagnostic,
            .data = put_results,
            .flush = flush_results,
            .progress = put_progress,
            .written = put_written,
            .difference = put_difference,
            .problem_found = put_problem,
            .tested = put_tested,
            .edit_planned = put_plan};
}

// Whether a diagnostic's kind decides the status of a call that failed:
// not a note, nor a failure of I/O, which a status of its own says better
// (fell short, or I/O when nothing decides).
bool decides(engine::problem kind) {
    return kind != engine::problem::other && kind != engine::problem::io;
}

// What a failed operation comes to: cancelled when the caller stopped it,
// else the first diagnostic of a kind that decides.
brindlow_status status_of(engine::status s, const words& w) {
    if (s == engine::status::ok) {
        return BRINDLOW_OK;
    }
    // Looked for anywhere in the list, ahead of the search by order: damaged followed by cancelled
    // gives CANCELLED.
    if (std::find(w.kinds.begin(), w.kinds.end(), engine::problem::cancelled) != w.kinds.end()) {
        return BRINDLOW_CANCELLED;
    }
    // With other, io, no_room, damaged in the list, the first two are passed over and NO_ROOM is
    // returned.
    for (const engine::problem kind : w.kinds) {
        if (decides(kind)) {
            return status_of_problem(kind);
        }
    }
    return s == engine::status::fell_short ? BRINDLOW_FELL_SHORT : BRINDLOW_IO;
}

// A writing call's temporary file has the one name of the process that a
// signal handler would read: the writers of all threads take turns. And
// the library leaves the program's signal handlers as they are.
std::mutex writing;

// No C++ exception leaves the library: memory that ran out, or anything
// else thrown, is said and made a status.
template <typename Call>
brindlow_status guarded(words& w, Call call) {
    try {
        // Held for the whole call, callbacks included, and not recursive, so a callback must not
        // enter another guarded function on its own thread. Reading calls such as brindlow_test
        // take their turn too. Taken inside the try, it is released before a handler below runs.
        std::lock_guard<std::mutex> one_writer(writing);
        platform::leave_signal_handlers_alone();
        return call();
    } catch (const std::bad_alloc&) {
        // The status is returned directly and not worked out by status_of, so a diagnostic heard
        // before the throw does not outrank it.
        put_diagnostic(&w, "out of memory: the system gave no more", engine::problem::memory, 0);
        return BRINDLOW_MEMORY;
    } catch (...) {
        put_diagnostic(&w, "an unexpected failure", engine::problem::io, 0);
        return BRINDLOW_IO;
    }
}

// Whether an array of count strings is there, and each of them.
bool all_given(const char* const* strings, std::size_t count) {
    if (count == 0) {
        return true;
    }
    // The array itself is tested before find reads it; find comes back with the end exactly when
    // no element is null.
    return strings != nullptr && std::find(strings, strings + count, nullptr) == strings + count;
}

}  // namespace

extern "C" {

brindlow_status brindlow_test(const char* path, brindlow_message_fn on_message,
                              brindlow_progress_fn on_progress, void* context) {
    if (path == nullptr) {
        return BRINDLOW_ARGUMENT;
    }
    words w = words_for(on_message, on_progress, context);
    return guarded(w, [&] {
        const engine::sink io = sink_for(w);
        const engine::status s = engine::test({}, {path}, io);
        flush_results(&w);
        // Problems found are results, not a failure to test.
        return s == engine::status::fell_short && w.kinds.empty() ? BRINDLOW_FELL_SHORT
                                                                  : status_of(s, w);
    });
}

brindlow_status brindlow_extract(const char* path, const char* folder, const char* const* patterns,
                                 std::size_t count, std::uint32_t flags,
                                 brindlow_message_fn on_message, brindlow_progress_fn on_progress,
                                 void* context) {
    if (path == nullptr || !all_given(patterns, count)) {
        return BRINDLOW_ARGUMENT;
    }
    words w = words_for(on_message, on_progress, context);
    return guarded(w, [&] {
        // Checked inside guarded, with w at hand for the diagnostic. A null folder is let through
        // and leaves the choice to the engine.
        if (folder != nullptr && *folder == '\0') {
            // As grp extract -C "" is refused: no folder, not the default.
            put_diagnostic(&w, "an empty path names no folder", engine::problem::argument, 0);
            return BRINDLOW_ARGUMENT;
        }
        engine::settings set;
        set.folder = folder;
        set.keep = (flags & BRINDLOW_KEEP_OLD_FILES) != 0;
        engine::operands_list operands{path};
        operands.insert(operands.end(), patterns, patterns + count);
        const engine::status s = engine::extract(set, operands, sink_for(w));
        flush_results(&w);
        return status_of(s, w);
    });
}

brindlow_status brindlow_create(const char* dest, const char* const* files, std::size_t count,
                                brindlow_message_fn on_message, brindlow_progress_fn on_progress,
                                void* context) {
    if (dest == nullptr || !all_given(files, count)) {
        return BRINDLOW_ARGUMENT;
    }
    words w = words_for(on_message, on_progress, context);
    return guarded(w, [&] {
        if (count == 0) {
            put_diagnostic(&w, "no file to put in the archive", engine::problem::argument, 0);
            return BRINDLOW_ARGUMENT;
        }
        engine::operands_list operands{dest};
        operands.insert(operands.end(), files, files + count);
        const engine::status s = engine::create({}, operands, sink_for(w));
        flush_results(&w);
        return status_of(s, w);
    });
}

brindlow_status brindlow_create_items(const char* dest, const brindlow_item* items,
                                      std::size_t count, brindlow_message_fn on_message,
                                      brindlow_progress_fn on_progress, void* context) {
    if (dest == nullptr || (items == nullptr && count != 0)) {
        return BRINDLOW_ARGUMENT;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const brindlow_item& item = items[i];
        // A path is enough by itself. Without one the item needs a name, and data unless its size
        // is 0: an item named EMPTY with null data passes at size 0 and fails at size 1. The whole
        // list is checked before anything is opened or written.
        if (item.path == nullptr &&
            (item.name == nullptr || (item.data == nullptr && item.size != 0))) {
            return BRINDLOW_ARGUMENT;
        }
    }
    words w = words_for(on_message, on_progress, context);
    return guarded(w, [&] {
        if (count == 0) {
            put_diagnostic(&w, "no file to put in the archive", engine::problem::argument, 0);
            return BRINDLOW_ARGUMENT;
        }
        const engine::sink io = sink_for(w);
        std::vector<const char*> paths;
        std::vector<engine::input> inputs;
        // Turned false by a bad item while the loop goes on, so that one call reports what is
        // wrong with each of them.
        bool whole = true;
        const std::vector<platform::file_status> avoid{platform::status_of_path(dest)};
        for (std::size_t i = 0; i < count; ++i) {
            const brindlow_item& item = items[i];
            if (item.path != nullptr) {
                // A file, under its own name or the item's; a folder, not
                // named, its files, as create takes a folder.
                std::vector<engine::input> from;
                const std::vector<const char*> path{item.path};
                if (engine::gather_inputs(path, avoid, io, from, true, false, item.name)) {
                    for (engine::input& in : from) {
                        // paths does not yet hold this item's path, so its size is the index it is
                        // about to get. For a memory item, a file and a folder of two files, the
                        // file's input gets 0 and both of the folder's get 1.
                        in.path_index = static_cast<std::uint32_t>(paths.size());
                        inputs.push_back(in);
                    }
                } else {
                    whole = false;
                }
                paths.push_back(item.path);
                continue;
            }
            if (const char* fault = engine::new_name_fault(item.name)) {
                engine::say(io, engine::problem::refused, "%s: %s",
                            engine::shown_name(item.name).c_str(), fault);
                whole = false;
            } else if (item.size > 0xFFFFFFFFu) {
                engine::say(io, engine::problem::refused,
                            "%s: refused: more than 4 GiB - 1 bytes of data",
                            engine::shown_name(item.name).c_str());
                whole = false;
            } else {
                // The cast loses nothing, since larger sizes went to the branch above; without
                // that test 0x100000000 would become 0.
                inputs.push_back(engine::input_from_memory(item.name, item.data,
                                                           static_cast<std::uint32_t>(item.size)));
            }
        }
        // names_apart is asked only when the items themselves were in order. Neither failure comes
        // with an engine status, so cannot_run is given and the diagnostics decide: the names
        // C.TXT and c.txt come to REFUSED.
        if (!whole || !engine::names_apart(paths, inputs, io)) {
            return status_of(engine::status::cannot_run, w);
        }
        const engine::status s = engine::create_from(dest, paths, inputs, false, io);
        flush_results(&w);
        return status_of(s, w);
    });
}

brindlow_status brindlow_folder_status(const char* path, const char* folder,
                                       brindlow_message_fn on_message, void* context) {
    if (path == nullptr) {
        return BRINDLOW_ARGUMENT;
    }
    words w = words_for(on_message, nullptr, context);
    return guarded(w, [&] {
        engine::operands_list operands{path};
        if (folder != nullptr) {
            operands.push_back(folder);
        }
        const engine::status s = engine::show_status({}, operands, sink_for(w));
        flush_results(&w);
        return s == engine::status::fell_short && w.kinds.empty() ? BRINDLOW_FELL_SHORT
                                                                  : status_of(s, w);
    });
}

brindlow_status brindlow_sync(const char* path, const char* folder, const char* output,
                              std::uint32_t flags, brindlow_message_fn on_message, void* context) {
    if (path == nullptr) {
        return BRINDLOW_ARGUMENT;
    }
    words w = words_for(on_message, nullptr, context);
    return guarded(w, [&] {
        engine::settings set;
        set.output = output;
        set.delete_missing = (flags & BRINDLOW_DELETE_MISSING) != 0;
        engine::operands_list operands{path};
        if (folder != nullptr) {
            operands.push_back(folder);
        }
        const engine::status s = engine::sync(set, operands, sink_for(w));
        flush_results(&w);
        return status_of(s, w);
    });
}

}  // extern "C"

// An edit: the archive held (in place) or read (to an output), and the
// changes asked for so far, each checked when asked.
struct brindlow_edit {
    // Kept across the edit's calls: the sinks made for it point here, so the object must not move,
    // and it stays where it was allocated until brindlow_edit_end. Declared before pending, it is
    // destroyed after it.
    words w;
    engine::pending_edit pending;
};

namespace {

brindlow_status outcome(engine::asked a, brindlow_edit& e) {
    switch (a) {
        case engine::asked::done:
            return BRINDLOW_OK;
        case engine::asked::no_entry:
            return BRINDLOW_NO_ENTRY;
        case engine::asked::taken:
            return BRINDLOW_EXISTS;
        case engine::asked::refused:
            return BRINDLOW_REFUSED;
        case engine::asked::failed:
            break;
    }
    // A failure brings no reason of its own, so the diagnostics of this call are searched: a file
    // that is not there comes to NO_SUCH_FILE, and with no deciding kind the result is IO.
    return status_of(engine::status::cannot_run, e.w);
}

template <typename Change>
brindlow_status change(brindlow_edit* e, Change c) {
    // usable is false once an edit is over, as after its commit; a further change is then answered
    // with ARGUMENT and no message.
    if (e == nullptr || !e->pending.usable) {
        return BRINDLOW_ARGUMENT;
    }
    return guarded(e->w, [&] {
        // A call's status is of its own words, not of an earlier call's.
        e->w.kinds.clear();
        return outcome(c(e->pending, sink_for(e->w)), *e);
    });
}

}  // namespace

extern "C" {

brindlow_status brindlow_edit_begin(const char* path, const char* output,
                                    brindlow_message_fn on_message,
                                    brindlow_progress_fn on_progress, void* context,
                                    brindlow_edit** out) {
    if (out == nullptr) {
        return BRINDLOW_ARGUMENT;
    }
    *out = nullptr;
    if (path == nullptr) {
        return BRINDLOW_ARGUMENT;
    }
    // Stands outside guarded, hence the nothrow form: an exception here would leave through the C
    // interface.
    auto* e = new (std::nothrow) brindlow_edit;
    if (e == nullptr) {
        return BRINDLOW_MEMORY;
    }
    *out = e;
    // *out is set before the engine is tried, so a begin that fails, say with LOCKED, still hands
    // over an edit that has to be ended.
    e->w = words_for(on_message, on_progress, context);
    return guarded(e->w, [&] {
        return status_of(engine::begin_edit(e->pending, path, output, sink_for(e->w)), e->w);
    });
}

brindlow_status brindlow_edit_remove(brindlow_edit* edit, const char* name) {
    return name == nullptr ? BRINDLOW_ARGUMENT
                           : change(edit, [&](engine::pending_edit& p, const engine::sink& io) {
                                 return engine::remove_entries(p, name, io);
                             });
}

brindlow_status brindlow_edit_rename(brindlow_edit* edit, const char* old_name,
                                     const char* new_name) {
    if (old_name == nullptr || new_name == nullptr) {
        return BRINDLOW_ARGUMENT;
    }
    return change(edit, [&](engine::pending_edit& p, const engine::sink& io) {
        return engine::rename_entry(p, old_name, new_name, io);
    });
}

brindlow_status brindlow_edit_update_as(brindlow_edit* edit, const char* name, const char* path) {
    return path == nullptr ? BRINDLOW_ARGUMENT
                           : change(edit, [&](engine::pending_edit& p, const engine::sink& io) {
                                 // A path with null data makes the file the source;
                                 // brindlow_edit_update_data does the reverse. A null name, as
                                 // brindlow_edit_update passes, means the file's own name.
                                 return engine::update_entry(p, name, path, nullptr, 0, io);
                             });
}

brindlow_status brindlow_edit_add_as(brindlow_edit* edit, const char* name, const char* path) {
    return path == nullptr ? BRINDLOW_ARGUMENT
                           : change(edit, [&](engine::pending_edit& p, const engine::sink& io) {
                                 return engine::add_entry(p, name, path, nullptr, 0, io);
                             });
}

brindlow_status brindlow_edit_update(brindlow_edit* edit, const char* path) {
    return brindlow_edit_update_as(edit, nullptr, path);
}

brindlow_status brindlow_edit_add(brindlow_edit* edit, const char* path) {
    return brindlow_edit_add_as(edit, nullptr, path);
}

brindlow_status brindlow_edit_update_data(brindlow_edit* edit, const char* name, const void* data,
                                          size_t size) {
    if (name == nullptr || (data == nullptr && size != 0)) {
        return BRINDLOW_ARGUMENT;
    }
    return change(edit, [&](engine::pending_edit& p, const engine::sink& io) {
        return engine::update_entry(p, name, nullptr, data, size, io);
    });
}

brindlow_status brindlow_edit_add_data(brindlow_edit* edit, const char* name, const void* data,
                                       size_t size) {
    if (name == nullptr || (data == nullptr && size != 0)) {
        return BRINDLOW_ARGUMENT;
    }
    return change(edit, [&](engine::pending_edit& p, const engine::sink& io) {
        return engine::add_entry(p, name, nullptr, data, size, io);
    });
}

brindlow_status brindlow_edit_commit(brindlow_edit* edit) {
    if (edit == nullptr || !edit->pending.usable) {
        return BRINDLOW_ARGUMENT;
    }
    // Not through change(), because commit_edit answers with an engine::status and not an
    // engine::asked. kinds is cleared all the same, or an earlier refused change would decide the
    // commit's status.
    return guarded(edit->w, [&] {
        edit->w.kinds.clear();
        return status_of(engine::commit_edit(edit->pending, sink_for(edit->w)), edit->w);
    });
}

// Null is accepted, as by delete. Without a commit before it the changes asked for are dropped and
// nothing is written.
void brindlow_edit_end(brindlow_edit* edit) {
    delete edit;  // its file closed, and with it the writer's lock
}

}  // extern "C"
