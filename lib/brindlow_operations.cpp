// The calls of libbrindlow that take paths: test, extract, create and edit,
// each the engine's operation with a sink that hands grp's words to the
// caller line by line. Divisions: the words and what they come to; test,
// extract and create; edits.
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
#include "lib/brindlow.h"
#include "platform/platform.h"
#include "platform/replace.h"

namespace {

// The words of one call: results cut into lines, each diagnostic kept for
// the status and passed on.
struct words {
    brindlow_line_fn on_line = nullptr;
    void* context = nullptr;
    std::string pending;                 // results not yet ended by a newline
    std::vector<engine::problem> kinds;  // one a diagnostic, for the status

    void pass(int kind, const char* text, std::size_t size) const {
        if (on_line != nullptr) {
            on_line(context, kind, text, size);
        }
    }
};

bool put_results(void* context, std::string_view text) {
    auto& w = *static_cast<words*>(context);
    w.pending += text;
    std::size_t from = 0;
    for (std::size_t end; (end = w.pending.find('\n', from)) != std::string::npos; from = end + 1) {
        w.pass(BRINDLOW_LINE_RESULT, w.pending.data() + from, end - from);
    }
    w.pending.erase(0, from);
    return true;
}

bool flush_results(void* context) {
    auto& w = *static_cast<words*>(context);
    if (!w.pending.empty()) {
        w.pass(BRINDLOW_LINE_RESULT, w.pending.data(), w.pending.size());
        w.pending.clear();
    }
    return true;
}

void put_diagnostic(void* context, const std::string& message, engine::problem kind, int) {
    auto& w = *static_cast<words*>(context);
    w.kinds.push_back(kind);
    w.pass(BRINDLOW_LINE_DIAGNOSTIC, message.data(), message.size());
}

void put_written(void* context, const std::string& folder, const char* name) {
    const std::string path = folder + name;
    static_cast<words*>(context)->pass(BRINDLOW_LINE_WRITTEN, path.data(), path.size());
}

words words_for(brindlow_line_fn on_line, void* context) {
    words w;
    w.on_line = on_line;
    w.context = context;
    return w;
}

engine::sink sink_for(words& w) {
    return {&w,      put_results, put_diagnostic, put_results, flush_results,
            nullptr, nullptr,     false,          put_written};
}

// The status a diagnostic's kind comes to, or BRINDLOW_OK for a kind that
// decides nothing by itself (the system's failures of I/O and room, words
// beside the result).
brindlow_status status_of_kind(engine::problem kind) {
    switch (kind) {
        case engine::problem::locked:
            return BRINDLOW_LOCKED;
        case engine::problem::changed:
            return BRINDLOW_CHANGED;
        case engine::problem::no_such_file:
            return BRINDLOW_NO_SUCH_FILE;
        case engine::problem::access:
            return BRINDLOW_ACCESS;
        case engine::problem::damaged:
            return BRINDLOW_DAMAGED;
        case engine::problem::refused:
        case engine::problem::argument:
            return BRINDLOW_REFUSED;
        case engine::problem::memory:
            return BRINDLOW_MEMORY;
        case engine::problem::io:
        case engine::problem::no_room:
        case engine::problem::other:
            break;
    }
    return BRINDLOW_OK;
}

// What a failed operation comes to: the first diagnostic of a kind that
// decides.
brindlow_status status_of(engine::status s, const words& w) {
    if (s == engine::status::ok) {
        return BRINDLOW_OK;
    }
    for (const engine::problem kind : w.kinds) {
        if (const brindlow_status decided = status_of_kind(kind); decided != BRINDLOW_OK) {
            return decided;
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
        std::lock_guard<std::mutex> one_writer(writing);
        platform::leave_signal_handlers_alone();
        return call();
    } catch (const std::bad_alloc&) {
        put_diagnostic(&w, "out of memory: the system gave no more", engine::problem::memory, 0);
        return BRINDLOW_MEMORY;
    } catch (...) {
        put_diagnostic(&w, "an unexpected failure", engine::problem::other, 0);
        return BRINDLOW_IO;
    }
}

// Whether an array of count strings is there, and each of them.
bool all_given(const char* const* strings, std::size_t count) {
    if (count == 0) {
        return true;
    }
    return strings != nullptr && std::find(strings, strings + count, nullptr) == strings + count;
}

}  // namespace

extern "C" {

brindlow_status brindlow_test(const char* path, brindlow_line_fn on_line, void* context) {
    if (path == nullptr) {
        return BRINDLOW_ARGUMENT;
    }
    words w = words_for(on_line, context);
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
                                 std::size_t count, std::uint32_t flags, brindlow_line_fn on_line,
                                 void* context) {
    if (path == nullptr || !all_given(patterns, count)) {
        return BRINDLOW_ARGUMENT;
    }
    words w = words_for(on_line, context);
    return guarded(w, [&] {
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
                                brindlow_line_fn on_line, void* context) {
    if (dest == nullptr || !all_given(files, count)) {
        return BRINDLOW_ARGUMENT;
    }
    words w = words_for(on_line, context);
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
                                      std::size_t count, brindlow_line_fn on_line, void* context) {
    if (dest == nullptr || (items == nullptr && count != 0)) {
        return BRINDLOW_ARGUMENT;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const brindlow_item& item = items[i];
        if (item.path == nullptr &&
            (item.name == nullptr || (item.data == nullptr && item.size != 0))) {
            return BRINDLOW_ARGUMENT;
        }
    }
    words w = words_for(on_line, context);
    return guarded(w, [&] {
        if (count == 0) {
            put_diagnostic(&w, "no file to put in the archive", engine::problem::argument, 0);
            return BRINDLOW_ARGUMENT;
        }
        const engine::sink io = sink_for(w);
        std::vector<const char*> paths;
        std::vector<engine::input> inputs;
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
                inputs.push_back(engine::input_from_memory(item.name, item.data,
                                                           static_cast<std::uint32_t>(item.size)));
            }
        }
        if (!whole || !engine::names_apart(paths, inputs, io)) {
            return status_of(engine::status::cannot_run, w);
        }
        const engine::status s = engine::create_from(dest, paths, inputs, false, io);
        flush_results(&w);
        return status_of(s, w);
    });
}

brindlow_status brindlow_folder_status(const char* path, const char* folder,
                                       brindlow_line_fn on_line, void* context) {
    if (path == nullptr) {
        return BRINDLOW_ARGUMENT;
    }
    words w = words_for(on_line, context);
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
                              std::uint32_t flags, brindlow_line_fn on_line, void* context) {
    if (path == nullptr) {
        return BRINDLOW_ARGUMENT;
    }
    words w = words_for(on_line, context);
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
        case engine::asked::refused:
            return BRINDLOW_REFUSED;
        case engine::asked::failed:
            break;
    }
    return status_of(engine::status::cannot_run, e.w);
}

template <typename Change>
brindlow_status change(brindlow_edit* e, Change c) {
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

brindlow_status brindlow_edit_begin(const char* path, const char* output, brindlow_line_fn on_line,
                                    void* context, brindlow_edit** out) {
    if (out == nullptr) {
        return BRINDLOW_ARGUMENT;
    }
    *out = nullptr;
    if (path == nullptr) {
        return BRINDLOW_ARGUMENT;
    }
    auto* e = new (std::nothrow) brindlow_edit;
    if (e == nullptr) {
        return BRINDLOW_MEMORY;
    }
    *out = e;
    e->w = words_for(on_line, context);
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

brindlow_status brindlow_edit_commit(brindlow_edit* edit, const char*) {
    if (edit == nullptr || !edit->pending.usable) {
        return BRINDLOW_ARGUMENT;
    }
    return guarded(edit->w, [&] {
        edit->w.kinds.clear();
        return status_of(engine::commit_edit(edit->pending, sink_for(edit->w)), edit->w);
    });
}

void brindlow_edit_end(brindlow_edit* edit) {
    delete edit;  // its file closed, and with it the writer's lock
}

}  // extern "C"
