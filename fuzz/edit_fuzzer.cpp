// libFuzzer target: an edit of many changes planned as one and written
// once (what sync, the written mount and the library's edit write) against
// rm, mv, update and add run one after the other, on any bytes taken as an
// archive. The input is the archive, then the changes, three bytes each,
// then their count. Where the verbs in turn make an archive, the one edit
// must make the same bytes; it may also make one where the verbs refuse
// (rm then add of as many records leaves the directory where it was).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "engine/edit.h"
#include "engine/operations.h"
#include "tests/fixture.h"

namespace {

namespace fs = std::filesystem;

// Aborting is what makes libFuzzer report the input as a failure.
void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "edit_fuzzer: %s: %s\n", what, detail.c_str());
    std::abort();
}

// Records are numbered as in the input archive, whatever is removed. A removed record is in
// neither renamed nor updated; the target's loop keeps it so.
struct changes {
    std::set<std::int32_t> removed;               // records, from 0
    std::map<std::int32_t, std::string> renamed;  // record: its new name
    std::map<std::int32_t, std::string> updated;  // record: the file of its data
    std::vector<std::string> added;               // files, in order
};

// The length stays below 600 and is 0 for size 0: size 100 gives 700 % 600, or 100 bytes. The
// bytes climb by 13 from seed and wrap at 256.
std::string data_of(std::uint8_t seed, std::uint8_t size) {
    std::string bytes(std::size_t{size} * 7 % 600, '\0');
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        bytes[k] = static_cast<char>(seed + k * 13);
    }
    return bytes;
}

// The verbs in turn, each over the archive the one before made; false when
// one of them refuses.
bool verbs_in_turn(const fs::path& root, const std::string& in, const changes& c,
                   std::int32_t count, const std::string& out) {
    const engine::sink quiet = engine::quiet_sink();
    std::string source = in;
    int step = 0;
    // Each verb writes a new file, so none writes over the archive it reads.
    auto next = [&] { return (root / ("step" + std::to_string(++step) + ".grp")).string(); };
    std::vector<std::string> numbers;
    // A record's number once the removals are made.
    std::vector<std::int32_t> after(static_cast<std::size_t>(count), -1);
    // With four records and record 1 removed, numbers holds "2" and after becomes 0, -1, 1, 2. The
    // verbs count from 1, so later uses add 1 to after.
    for (std::int32_t i = 0, n = 0; i < count; ++i) {
        if (c.removed.count(i) != 0) {
            numbers.push_back(std::to_string(i + 1));
        } else {
            after[static_cast<std::size_t>(i)] = n++;
        }
    }
    // Settings and operands are copies, so adding the source in front leaves the caller's lists
    // alone. source changes only once the verb succeeded, as the operand points into its text.
    auto run = [&](engine::operation op, engine::settings set, engine::operands_list operands) {
        const std::string made = next();
        set.output = made.c_str();
        operands.insert(operands.begin(), source.c_str());
        if (op(set, operands, quiet) != engine::status::ok) {
            return false;
        }
        source = made;
        return true;
    };
    // Removals go first and in one call, while the input's own numbering still holds.
    if (!numbers.empty()) {
        engine::settings set;
        for (const std::string& n : numbers) {
            set.indexes.push_back(n.c_str());
        }
        if (!run(engine::rm, set, {})) {
            return false;
        }
    }
    // One mv per record; renaming moves no record, so after stays right throughout. number must
    // outlive the call, because the settings hold only a pointer to its text.
    for (const auto& [record, name] : c.renamed) {
        const std::string number = std::to_string(after[static_cast<std::size_t>(record)] + 1);
        engine::settings set;
        set.indexes.push_back(number.c_str());
        if (!run(engine::mv, set, {name.c_str()})) {
            return false;
        }
    }
    if (!c.updated.empty()) {
        std::vector<std::string> updated_numbers;
        engine::operands_list files;
        for (const auto& [record, file] : c.updated) {
            updated_numbers.push_back(std::to_string(after[static_cast<std::size_t>(record)] + 1));
            files.push_back(file.c_str());
        }
        engine::settings set;
        // The pointers are taken in a second loop, once the vector has stopped growing: a
        // reallocation would move the strings and leave earlier pointers dangling.
        for (const std::string& n : updated_numbers) {
            set.indexes.push_back(n.c_str());
        }
        if (!run(engine::update, set, files)) {
            return false;
        }
    }
    // Added files go last, so they cannot shift the numbers used above.
    if (!c.added.empty()) {
        engine::operands_list files;
        for (const std::string& f : c.added) {
            files.push_back(f.c_str());
        }
        if (!run(engine::add, {}, files)) {
            return false;
        }
    }
    std::error_code ec;
    fs::copy_file(source, out, fs::copy_options::overwrite_existing, ec);
    // A failed copy counts as a refusal.
    return !ec;
}

// The same changes as one edit, written once.
bool one_edit(const std::string& in, const changes& c, const std::string& out) {
    const engine::sink quiet = engine::quiet_sink();
    engine::settings set;
    set.output = out.c_str();
    engine::edit_target target;
    engine::status done = engine::status::ok;
    if (!engine::open_for_edit(in.c_str(), set, quiet, target, done)) {
        return false;
    }
    // These point into the strings of c, which outlives the edit.
    std::vector<const char*> updated, added;
    for (const auto& u : c.updated) {
        updated.push_back(u.second.c_str());
    }
    for (const std::string& a : c.added) {
        added.push_back(a.c_str());
    }
    std::vector<engine::input> inputs, new_inputs;
    if (!engine::gather_for_edit(target, updated, quiet, inputs, false) ||
        !engine::gather_for_edit(target, added, quiet, new_inputs, true)) {
        return false;
    }
    // One list of paths serves both kinds of input, with the updated ones first; the path indexes
    // of the added ones are shifted below to match.
    std::vector<const char*> paths = updated;
    paths.insert(paths.end(), added.begin(), added.end());
    engine::edit e;
    // A negative count would turn into a huge size, so it is taken as 0.
    const auto n = static_cast<std::size_t>(std::max(target.archive.entry_count, 0));
    e.removed.assign(n, false);
    e.replace_with.assign(n, engine::no_input);
    for (const std::int32_t r : c.removed) {
        e.removed[static_cast<std::size_t>(r)] = true;
    }
    // Relies on inputs following the order of updated, which was filled from the same map: the
    // k-th updated record takes input k.
    std::uint32_t k = 0;
    for (const auto& u : c.updated) {
        e.replace_with[static_cast<std::size_t>(u.first)] = k++;
    }
    for (const auto& [record, name] : c.renamed) {
        e.renamed.push_back({record, {}});
        // The names made by the target have at most five characters, such as R10.X.
        std::snprintf(e.renamed.back().new_name, sizeof e.renamed.back().new_name, "%s",
                      name.c_str());
    }
    for (engine::input& a : new_inputs) {
        // With two updates, the first added file's path index goes from 0 to 2, and its place in
        // inputs, taken before the push, is 2 as well.
        a.path_index += static_cast<std::uint32_t>(updated.size());
        e.added.push_back(static_cast<std::uint32_t>(inputs.size()));
        inputs.push_back(a);
    }
    return engine::apply_edit(target, paths, inputs, e, false, false, quiet) == engine::status::ok;
}

// What an edit made must hold: each record that stays with its data (or
// its replacement's) and its name (or its new one), then the added files.
void check_entries(const std::string& in, const changes& c, const std::string& made) {
    const std::string before = fixture::read_file(in);
    const std::string after = fixture::read_file(made);
    const std::vector<fixture::record> old_records = fixture::whole_records(before);
    const std::vector<fixture::record> new_records = fixture::whole_records(after);
    // The expected names and data are worked out from the input archive and the changes alone, so
    // this check does not depend on the verbs.
    std::vector<std::pair<std::string, std::string>> wanted;
    for (std::size_t i = 0; i < old_records.size(); ++i) {
        const auto r = static_cast<std::int32_t>(i);
        if (c.removed.count(r) != 0) {
            continue;
        }
        const auto renamed = c.renamed.find(r);
        const auto updated = c.updated.find(r);
        const fixture::record& o = old_records[i];
        // A record of no data may point past the end of the archive, where substr would throw, so
        // its offset is not used.
        wanted.emplace_back(renamed != c.renamed.end() ? renamed->second : o.name,
                            updated != c.updated.end() ? fixture::read_file(updated->second)
                            : o.data_size == 0         ? std::string()
                                                       : before.substr(o.data_offset, o.data_size));
    }
    for (const std::string& a : c.added) {
        wanted.emplace_back(fs::path(a).filename().string(), fixture::read_file(a));
    }
    // This must come before the loop, which indexes new_records by wanted's positions.
    if (new_records.size() != wanted.size()) {
        fail("the edit made another count of records", made);
    }
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const fixture::record& n = new_records[i];
        // The sum is made in 64 bits so it cannot wrap. compare also tells lengths apart, so data
        // of the wrong size fails too.
        const bool data_right =
            n.data_size == 0 ? wanted[i].second.empty()
                             : std::uint64_t{n.data_offset} + n.data_size <= after.size() &&
                                   after.compare(n.data_offset, n.data_size, wanted[i].second) == 0;
        if (n.name != wanted[i].first || !data_right) {
            fail("the edit changed a record it was not asked to, or its data", made);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    // At most 11 changes: a last byte of 14 gives 2 changes, or 6 bytes.
    const std::size_t wanted = std::size_t{data[size - 1]} % 12 * 3;
    if (size - 1 < wanted) {
        return 0;
    }
    const std::size_t archive_size = size - 1 - wanted;
    const std::uint8_t* ops = data + archive_size;
    if (archive_size < 44) {
        return 0;
    }
    std::int32_t count = 0;
    // Copied because the input need not be aligned. The count must be positive, as it later
    // divides the record bytes; for one record the archive needs at least 44 + 30 - 8 = 66 bytes.
    std::memcpy(&count, data + 28, 4);
    // The last record may lack its unread bytes: the file then ends
    // inside its directory.
    if (count <= 0 || count > 64 ||
        archive_size < 44 + std::size_t{30} * static_cast<std::uint32_t>(count) - 8) {
        return 0;
    }
    // Made once per process; the process id keeps fuzzers running side by side out of each other's
    // files.
    static const fs::path root = [] {
        const char* tmp = std::getenv("TMPDIR");
        fs::path r =
            fs::path(tmp != nullptr ? tmp : "/tmp") / ("edit_fuzzer." + std::to_string(::getpid()));
        fs::create_directories(r);
        return r;
    }();
    std::error_code ec;
    // Emptied for every input, so that no result of an earlier run can be taken for one of this
    // run.
    for (const auto& entry : fs::directory_iterator(root, ec)) {
        fs::remove_all(entry.path(), ec);
    }
    const std::string in = (root / "in.grp").string();
    fixture::write_file(in, std::string(reinterpret_cast<const char*>(data), archive_size));
    changes c;
    for (std::size_t k = 0; k + 2 < wanted; k += 3) {
        // The remainder always names an existing record: 130 with 64 records gives 2.
        const auto record = static_cast<std::int32_t>(ops[k + 1] % count);
        const std::string tag = std::to_string(k / 3);
        switch (ops[k] % 4) {
            // Removal wins in either order: it drops earlier changes to the record, and the cases
            // below ignore later ones.
            case 0:
                c.removed.insert(record);
                c.renamed.erase(record);
                c.updated.erase(record);
                break;
            case 1:
                if (c.removed.count(record) == 0) {
                    // A second rename of a record replaces the first.
                    c.renamed[record] = "R" + tag + ".X";
                }
                break;
            case 2:
                if (c.removed.count(record) == 0) {
                    const std::string file = (root / ("U" + tag)).string();
                    fixture::write_file(file, data_of(ops[k + 1], ops[k + 2]));
                    c.updated[record] = file;
                }
                break;
            case 3: {
                // The position in the tag gives each added file a name of its own, even when two
                // changes have equal bytes.
                fs::create_directories(root / ("a" + tag));
                const std::string file = (root / ("a" + tag) / ("A" + tag + ".X")).string();
                fixture::write_file(file, data_of(ops[k + 1], ops[k + 2]));
                c.added.push_back(file);
                break;
            }
        }
    }
    if (c.removed.empty() && c.renamed.empty() && c.updated.empty() && c.added.empty()) {
        return 0;  // no verb to run
    }
    const std::string by_verbs = (root / "verbs.grp").string();
    const std::string by_edit = (root / "edit.grp").string();
    const bool verbs_made = verbs_in_turn(root, in, c, count, by_verbs);
    const bool edit_made = one_edit(in, c, by_edit);
    // Checked even when the verbs refused, since there are then no bytes of theirs to compare
    // with.
    if (edit_made) {
        check_entries(in, c, by_edit);
    }
    if (verbs_made && !edit_made) {
        fail("the one edit refused what the verbs in turn make", in);
    }
    // The edit succeeded if this is reached with verbs_made, so both files exist.
    if (verbs_made && fixture::read_file(by_verbs) != fixture::read_file(by_edit)) {
        fail("the one edit made other bytes than the verbs in turn", in);
    }
    return 0;
}
