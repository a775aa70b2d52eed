/*
 * Gathers removals, renames, replacements and additions to one archive in memory, then hands them
 * to apply_edit in a single call. begin_edit opens the archive and gives each record a slot; an
 * input added later takes the slot records(p) plus its place in p.inputs. p.live maps each name,
 * folded to upper case, to the slots that bear it now, and lookups, clash checks and removals go
 * by it. commit_edit closes the edit by turning the noted renames into the form apply_edit takes.
 */
#include "engine/pending_edit.h"

#include <algorithm>
#include <cstring>

#include "engine/name_index.h"
#include "names/pattern.h"

namespace engine {

namespace {

// ASCII letters alone change; bytes of 0x80 and up stay as they are. Door.wav and DOOR.WAV share
// the key DOOR.WAV.
std::string folded(const char* name) {
    std::string f(name);
    for (char& c : f) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return f;
}

std::uint32_t records(const pending_edit& p) {
    return static_cast<std::uint32_t>(p.index.names.size());
}

const char* name_at(const pending_edit& p, std::uint32_t at) {
    // With 10 records, slot 3 is a record and slot 12 is p.inputs[2]. This split rests on
    // index.names keeping its size for the whole edit.
    return at < records(p) ? p.name_now[at].data() : p.inputs[at - records(p)].name;
}

void make_live(pending_edit& p, std::uint32_t at) {
    std::vector<std::uint32_t>& same = p.live[folded(name_at(p, at))];
    // Kept ascending, since entry_named takes the last slot as the latest entry: 5 put into 3, 9
    // gives 3, 5, 9.
    same.insert(std::lower_bound(same.begin(), same.end(), at), at);
}

// Finds the slot through its present name, so it must run before that name is overwritten.
void make_gone(pending_edit& p, std::uint32_t at) {
    const auto found = p.live.find(folded(name_at(p, at)));
    if (found == p.live.end()) {
        return;
    }
    std::vector<std::uint32_t>& same = found->second;
    same.erase(std::remove(same.begin(), same.end(), at), same.end());
    // An empty list must not stay: add_entry takes the mere presence of a key as a name in use,
    // and entry_named calls back() on the list.
    if (same.empty()) {
        p.live.erase(found);
    }
}

// The entry a name stands for now, or -1: the last of exactly that name,
// else the last of it ignoring case.
std::int64_t entry_named(const pending_edit& p, const char* name) {
    const auto found = p.live.find(folded(name));
    if (found == p.live.end()) {
        return -1;
    }
    const std::vector<std::uint32_t>& same = found->second;
    // With Door.wav in slot 2 and DOOR.WAV in slot 5, Door.wav finds 2, while door.wav matches
    // neither exactly and gets 5.
    for (auto at = same.rbegin(); at != same.rend(); ++at) {
        if (std::strcmp(name_at(p, *at), name) == 0) {
            return *at;
        }
    }
    return same.back();
}

void report_missing(const pending_edit& p, const char* name, const sink& io) {
    report(io, problem::argument, p.target.archive, name, "no entry of that name");
}

// The input of a change: the file at path (its own name unless name is
// given), or the caller's bytes; false, said, when it cannot be one.
bool input_of(pending_edit& p, const char* name, const char* path, const void* data,
              std::uint64_t size, bool new_name, const sink& io, input& out) {
    if (path == nullptr) {
        if (size > 0xFFFFFFFFu) {
            say(io, problem::refused, "%s: refused: more than 4 GiB - 1 bytes of data",
                shown_name(name).c_str());
            return false;
        }
        out = input_from_memory(name, data, static_cast<std::uint32_t>(size));
        return true;
    }
    std::vector<const char*> one{path};
    std::vector<input> gathered;
    if (!gather_for_edit(p.target, one, io, gathered, new_name, name) || gathered.size() != 1) {
        return false;
    }
    out = gathered[0];
    // The index is taken before the push, so it is that of the path about to be stored. p.paths
    // then points into path_store, whose string must stay where it is until commit_edit has run.
    out.path_index = static_cast<std::uint32_t>(p.paths.size());
    p.path_store.emplace_back(path);
    p.paths.push_back(p.path_store.back().c_str());
    return true;
}

}  // namespace

status begin_edit(pending_edit& p, const char* path, const char* output, const sink& io) {
    p.path = path;
    settings set;
    if (output != nullptr) {
        p.output = output;
        set.output = p.output.c_str();
    }
    status done = status::cannot_run;
    if (!open_for_edit(p.path.c_str(), set, io, p.target, done) ||
        !index_names(p.target.archive, p.index, io)) {
        return status::cannot_run;
    }
    const std::uint32_t n = records(p);
    p.changes.removed.assign(n, false);
    p.changes.replace_with.assign(n, no_input);
    p.renamed.assign(n, false);
    p.name_now = p.index.names;
    for (std::uint32_t i = 0; i < n; ++i) {
        p.live[folded(p.name_now[i].data())].push_back(i);
    }
    p.usable = true;
    return status::ok;
}

asked remove_entries(pending_edit& p, const char* pattern, const sink& io) {
    std::vector<std::uint32_t> taken;
    if (std::strpbrk(pattern, "*?") == nullptr) {
        // A name without a wildcard matches itself in either case.
        const auto found = p.live.find(folded(pattern));
        if (found != p.live.end()) {
            // A copy, because make_gone below shrinks and may erase the very list it came from.
            taken = found->second;
        }
    } else {
        for (const auto& [name, same] : p.live) {
            if (names::matches_pattern(pattern, name.c_str())) {
                taken.insert(taken.end(), same.begin(), same.end());
            }
        }
    }
    if (taken.empty()) {
        report(io, problem::argument, p.target.archive, pattern, "no entry matches");
        return asked::no_entry;
    }
    const std::uint32_t n = records(p);
    for (const std::uint32_t at : taken) {
        make_gone(p, at);
        if (at < n) {
            p.changes.removed[at] = true;
            p.changes.replace_with[at] = no_input;
        } else {
            std::vector<std::uint32_t>& added = p.changes.added;
            // Just the number leaves added. The input itself stays in p.inputs, since erasing it
            // would shift the slots of those after it.
            added.erase(std::remove(added.begin(), added.end(), at - n), added.end());
        }
    }
    return asked::done;
}

asked rename_entry(pending_edit& p, const char* old_name, const char* new_name, const sink& io) {
    const std::int64_t at = entry_named(p, old_name);
    if (at < 0) {
        report_missing(p, old_name, io);
        return asked::no_entry;
    }
    if (const char* fault = new_name_fault(new_name)) {
        say(io, problem::refused, "%s: %s", shown_name(new_name).c_str(), fault);
        return asked::refused;
    }
    const auto found = p.live.find(folded(new_name));
    // Another slot must hold the name for a refusal, so an entry may change the case of its own
    // name.
    if (found != p.live.end() && std::any_of(found->second.begin(), found->second.end(),
                                             [&](std::uint32_t other) { return other != at; })) {
        report(io, problem::refused, p.target.archive, new_name,
               "refused: an entry has that name already");
        return asked::taken;
    }
    const auto entry = static_cast<std::uint32_t>(at);
    make_gone(p, entry);
    char* name = entry < records(p) ? p.name_now[entry].data() : p.inputs[entry - records(p)].name;
    // Cleared to the full width so that no tail of a longer old name remains; commit_edit copies
    // all name_size + 1 bytes.
    std::memset(name, 0, archive::name_size + 1);
    std::memcpy(name, new_name, std::strlen(new_name));
    if (entry < records(p)) {
        p.renamed[entry] = true;
    }
    make_live(p, entry);
    return asked::done;
}

asked update_entry(pending_edit& p, const char* name, const char* path, const void* data,
                   std::uint64_t size, const sink& io) {
    std::string own;
    if (name == nullptr) {
        own = file_name_of(path);
        name = own.c_str();
    }
    const std::int64_t at = entry_named(p, name);
    if (at < 0) {
        report_missing(p, name, io);
        return asked::no_entry;
    }
    const auto entry = static_cast<std::uint32_t>(at);
    input in{};
    if (!input_of(p, name_at(p, entry), path, data, size, false, io, in)) {
        return asked::failed;
    }
    if (entry < records(p)) {
        // The index is read before the push, so it is that of the new input. A second update of
        // the same record points at a newer input instead.
        p.changes.replace_with[entry] = static_cast<std::uint32_t>(p.inputs.size());
        p.inputs.push_back(in);
    } else {
        // An entry added in this edit: its data is the newer, its name and
        // place the same.
        input& added = p.inputs[entry - records(p)];
        // The slot stays listed in p.live under its present name, so that name, perhaps changed
        // since the entry was added, must carry over to the new input.
        std::memcpy(in.name, added.name, sizeof in.name);
        added = in;
    }
    return asked::done;
}

asked add_entry(pending_edit& p, const char* name, const char* path, const void* data,
                std::uint64_t size, const sink& io) {
    std::string own;
    if (name == nullptr) {
        own = file_name_of(path);
        name = own.c_str();
    }
    if (const char* fault = new_name_fault(name)) {
        say(io, problem::refused, "%s: %s", shown_name(name).c_str(), fault);
        return asked::refused;
    }
    // Names removed or renamed away have left p.live and can be used again.
    if (p.live.count(folded(name)) != 0) {
        report(io, problem::refused, p.target.archive, name,
               "refused: an entry has that name already");
        return asked::taken;
    }
    input in{};
    if (!input_of(p, name, path, data, size, true, io, in)) {
        return asked::failed;
    }
    const auto k = static_cast<std::uint32_t>(p.inputs.size());
    p.inputs.push_back(in);
    p.changes.added.push_back(k);
    // Runs after the push, since name_at reads the name from p.inputs[k].
    make_live(p, records(p) + k);
    return asked::done;
}

status commit_edit(pending_edit& p, const sink& io) {
    p.usable = false;
    edit& e = p.changes;
    e.renamed.clear();
    for (std::uint32_t i = 0; i < records(p); ++i) {
        // A record renamed and then removed needs no rename. Added entries are not listed, as
        // rename_entry writes their new name into the input itself.
        if (p.renamed[i] && !e.removed[i]) {
            e.renamed.push_back({static_cast<std::int32_t>(i), {}});
            std::memcpy(e.renamed.back().new_name, p.name_now[i].data(), archive::name_size + 1);
        }
    }
    if (nothing_asked(e)) {
        return status::ok;  // nothing asked: nothing written
    }
    return apply_edit(p.target, p.paths, p.inputs, e, false, false, io);
}

}  // namespace engine
