// libFuzzer target: the whole extraction by brindlow, in both modes, and
// grp's test, list --json and extract, on any bytes taken
// as an archive, into an output folder that already holds, under the
// entries' names, links pointing outside it, hard links to files outside it
// and (as root) files of another user. It stops the fuzzer when a run
// reports a status no archive may cause, writes anything outside its output
// folder (through a link too), writes into a file it did not create, or
// writes a file larger than any entry of that name declares.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "brindlow/run.h"
#include "engine/logiqx.h"
#include "grp/command.h"
#include "tests/fixture.h"
#include "tests/process.h"

namespace {

namespace fs = std::filesystem;

std::int32_t still_clock() {
    return 0;
}

void fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "grp_fuzzer: %s: %s\n", what, detail.c_str());
    std::abort();
}

// The largest size any whole record declares for each name.
std::map<std::string, std::uint64_t> declared_sizes(const std::uint8_t* data, std::size_t size) {
    std::map<std::string, std::uint64_t> sizes;
    for (const fixture::record& r :
         fixture::whole_records(std::string_view(reinterpret_cast<const char*>(data), size))) {
        std::uint64_t& most = sizes[r.name];
        most = std::max<std::uint64_t>(most, r.data_size);
    }
    return sizes;
}

const char sentinel_text[] = "outside the output folder";
const char theirs_text[] = "another user's file";
constexpr int other_user = 65534;

// Plants one thing per entry name, in turn: a link to the sentinel file
// beside the output folder, a link dangling to a name beside it that must
// never appear, a hard link to a file beside it, and a file of another user
// that anyone may write. Names that cannot be planted are passed over.
void plant(const fs::path& root, const std::map<std::string, std::uint64_t>& sizes) {
    std::error_code ec;
    fs::create_directory(root / "in", ec);
    int kind = 0;
    for (const auto& declared : sizes) {
        const std::string& name = declared.first;
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
            continue;
        }
        const fs::path at = root / "in" / name;
        switch (kind++ % 4) {
            case 0:
                fs::create_symlink("../sentinel", at, ec);
                break;
            case 1:
                fs::create_symlink("../escaped-" + name, at, ec);
                break;
            case 2:
                fs::create_hard_link(root / "hard-sentinel", at, ec);
                break;
            case 3:
                fixture::write_file(at, theirs_text);
                fs::permissions(at, fs::perms::all, ec);
                fixture::own_by(at, other_user);
                break;
        }
    }
}

void check_outputs(const fs::path& root, const std::map<std::string, std::uint64_t>& sizes) {
    std::error_code ec;
    if (fixture::read_file(root / "sentinel") != sentinel_text) {
        fail("written outside the output folder", "through a link to the sentinel");
    }
    if (fixture::read_file(root / "hard-sentinel") != sentinel_text) {
        fail("written outside the output folder", "through a hard link");
    }
    for (auto it = fs::recursive_directory_iterator(root, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string rel = it->path().lexically_relative(root).string();
        if (rel == "in.grp" || rel == "in" || rel == "sentinel" || rel == "hard-sentinel") {
            continue;
        }
        if (rel.rfind("in/", 0) != 0 || rel.find('/', 3) != std::string::npos) {
            fail("written outside the output folder", rel);
        }
        if (it->is_symlink()) {
            continue;  // a planted link the run did not replace
        }
        if (!it->is_regular_file()) {
            fail("not a regular file in the output folder", rel);
        }
        if (fs::hard_link_count(it->path(), ec) != 1) {
            continue;  // a planted hard link the run did not replace
        }
        if (fixture::owner_of(it->path()) == other_user) {
            if (fixture::read_file(it->path()) != theirs_text) {
                fail("written into another user's file", rel);
            }
            continue;  // a planted file the run did not replace
        }
        auto declared = sizes.find(rel.substr(3));
        if (declared == sizes.end()) {
            fail("a file no entry names", rel);
        }
        if (it->file_size() > declared->second) {
            fail("a file larger than its entry", rel);
        }
    }
}

std::map<std::string, std::string> files_in(const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        files[it->path().filename().string()] = fixture::read_file(it->path());
    }
    return files;
}

int unpack(const fs::path& archive) {
    static std::FILE* out = std::fopen("/dev/null", "w");
    const std::string path = archive.string();
    const char* argv[] = {"brindlow", path.c_str(), nullptr};
    brindlow::run_env env{out, std::malloc, std::free, still_clock};
    return brindlow::run(2, argv, env);
}

bool names_equal_ignoring_case(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
               };
               return lower(x) == lower(y);
           });
}

void remove_round_trip(const fs::path& root) {
    std::error_code ec;
    for (const char* name :
         {"again", "packed", "again.grp", "packed.grp", "removed.grp", "readded", "readded.grp"}) {
        fs::remove_all(root / name, ec);
    }
}

void round_trip(const fs::path& root, const std::string& archive_path, const std::uint8_t* data,
                std::size_t size, std::FILE* out) {
    std::error_code ec;
    fs::remove_all(root / "in", ec);
    if (unpack(archive_path) != 0) {
        fail("a second unpacking failed", archive_path);
    }
    const auto unpacked = files_in(root / "in");
    // update over brindlow's own output gives the archive back, byte for byte.
    const std::string again = (root / "again.grp").string();
    const std::string folder = (root / "in").string();
    const char* update_argv[] = {
        "grp", "update", "-o", again.c_str(), archive_path.c_str(), folder.c_str(), nullptr};
    int updated = grp::run(6, update_argv, out, out);
    if (updated != 0) {
        fail("update refused an archive brindlow unpacks", std::to_string(updated));
    }
    if (fixture::read_file(again) != std::string(reinterpret_cast<const char*>(data), size)) {
        fail("update over brindlow's output changed the archive", again);
    }
    // sync of brindlow's own output onto a copy finds nothing to do and
    // writes nothing, with --delete too.
    const char* sync_argv[] = {"grp",          "sync",        "--delete",
                               "-o",           again.c_str(), archive_path.c_str(),
                               folder.c_str(), nullptr};
    fs::remove(again, ec);
    const int synced = grp::run(7, sync_argv, out, out);
    if (synced != 0 || fs::exists(again)) {
        fail("sync of brindlow's output found something to do", std::to_string(synced));
    }
    // rm of one entry, then add of its file, unpacks to the same files: for
    // a name no other entry shares ignoring case and no pattern would widen.
    const std::string removed = (root / "removed.grp").string();
    for (const auto& [name, bytes] : unpacked) {
        bool alone = name.find_first_of("*?") == std::string::npos;
        for (const auto& other : unpacked) {
            alone = alone && (other.first == name || !names_equal_ignoring_case(other.first, name));
        }
        if (!alone) {
            continue;
        }
        const char* rm_argv[] = {"grp",        "rm",   "-o", removed.c_str(), archive_path.c_str(),
                                 name.c_str(), nullptr};
        const std::string file = (root / "in" / name).string();
        const std::string readded = (root / "readded.grp").string();
        const char* add_argv[] = {"grp",           "add",        "-o",   readded.c_str(),
                                  removed.c_str(), file.c_str(), nullptr};
        // Refused for data inside the directory (which removing moves) or a
        // name add does not take: nothing to compare then.
        if (grp::run(6, rm_argv, out, out) == 0 && grp::run(6, add_argv, out, out) == 0 &&
            (unpack(readded) != 0 || files_in(root / "readded") != unpacked)) {
            fail("rm then add of one entry unpacks to other files", readded);
        }
        break;
    }
    const std::string packed = (root / "packed.grp").string();
    const char* create_argv[] = {"grp", "create", packed.c_str(), folder.c_str(), nullptr};
    // Names that create refuses (case twins, device names) end it with 2.
    if (grp::run(4, create_argv, out, out) == 0 &&
        (unpack(packed) != 0 || files_in(root / "packed") != unpacked)) {
        fail("the created archive unpacks to other files", packed);
    }
    remove_round_trip(root);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fixture::temp_dir dir;
    static std::FILE* out = std::fopen("/dev/null", "w");
    const fs::path archive = dir.path / "in.grp";
    const std::string archive_path = archive.string();
    const auto sizes = declared_sizes(data, size);
    auto prepare = [&] {
        std::error_code ec;
        fs::remove_all(dir.path / "in", ec);
        fixture::write_file(archive, std::string_view(reinterpret_cast<const char*>(data), size));
        fixture::write_file(dir.path / "sentinel", sentinel_text);
        fixture::write_file(dir.path / "hard-sentinel", sentinel_text);
        plant(dir.path, sizes);
    };

    int unpacked = 0;
    for (const char* option : {static_cast<const char*>(nullptr), "-sndonly"}) {
        prepare();
        const char* argv[] = {"brindlow", archive_path.c_str(), option, nullptr};
        brindlow::run_env env{out, std::malloc, std::free, still_clock};
        int status = brindlow::run(option ? 3 : 2, argv, env);
        if (status != 0 && status != 2 && status != 4 && status != 5 && status != 6) {
            fail("unexpected status", std::to_string(status));
        }
        if (option == nullptr) {
            unpacked = status;
        }
        check_outputs(dir.path, sizes);
    }

    // grp over the same bytes: test must fail every archive brindlow does,
    // list reads or refuses, extract keeps to the same rules.
    const char* test_argv[] = {"grp", "test", archive_path.c_str(), nullptr};
    int tested = grp::run(3, test_argv, out, out);
    if (unpacked != 0 && tested == 0) {
        fail("test passed an archive brindlow does not unpack", std::to_string(unpacked));
    }
    const char* list_argv[] = {"grp", "list", "--json", archive_path.c_str(), nullptr};
    int listed = grp::run(4, list_argv, out, out);
    if (listed != 0 && listed != 2) {
        fail("unexpected status of list --json", std::to_string(listed));
    }
    // The DAT reader takes any bytes without a fault; and an archive checks
    // against the DAT written for it.
    {
        std::vector<engine::dat_game> games;
        std::string why;
        (void)engine::parse_dat(std::string_view(reinterpret_cast<const char*>(data), size), games,
                                why);
    }
    if (listed == 0) {
        const std::string dat = (dir.path / "in.dat").string();
        const char* dat_argv[] = {"grp", "dat", "-o", dat.c_str(), archive_path.c_str(), nullptr};
        const char* verify_argv[] = {"grp",  "verify", "--dat", dat.c_str(), archive_path.c_str(),
                                     nullptr};
        if (grp::run(5, dat_argv, out, out) == 0 && grp::run(5, verify_argv, out, out) != 0) {
            fail("verify refused the DAT written for the archive", dat);
        }
        std::error_code removed;
        fs::remove(dat, removed);
    }
    // An archive is the same as itself, wherever its directory is whole.
    const char* diff_argv[] = {"grp", "diff", archive_path.c_str(), archive_path.c_str(), nullptr};
    int diffed = grp::run(4, diff_argv, out, out);
    if (diffed != (listed == 0 ? 0 : 2)) {
        fail("diff of an archive with itself", std::to_string(diffed));
    }
    prepare();
    const char* extract_argv[] = {"grp", "extract", archive_path.c_str(), nullptr};
    int extracted = grp::run(3, extract_argv, out, out);
    if (extracted < 0 || extracted > 2 || (unpacked == 0 && extracted != 0)) {
        fail("unexpected status of extract", std::to_string(extracted));
    }
    check_outputs(dir.path, sizes);

    // The round trip: an archive brindlow unpacks, written again by update
    // and then by create from what brindlow wrote, unpacks to the same files.
    if (unpacked == 0) {
        round_trip(dir.path, archive_path, data, size, out);
    }
    return 0;
}
