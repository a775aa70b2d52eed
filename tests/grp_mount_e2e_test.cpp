// grp mount, end to end: the folder it serves against brindlow's output,
// what it refuses, reads from many threads, an archive replaced or changed
// under it, and a daemon killed. Needs /dev/fuse and fusermount3 (CI runs
// as root with both); every folder mounted is unmounted in teardown.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "tests/grp_e2e.h"

namespace {

// Drives the grp tool's mount command and looks at the mounted folder with plain file calls,
// against a reference: brindlow's extraction for what is read, grp sync --delete or fixed contents
// for what is written. A test lays out an archive under work, mounts it, acts on the folder,
// unmounts and reads the archive back. The mount helpers note the folder in mounted before they
// run the command, so a test left early by a failed ASSERT still has it detached in TearDown.
// foreground_run serves the tests that need the daemon itself held under limits.
class grp_mount : public grp_e2e {
  protected:
    // May hold a folder twice, or one the test has unmounted itself: TearDown tries each and drops
    // the result, so a test need not take its folders out again.
    std::vector<fs::path> mounted;
    std::vector<fs::path> small_file_systems;

    // A skip raised here keeps the test's body from running, but TearDown still runs, over lists
    // that are empty by then. The device is tested for reading and writing, since a FUSE daemon
    // both takes requests from it and answers through it.
    void SetUp() override {
        grp_e2e::SetUp();
        if (::access("/dev/fuse", R_OK | W_OK) != 0 || !fs::exists("/usr/bin/fusermount3")) {
            GTEST_SKIP() << "needs /dev/fuse and fusermount3 (Debian: fuse3)";
        }
    }
    void TearDown() override {
        // The mounted folders go first, since a daemon may have its archive open on one of the
        // small file systems detached next. Both loops detach lazily (-z and -l), so a descriptor
        // left open by a failed test does not keep a mount in place.
        for (const fs::path& m : mounted) {
            std::system(("fusermount3 -u -z '" + m.string() + "' 2>/dev/null").c_str());
        }
        for (const fs::path& m : small_file_systems) {
            std::system(("umount -l '" + m.string() + "' 2>/dev/null").c_str());
        }
    }

    // Asks the kernel's table instead of touching the folder, so the answer does not depend on a
    // daemon that may be dead or stopped. The blanks on both sides make the path match a whole
    // field: with /t/m2 mounted, /t/m is not reported. The table is opened afresh in each call.
    static bool is_mounted(const fs::path& folder) {
        std::ifstream mounts("/proc/self/mounts");
        std::string line;
        const std::string at = " " + fs::absolute(folder).string() + " ";
        while (std::getline(mounts, line)) {
            if (line.find(at) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // Takes both paths relative to work. The folder may exist already, as when a test mounts the
    // same one again. The result is that of the command, which returns while its daemon goes on
    // serving.
    fixture::process_result mount(const std::string& archive, const std::string& folder) {
        fs::create_directories(work / folder);
        mounted.push_back(work / folder);
        return grp({"mount", archive, folder});
    }

    // As mount, with the written view. No overlay is named, so the changes gather in the default
    // one beside the archive: .A.GRP.overlay for A.GRP. Tests that need another option call grp
    // themselves and note the folder first.
    fixture::process_result mount_written(const std::string& archive, const std::string& folder) {
        fs::create_directories(work / folder);
        mounted.push_back(work / folder);
        return grp({"mount", "--write", archive, folder});
    }

    // The daemon of a mount: the process that holds its archive open; 0
    // when none.
    int daemon_serving(const std::string& archive) {
        // The links under /proc/PID/fd show resolved absolute paths, so the archive's path is
        // resolved before it is compared. Call this while the archive is still the file that was
        // mounted: once it has been replaced, the link of the old file reads with " (deleted)" at
        // its end and no longer matches.
        const std::string held = fs::canonical(work / archive).string();
        int daemon = 0;
        std::error_code ec;
        for (const fs::directory_entry& p : fs::directory_iterator("/proc")) {
            // Entries of /proc that are no process, and processes gone or closed to this user,
            // have no fd folder to open. The error code turns that into an empty loop where an
            // exception would end the test.
            for (const fs::directory_entry& fd : fs::directory_iterator(p.path() / "fd", ec)) {
                if (fs::read_symlink(fd.path(), ec).string() == held) {
                    daemon = std::atoi(p.path().filename().c_str());
                }
            }
        }
        return daemon;
    }

    // What brindlow writes for the archive: its files, by name.
    std::map<std::string, std::string> brindlow_output(const std::string& archive) {
        // The folder is emptied first, so files of the archive compared before cannot pass for
        // this one's. The copy has a fixed name, X.GRP, and its output is looked for in X whatever
        // the archive was called. The exit status is not looked at: the files written are the
        // reference, for a damaged archive too.
        const fs::path apart = temp.path / "apart";
        fs::remove_all(apart);
        fs::create_directories(apart);
        fs::copy_file(work / archive, apart / "X.GRP");
        fixture::run_process(fixture::own_directory() / BRINDLOW_EXE_NAME, {"X.GRP"}, apart,
                             temp.path);
        return files_of(apart / "X");
    }

    // A folder that does not exist gives an empty map, so an archive for which brindlow makes no
    // folder compares equal to an empty mount. The map sorts by name, which keeps the order in
    // which a file system lists its files out of the comparison.
    static std::map<std::string, std::string> files_of(const fs::path& folder) {
        std::map<std::string, std::string> found;
        if (fs::exists(folder)) {
            for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
                found[e.path().filename().string()] = fixture::read_file(e.path());
            }
        }
        return found;
    }

    // grp mount -f run in a thread of its own (run_process returns only
    // when the daemon ends), with the mount table watched from before it
    // starts. Whatever a test leaves, the folder is unmounted and the
    // thread joined.
    struct foreground_run {
        fs::path folder;
        std::thread thread;
        // Filled by the thread before it writes to ended. Read it after join, or once the run's
        // end has been seen.
        fixture::process_result result{};
        int table = -1;           // /proc/self/mountinfo, for its changes
        int ended[2] = {-1, -1};  // written to as the run returns

        foreground_run() = default;
        // The thread holds a reference to this object and the destructor closes the descriptors,
        // so a copy would leave the thread writing to the wrong one and close each descriptor
        // twice.
        foreground_run(const foreground_run&) = delete;
        foreground_run& operator=(const foreground_run&) = delete;
        // The order matters. The thread ends with the daemon, and the daemon with its mount, so
        // the folder is detached before the join, which would otherwise wait forever. The
        // descriptors are closed after the join, since the thread writes to ended[1] last. Those
        // still at -1 belong to a start that failed halfway.
        ~foreground_run() {
            if (thread.joinable()) {
                std::system(("fusermount3 -u -z '" + folder.string() + "' 2>/dev/null").c_str());
                thread.join();
            }
            for (const int fd : {table, ended[0], ended[1]}) {
                if (fd >= 0) {
                    ::close(fd);
                }
            }
        }

        // Woken by each change to the mount table, or by the run's end:
        // whether the folder came to be mounted (want true) or unmounted
        // (want false) before the run ended.
        bool wait_until_mounted(bool want) {
            // The table is read first and the wait comes after. A change between the two is not
            // lost: the kernel remembers, for the open mountinfo descriptor, which state of the
            // table it last reported, so the next poll returns at once.
            while (is_mounted(folder) != want) {
                pollfd fds[2] = {{table, POLLPRI, 0}, {ended[0], POLLIN, 0}};
                // An interrupted wait goes round again, with revents still zero from the array's
                // initialisation. Another error gives up and answers false.
                if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
                    return false;
                }
                // The end of the run and the change of the table can arrive in either order, so
                // one last look at the table decides. The byte in the pipe is never read: a later
                // call finds it still there and does not block on a run that is over.
                if ((fds[1].revents & POLLIN) != 0) {
                    return is_mounted(folder) == want;
                }
            }
            return true;
        }

        void join() { thread.join(); }
    };

    // Starts grp ARGS (a mount with -f) under limits; run.folder is its
    // folder, made and unmounted in teardown as mount's are.
    void start_foreground(foreground_run& run, const std::vector<std::string>& args,
                          const std::string& folder, fixture::process_limits limits) {
        run.folder = work / folder;
        fs::create_directories(run.folder);
        mounted.push_back(run.folder);
        // Opened before the thread starts, so that even a mount made at once counts as a change
        // for this descriptor. The ASSERTs here leave just this helper. The test sees the failure
        // through wait_until_mounted, and the destructor copes with a thread that was never
        // started.
        run.table = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(run.table, 0);
        ASSERT_EQ(::pipe2(run.ended, O_CLOEXEC), 0);
        // The arguments and limits are copied into the thread, as the caller's may be gone before
        // the daemon ends. The run is held by reference and must stay where it is until joined,
        // which its destructor sees to. Whatever a hook in limits refers to must outlive the run
        // as well.
        run.thread = std::thread([this, &run, args, limits] {
            run.result = fixture::run_process(fixture::own_directory() / GRP_EXE_NAME, args, work,
                                              temp.path, limits);
            (void)!::write(run.ended[1], "x", 1);
        });
    }
};

TEST_F(grp_mount, the_folder_holds_what_brindlow_writes) {
    struct mount_case {
        const char* what;
        std::string bytes;
    };
    // Each entry is a name, an offset and a length in the data that follows. In "oldaanew!" the
    // first README.TXT is "old", A.TXT is "aa" and the second README.TXT is "new!". In the last
    // case B claims 100 bytes from offset 2 of a data part of 6. What should be served is not
    // spelled out: brindlow's output for the same bytes decides.
    const mount_case cases[] = {
        {"duplicates",
         laid_out({{"README.TXT", 0, 3}, {"A.TXT", 3, 2}, {"README.TXT", 5, 4}}, "oldaanew!")},
        {"case twins", laid_out({{"a.txt", 0, 1}, {"A.TXT", 1, 1}}, "xy")},
        {"refused names", laid_out({{"../UP.TXT", 0, 1}, {"OK.TXT", 1, 2}, {"..", 3, 1}}, "xokz")},
        {"shared and overlapping", laid_out({{"A", 0, 4}, {"B", 0, 4}, {"C", 2, 4}}, "abcdef")},
        {"trailing bytes", laid_out({{"A", 0, 2}}, "abTRAILER")},
        {"cut short", laid_out({{"A", 0, 2}, {"B", 2, 100}, {"C", 0, 1}}, "abcdef")},
    };
    int k = 0;
    for (const mount_case& c : cases) {
        // A new archive and folder for each case: the mounts of the earlier ones stay up until
        // teardown.
        const std::string archive = "M" + std::to_string(k) + ".GRP";
        const std::string folder = "m" + std::to_string(k++);
        fixture::write_file(work / archive, c.bytes);
        fixture::process_result r = mount(archive, folder);
        ASSERT_EQ(r.status, 0) << c.what << r.err;
        EXPECT_TRUE(is_mounted(work / folder)) << c.what;
        EXPECT_EQ(files_of(work / folder), brindlow_output(archive)) << c.what;
        // A name left out is no failure of the mount: it still ends with 0 and the other files are
        // served, but the omission is told on standard error.
        if (std::string(c.what) == "refused names") {
            EXPECT_NE(r.err.find("not served"), std::string::npos) << r.err;
        }
    }
}

TEST_F(grp_mount, read_only_and_read_at_any_offset_from_many_threads) {
    archive a;
    const std::string big = fixture::pattern(3 << 20, 9);
    a.entries = {{"BIG.BIN", big}, {"SMALL.TXT", "small"}};
    write_archive(a, "A.GRP");
    ASSERT_EQ(mount("A.GRP", "m").status, 0);
    const fs::path file = work / "m" / "BIG.BIN";
    // Every change is refused: the file system is read only.
    EXPECT_EQ(::open(file.c_str(), O_WRONLY), -1);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(::open((work / "m" / "NEW.TXT").c_str(), O_CREAT | O_WRONLY, 0644), -1);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(::unlink((work / "m" / "SMALL.TXT").c_str()), -1);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(::rename((work / "m" / "SMALL.TXT").c_str(), (work / "m" / "S.TXT").c_str()), -1);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(::mkdir((work / "m" / "SUB").c_str(), 0755), -1);
    EXPECT_EQ(errno, EROFS);
    // Reads at odd offsets and sizes, eight threads at once.
    std::vector<std::thread> threads;
    // Each thread writes to its own element, so no lock is needed, and the test compares the whole
    // vector once after the joins. A count above zero is the number of wrong reads, and -1 means
    // the file could not be opened.
    std::vector<int> wrong(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            const int fd = ::open(file.c_str(), O_RDONLY);
            // Seeded with the thread's number: the threads read different places, and a failing
            // run asks for the same offsets and sizes again.
            std::mt19937 random(static_cast<unsigned>(t));
            std::string got(70000, '\0');
            for (int n = 0; n < 200 && fd >= 0; ++n) {
                const std::size_t at = random() % big.size();
                const std::size_t size = 1 + random() % got.size();
                const ssize_t read = ::pread(fd, got.data(), size, static_cast<off_t>(at));
                // A read across the end must come back short, by exactly the missing bytes. The
                // file has 3145728 bytes, so 70000 asked for at 3145720 must give 8. A failed read
                // returns -1, equals no wanted size and is counted as wrong.
                const std::size_t want = std::min(size, big.size() - at);
                if (read != static_cast<ssize_t>(want) ||
                    got.compare(0, want, big, at, want) != 0) {
                    ++wrong[static_cast<std::size_t>(t)];
                }
            }
            if (fd < 0) {
                wrong[static_cast<std::size_t>(t)] = -1;
            } else {
                ::close(fd);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(8, 0));
    // FUSE's own options pass through: smaller reads, the same bytes.
    fs::create_directory(work / "small-reads");
    mounted.push_back(work / "small-reads");
    ASSERT_EQ(grp({"mount", "-o", "max_read=65536", "A.GRP", "small-reads"}).status, 0);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 3 MiB.
    EXPECT_TRUE(fixture::read_file(work / "small-reads" / "BIG.BIN") == big);
}

TEST_F(grp_mount, serves_the_file_it_opened_and_fails_a_changed_one_with_eio) {
    archive a;
    a.entries = {{"TONE.WAV", "old tone"}, {"README.TXT", "read me"}};
    write_archive(a, "A.GRP");
    ASSERT_EQ(mount("A.GRP", "m").status, 0);
    // Opened before the update and read after it: a descriptor the kernel already holds must go on
    // giving the old bytes, just as a fresh open does further down.
    const int open_before = ::open((work / "m" / "TONE.WAV").c_str(), O_RDONLY);
    ASSERT_GE(open_before, 0);
    // An update puts a new file in place: the mount still serves its own.
    fixture::write_file(work / "TONE.WAV", "a new tone");
    ASSERT_EQ(grp({"update", "A.GRP", "TONE.WAV"}).status, 0);
    char got[32] = {};
    // 32 bytes are asked for and 8 come back, the length of "old tone". The new text has 10, so
    // the count alone would show a switch to the new archive.
    EXPECT_EQ(::pread(open_before, got, sizeof got, 0), 8);
    EXPECT_EQ(std::string(got, 8), "old tone");
    ::close(open_before);
    EXPECT_EQ(fixture::read_file(work / "m" / "TONE.WAV"), "old tone");
    // A change written into the very file it serves: EIO at the next open.
    write_archive(a, "B.GRP");
    ASSERT_EQ(mount("B.GRP", "n").status, 0);
    {
        // The stream has a scope of its own, so its bytes are flushed and the file closed before
        // the next open through the mount. Appending keeps the same inode, unlike the update
        // above, and it is this inode that the daemon serves.
        std::ofstream append(work / "B.GRP", std::ios::binary | std::ios::app);
        append << "more";
    }
    // The appended bytes lie outside README.TXT's own data, yet its open fails: the archive is
    // judged as a whole, not entry by entry.
    EXPECT_EQ(::open((work / "n" / "README.TXT").c_str(), O_RDONLY), -1);
    EXPECT_EQ(errno, EIO);
}

TEST_F(grp_mount, refusals_mount_nothing_and_a_killed_daemon_leaves_no_dead_folder) {
    write_archive(three_entries(), "A.GRP");
    fixture::write_file(work / "SHORT.GRP", std::string(20, '\0'));
    fs::create_directory(work / "m");
    // Each case breaks one thing: the archive missing, the archive shorter than a header, the
    // folder missing, a file in the folder's place.
    const refusal cases[] = {
        {{"mount", "NONE.GRP", "m"}, "grp: NONE.GRP: cannot open: No such file or directory\n"},
        {{"mount", "SHORT.GRP", "m"}, "grp: SHORT.GRP: header cut short: 20 bytes"},
        {{"mount", "A.GRP", "none"}, "grp: none: cannot mount: no such folder\n"},
        {{"mount", "A.GRP", "SHORT.GRP"}, "grp: SHORT.GRP: cannot mount: not a folder\n"},
    };
    for (const refusal& c : cases) {
        fixture::process_result r = grp(c.args);
        EXPECT_EQ(r.status, 2) << c.args[1];
        // Compared as a beginning, since the message for the short archive goes on after the byte
        // count. The others end in a newline here, so their whole first line is checked.
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
        EXPECT_FALSE(is_mounted(work / "m"));
    }
    ASSERT_EQ(mount("A.GRP", "k").status, 0);
    ASSERT_TRUE(is_mounted(work / "k"));
    // Taken while the folder is mounted. The ASSERT below also guards the kill: a process number
    // of 0 would send the signal to the test's own process group.
    const int daemon = daemon_serving("A.GRP");
    ASSERT_GT(daemon, 0);
    // The mount table, watched from before the kill: each change to it
    // wakes the wait, until the folder is no longer mounted.
    const int table = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(table, 0);
    ::kill(daemon, SIGKILL);
    // SIGKILL gives the daemon no chance to unmount, so the folder must be released without its
    // help. The table is checked before each wait, and a release that came before the first poll
    // ends the loop without one.
    while (is_mounted(work / "k")) {
        pollfd changed{table, POLLPRI, 0};
        ASSERT_EQ(::poll(&changed, 1, -1), 1) << std::strerror(errno);
    }
    ::close(table);
    EXPECT_FALSE(is_mounted(work / "k"));
    struct stat st;
    // A FUSE folder that stays mounted after its daemon is gone answers stat with ENOTCONN.
    // Success here means the plain folder underneath is reachable again.
    EXPECT_EQ(::stat((work / "k").c_str(), &st), 0) << std::strerror(errno);
}

TEST_F(grp_mount, written_through_the_mount_gives_the_bytes_sync_delete_gives) {
    // The data reads as "read me" (7 bytes), "tone" (4), "map" (3) and "chime" (5), then two bytes
    // "!!" that belong to no entry. Both archives start from the same bytes, so a difference at
    // the end comes from how the changes were written.
    const std::string bytes = laid_out(
        {{"README.TXT", 0, 7}, {"TONE.WAV", 7, 4}, {"LEVEL1.MAP", 11, 3}, {"CHIME.WAV", 14, 5}},
        "read metonemapchime!!");
    fixture::write_file(work / "A.GRP", bytes);
    fixture::write_file(work / "REF.GRP", bytes);
    fs::create_directory(work / "m");
    mounted.push_back(work / "m");
    // FUSE's own options pass through to the written view too.
    ASSERT_EQ(grp({"mount", "--write", "-o", "max_read=65536", "A.GRP", "m"}).status, 0);
    // An edit, a new file (written under a name longer than an entry's,
    // then renamed), a removal and a rename, through the mount.
    fixture::write_file(work / "m" / "README.TXT", "edited, and longer");
    // LONGER.THAN12 has 13 bytes, one more than an entry's name may have. The view takes it all
    // the same, and the rename brings it down to a name that fits before the unmount has to
    // decide.
    fixture::write_file(work / "m" / "LONGER.THAN12", "new");
    EXPECT_EQ(fixture::read_file(work / "m" / "LONGER.THAN12"), "new");
    fs::rename(work / "m" / "LONGER.THAN12", work / "m" / "NEW.TXT");
    fs::remove(work / "m" / "LEVEL1.MAP");
    fs::rename(work / "m" / "CHIME.WAV", work / "m" / "BELL.WAV");
    EXPECT_EQ(fixture::read_file(work / "m" / "README.TXT"), "edited, and longer");
    EXPECT_EQ(fixture::read_file(work / "m" / "BELL.WAV"), "chime");
    // What no archive holds cannot be made.
    EXPECT_EQ(::mkdir((work / "m" / "SUB").c_str(), 0755), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_TRUE(fixture::read_file(work / "A.GRP") == bytes);  // not before the unmount
    fixture::process_result r = grp({"unmount", "m"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(is_mounted(work / "m"));
    // The same folder, by hand, and grp sync --delete.
    fs::create_directory(work / "REF");
    // The state the steps above should have led to: README.TXT edited, TONE.WAV as it was,
    // LEVEL1.MAP absent, CHIME.WAV under its new name with its old bytes, and NEW.TXT added.
    fixture::write_file(work / "REF" / "README.TXT", "edited, and longer");
    fixture::write_file(work / "REF" / "TONE.WAV", "tone");
    fixture::write_file(work / "REF" / "BELL.WAV", "chime");
    fixture::write_file(work / "REF" / "NEW.TXT", "new");
    ASSERT_EQ(grp({"sync", "--delete", "REF.GRP", "REF"}).status, 0);
    // Byte equality also covers what a listing of contents would miss: the order of the entries,
    // where their data lies and what became of the two unclaimed bytes.
    EXPECT_TRUE(fixture::read_file(work / "A.GRP") == fixture::read_file(work / "REF.GRP"));
    EXPECT_FALSE(fs::exists(work / ".A.GRP.overlay"));
}

TEST_F(grp_mount, a_plain_fusermount_unmount_writes_in_the_background_and_leaves_nothing) {
    archive a;
    a.entries = {{"TONE.WAV", "tone"}, {"README.TXT", "read me"}};
    write_archive(a, "A.GRP");
    ASSERT_EQ(mount_written("A.GRP", "m").status, 0);
    fixture::write_file(work / "m" / "TONE.WAV", "a new tone");
    // The daemon writes the archive after the unmount, then ends: its end
    // is the event waited on.
    const int daemon = daemon_serving("A.GRP");
    ASSERT_GT(daemon, 0);
    // A descriptor for the process, readable once it has ended. It is taken before the unmount:
    // afterwards the daemon could be gone, and its number could belong to another process. The raw
    // system call does not rely on the C library having a wrapper.
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, daemon, 0));
    ASSERT_GE(ended, 0) << std::strerror(errno);
    // fusermount3 knows nothing of archives and returns once the folder is detached, possibly
    // before the archive has been written. Hence the wait on the daemon itself, which grp unmount
    // spares its callers.
    ASSERT_EQ(std::system(("fusermount3 -u '" + (work / "m").string() + "'").c_str()), 0);
    pollfd gone{ended, POLLIN, 0};
    ASSERT_EQ(::poll(&gone, 1, -1), 1) << std::strerror(errno);
    ::close(ended);
    std::vector<std::string> beside;
    for (const fs::directory_entry& e : fs::directory_iterator(work)) {
        // Matches anything whose name begins with .A.GRP, so a file left beside the archive under
        // the overlay's name with an ending of its own would be found as well as the overlay
        // itself.
        if (e.path().filename().string().rfind(".A.GRP", 0) == 0) {
            beside.push_back(e.path().filename().string());
        }
    }
    EXPECT_EQ(beside, std::vector<std::string>{});
    EXPECT_EQ(grp({"cat", "A.GRP", "TONE.WAV"}).out, "a new tone");
}

TEST_F(grp_mount, a_failed_write_keeps_the_overlay_and_the_next_mount_goes_on) {
    archive a;
    a.entries = {{"TONE.WAV", "tone"}, {"README.TXT", "read me"}};
    write_archive(a, "A.GRP");
    const std::string before = fixture::read_file(work / "A.GRP");
    fs::create_directory(work / "m");
    mounted.push_back(work / "m");
    // The overlay is named here, relative to work, so that the test can look into it and hand it
    // to the second mount.
    ASSERT_EQ(grp({"mount", "--write", "-o", "overlay=keep", "A.GRP", "m"}).status, 0);
    fixture::write_file(work / "m" / "TONE.WAV", "a new tone");
    // Another writer holds the archive at the unmount: nothing written.
    const int held = ::open((work / "A.GRP").c_str(), O_RDONLY);
    // An exclusive flock needs no write access, so a read-only descriptor will do. It is taken
    // while the folder is mounted: a mount that held a flock on this file would make the call
    // wait. Closing the descriptor after the unmount frees the archive for the second attempt.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    fixture::process_result r = grp({"unmount", "m"});
    ::close(held);
    // Status 2 reports that the archive was not written, not that the folder is still mounted: the
    // same folder is mounted again below.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("another process"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the overlay is kept"), std::string::npos) << r.err;
    EXPECT_TRUE(fixture::read_file(work / "A.GRP") == before);
    // The overlay keeps a changed file as an ordinary file under its own name, so the edit could
    // be taken out by hand even without another mount.
    EXPECT_TRUE(fs::exists(work / "keep" / "TONE.WAV"));
    // Mounted again with it: the change is there, and lands at the unmount.
    ASSERT_EQ(grp({"mount", "--write", "-o", "overlay=keep", "A.GRP", "m"}).status, 0);
    EXPECT_EQ(fixture::read_file(work / "m" / "TONE.WAV"), "a new tone");
    EXPECT_EQ(grp({"unmount", "m"}).status, 0);
    EXPECT_EQ(grp({"cat", "A.GRP", "TONE.WAV"}).out, "a new tone");
    EXPECT_FALSE(fs::exists(work / "keep"));
}

TEST_F(grp_mount, a_full_file_system_at_the_unmount_keeps_the_overlay) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to mount a small tmpfs in the test's folder";
    }
    // The archive on a file system with no room for its new copy.
    const fs::path small = work / "small";
    fs::create_directory(small);
    // Noted for teardown only after the mount has succeeded, in the list detached after the FUSE
    // folders.
    ASSERT_EQ(std::system(("mount -t tmpfs -o size=64k tmpfs '" + small.string() + "'").c_str()),
              0);
    small_file_systems.push_back(small);
    archive a;
    // The numbers make the copy fail and nothing before it. The archive takes a little over 40 KiB
    // of the 64, and its replacement needs over 30 KiB while the old one is still there: more than
    // 70 in all. The overlay lies in work, outside the tmpfs, so the write through the mount has
    // room.
    a.entries = {{"TONE.WAV", fixture::pattern(40 << 10, 3)}, {"README.TXT", "read me"}};
    write_archive(a, "small/A.GRP");
    const std::string before = fixture::read_file(small / "A.GRP");
    fs::create_directory(work / "m");
    mounted.push_back(work / "m");
    ASSERT_EQ(grp({"mount", "--write", "-o", "overlay=keep", "small/A.GRP", "m"}).status, 0);
    const std::string tone = fixture::pattern(30 << 10, 5);
    fixture::write_file(work / "m" / "TONE.WAV", tone);
    fixture::process_result r = grp({"unmount", "m"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("the overlay is kept"), std::string::npos) << r.err;
    EXPECT_TRUE(fixture::read_file(small / "A.GRP") == before);
    std::vector<std::string> left;
    for (const fs::directory_entry& e : fs::directory_iterator(small)) {
        left.push_back(e.path().filename().string());
    }
    // The failed attempt must clear up after itself: a partial copy left here would also take up
    // room the next attempt needs.
    EXPECT_EQ(left, std::vector<std::string>{"A.GRP"});
    // Room made: the second mount with the same overlay commits it.
    ASSERT_EQ(std::system(("mount -o remount,size=1m '" + small.string() + "'").c_str()), 0);
    ASSERT_EQ(grp({"mount", "--write", "-o", "overlay=keep", "small/A.GRP", "m"}).status, 0);
    EXPECT_EQ(grp({"unmount", "m"}).status, 0);
    EXPECT_TRUE(grp({"cat", "small/A.GRP", "TONE.WAV"}).out == tone);
    EXPECT_FALSE(fs::exists(work / "keep"));
}

// The written view against a real folder, side by side: operations drawn
// from a table with a fixed seed, each applied to both with the same
// operands, their results compared, then the view compared with the folder
// (names, bytes, sizes, and the same files under the same inodes); at the
// end of each round the archive after the unmount is what grp sync
// --delete makes of the folder.
struct model_world {
    // The folder the operations work in: the mount for one world, an ordinary folder for the
    // other.
    fs::path root;
    std::vector<int> held;  // open files, the same in both worlds by position
};

struct model_op {
    const char* what;
    // A share relative to the other weights, not a percentage. They add up to 39, so "write" with
    // 6 comes up in about 15 steps of 100.
    int weight;
    // Applies the operation to one world with the operands drawn: its
    // results as text, compared across the worlds.
    std::function<std::string(model_world&, const std::vector<std::string>&,
                              const std::vector<std::size_t>&)>
        run;
};

// Turns a call's result into text that can be compared between the worlds: "0" or a byte count for
// success, a minus and the error's text for failure, such as "-No such file or directory". It
// reads errno, so it must be given the result before another call can change it.
std::string outcome(long result) {
    return result < 0 ? "-" + std::string(std::strerror(errno)) : std::to_string(result);
}

// A negative at writes at the descriptor's own position, which is the start, or the end under
// O_APPEND. Any other value writes at that offset. The text is made before the close, which could
// change errno, and an open that fails gives the open's error.
std::string put_bytes(const fs::path& file, int flags, const std::string& bytes, off_t at) {
    const int fd = ::open(file.c_str(), flags, 0644);
    if (fd < 0) {
        return outcome(-1);
    }
    const std::string r = outcome(at < 0 ? ::write(fd, bytes.data(), bytes.size())
                                         : ::pwrite(fd, bytes.data(), bytes.size(), at));
    ::close(fd);
    return r;
}

const std::vector<model_op>& model_ops() {
    // Built once and indexed by the weighted draw, so moving or inserting a row changes which
    // operations the fixed seed produces. Each row receives two names in n and four numbers in k
    // whether it uses them or not, which keeps the draws of later steps independent of the row
    // chosen.
    static const std::vector<model_op> ops = {
        {"write", 6,
         [](model_world& w, const auto& n, const auto& k) {
             // The remainders turn any number drawn into a usable operand: 7003 % 3000 gives a
             // length of 1003, and a length of 0 is possible, which leaves an empty file. The
             // second number varies the bytes.
             return put_bytes(w.root / n[0], O_WRONLY | O_CREAT | O_TRUNC,
                              fixture::pattern(k[0] % 3000, static_cast<int>(k[1] % 50)), -1);
         }},
        {"append", 3,
         [](model_world& w, const auto& n, const auto& k) {
             // No O_CREAT here: for a name that does not exist both worlds must fail with the same
             // error, which is as much part of the comparison as the bytes are.
             return put_bytes(w.root / n[0], O_WRONLY | O_APPEND,
                              fixture::pattern(k[0] % 500, static_cast<int>(k[1] % 50)), -1);
         }},
        {"write inside", 3,
         [](model_world& w, const auto& n, const auto& k) {
             // The offset may lie beyond the end of the file. Writing at 100 into a file of 10
             // bytes must leave bytes 10 to 99 as zeros, in the view as in a folder.
             return put_bytes(w.root / n[0], O_WRONLY,
                              fixture::pattern(k[0] % 300, static_cast<int>(k[1] % 50)),
                              static_cast<off_t>(k[2] % 3000));
         }},
        {"truncate", 3,
         [](model_world& w, const auto& n, const auto& k) {
             // Goes both ways: a length above the present size extends the file with zeros.
             return outcome(::truncate((w.root / n[0]).c_str(), static_cast<off_t>(k[0] % 4000)));
         }},
        {"rename", 6,
         [](model_world& w, const auto& n, const auto&) {
             // Both names come from the same small pool. They may be equal, when rename succeeds
             // and does nothing, and the second may exist, when its file is replaced.
             return outcome(::rename((w.root / n[0]).c_str(), (w.root / n[1]).c_str()));
         }},
        {"rename and back", 2,
         [](model_world& w, const auto& n, const auto&) {
             // The second rename is tried whatever the first gave. With the first name missing and
             // the second present, the first call fails and the second still moves a file. Both
             // outcomes are joined into one text.
             const std::string there =
                 outcome(::rename((w.root / n[0]).c_str(), (w.root / n[1]).c_str()));
             return there + outcome(::rename((w.root / n[1]).c_str(), (w.root / n[0]).c_str()));
         }},
        {"save as editors do", 2,
         [](model_world& w, const auto& n, const auto& k) {
             // mv A A~; write A; rm A~
             std::string r = outcome(::rename((w.root / n[0]).c_str(), (w.root / n[1]).c_str()));
             // No step depends on the one before having worked: with no old file to move, the new
             // one is still written and the last unlink reports what it finds. When both names are
             // the same, the file just written is the one removed.
             r += put_bytes(w.root / n[0], O_WRONLY | O_CREAT | O_TRUNC,
                            fixture::pattern(k[0] % 2000, static_cast<int>(k[1] % 50)), -1);
             return r + outcome(::unlink((w.root / n[1]).c_str()));
         }},
        {"remove", 3,
         [](model_world& w, const auto& n, const auto&) {
             return outcome(::unlink((w.root / n[0]).c_str()));
         }},
        {"hold open", 2,
         [](model_world& w, const auto& n, const auto&) {
             // At most four files are held. -2 marks a full list, apart from the -1 of a failed
             // open, and success is told as 0 rather than as the descriptor, whose number differs
             // between the two worlds.
             const int fd = w.held.size() < 4 ? ::open((w.root / n[0]).c_str(), O_RDWR) : -2;
             if (fd >= 0) {
                 w.held.push_back(fd);
             }
             return fd == -2 ? std::string("full") : outcome(fd < 0 ? -1 : 0);
         }},
        {"write held", 3,
         [](model_world& w, const auto&, const auto& k) {
             if (w.held.empty()) {
                 return std::string("none");
             }
             const std::string bytes = fixture::pattern(k[0] % 400, static_cast<int>(k[1] % 50));
             // The same position in both lists stands for the same file, which may have been
             // renamed, replaced or removed since it was opened. Writing to it must still reach
             // that file and no newer one under its old name.
             return outcome(::pwrite(w.held[k[2] % w.held.size()], bytes.data(), bytes.size(),
                                     static_cast<off_t>(k[3] % 2000)));
         }},
        {"read held", 3,
         [](model_world& w, const auto&, const auto& k) {
             if (w.held.empty()) {
                 return std::string("none");
             }
             // Compares what the open file looks like: size, link count, the number of bytes read
             // and their hash. The link count shows whether a removed file that is still open is
             // reported as a folder's would be. At most the first 5000 bytes are read.
             const int fd = w.held[k[2] % w.held.size()];
             struct stat st {};
             const std::string looked = outcome(::fstat(fd, &st));
             std::string got(5000, '\0');
             const ssize_t n = ::pread(fd, got.data(), got.size(), 0);
             got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
             return looked + " size " + std::to_string(st.st_size) + " nlink " +
                    std::to_string(st.st_nlink) + " " + outcome(n) + " " +
                    std::to_string(std::hash<std::string>{}(got));
         }},
        {"truncate held", 1,
         [](model_world& w, const auto&, const auto& k) {
             if (w.held.empty()) {
                 return std::string("none");
             }
             return outcome(
                 ::ftruncate(w.held[k[2] % w.held.size()], static_cast<off_t>(k[0] % 3000)));
         }},
        {"close held", 2,
         [](model_world& w, const auto&, const auto& k) {
             if (w.held.empty()) {
                 return std::string("none");
             }
             // Erased by position, so the entries after it move down alike in both worlds and the
             // lists stay in step. For a removed file this close may be the last thing that kept
             // it alive.
             const std::size_t at = k[2] % w.held.size();
             ::close(w.held[at]);
             w.held.erase(w.held.begin() + static_cast<std::ptrdiff_t>(at));
             return std::string("closed");
         }},
    };
    return ops;
}

// A folder's files: name to size and bytes (hashed), and name to inode.
std::map<std::string, std::string> files_and_inodes(const fs::path& folder,
                                                    std::map<std::string, ino_t>& inodes) {
    // The contents are returned as a size and a hash, which keeps a failed comparison short even
    // for the file of 70000 bytes. The inodes go out separately: the two file systems number their
    // files differently, so they cannot be compared directly.
    std::map<std::string, std::string> found;
    inodes.clear();
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        struct stat st;
        const std::string name = e.path().filename().string();
        ::stat(e.path().c_str(), &st);
        inodes[name] = st.st_ino;
        found[name] = "size " + std::to_string(st.st_size) + ", bytes hashed " +
                      std::to_string(std::hash<std::string>{}(fixture::read_file(e.path())));
    }
    return found;
}

TEST_F(grp_mount, the_written_view_behaves_as_a_folder_does_step_by_step) {
    // Eight names for thousands of steps, so that renames onto existing files, re-created names
    // and operations on missing ones come up often. Each fits into 12 bytes and no two differ just
    // in case, so nothing has to be kept back at the unmount.
    const std::vector<std::string> pool = {"A.TXT", "B.TXT", "OLD.TXT", "A.TXT~",
                                           "C.BIN", "D",     "E.WAV",   "F.MAP"};
    archive a;
    // The starting entries cover a short text, one of 2000 bytes, one of 70000, beyond what the
    // operations themselves write, and an empty one. The other four names begin absent.
    a.entries = {{"A.TXT", "old A"},
                 {"B.TXT", fixture::pattern(2000, 3)},
                 {"C.BIN", fixture::pattern(70000, 4)},
                 {"D", ""}};
    write_archive(a, "A.GRP");
    write_archive(a, "REF.GRP");
    model_world view{work / "m", {}}, model{work / "model", {}};
    fs::create_directories(model.root);
    // The model starts as the archive's contents written out as plain files, so both worlds agree
    // before the first step.
    for (const entry& e : a.entries) {
        fixture::write_file(model.root / e.name, e.data);
    }
    fs::create_directory(view.root);
    mounted.push_back(view.root);
    std::mt19937 random(38);
    int total = 0;
    std::vector<int> weights;
    for (const model_op& op : model_ops()) {
        weights.push_back(op.weight);
    }
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
    // Each round mounts the archive that the round before wrote, while the model's folder simply
    // carries on. A fault in writing the archive would therefore also show as a difference in the
    // following round.
    constexpr int rounds = 4, steps = 1000;
    for (int round = 0; round < rounds; ++round) {
        ASSERT_EQ(grp({"mount", "--write", "A.GRP", "m"}).status, 0);
        std::map<ino_t, ino_t> was;  // the folder's inode: the view's, at the step before
        // The folder's files of the step before, held: none of their
        // inodes is given to a new file meanwhile.
        std::vector<int> pinned;
        for (int step = 0; step < steps; ++step, ++total) {
            const model_op& op = model_ops()[pick(random)];
            // The elements of a braced list are evaluated from left to right, so the draws are
            // made in a fixed order and step 731, say, has the same operands in each run. As
            // arguments of a function call their order would be open.
            const std::vector<std::string> names = {pool[random() % pool.size()],
                                                    pool[random() % pool.size()]};
            const std::vector<std::size_t> numbers = {random(), random(), random(), random()};
            // The results are plain text, so an error taken in one world and a success in the
            // other already fails here, with the step, the operation and both names, before the
            // folders are read.
            const std::string in_model = op.run(model, names, numbers);
            const std::string in_view = op.run(view, names, numbers);
            const std::string where =
                "step " + std::to_string(total) + ": " + op.what + " " + names[0] + " " + names[1];
            ASSERT_EQ(in_view, in_model) << where;
            std::map<std::string, ino_t> view_inodes, model_inodes;
            ASSERT_EQ(files_and_inodes(view.root, view_inodes),
                      files_and_inodes(model.root, model_inodes))
                << where;
            // A file keeps its inode while it lives, and no two share one.
            std::map<ino_t, ino_t> now;
            std::set<ino_t> given;
            for (const auto& [name, ino] : model_inodes) {
                // Ties the two numberings together by name: the model's inode says which file this
                // is, the view's inode is what is tested.
                const ino_t seen = view_inodes[name];
                ASSERT_TRUE(given.insert(seen).second) << where << ": " << name;
                // A file known from the step before must show the same inode in the view, under
                // whatever name it now has: if A.TXT becomes B.TXT, the number moves with it. A
                // new file must get a number that no file of the step before had, so a program
                // cannot take it for one just removed.
                if (was.count(ino) != 0) {
                    ASSERT_EQ(seen, was[ino]) << where << ": " << name;
                } else {
                    for (const auto& [before, in_view_before] : was) {
                        ASSERT_NE(seen, in_view_before) << where << ": " << name;
                    }
                }
                now[ino] = seen;
            }
            was = now;
            // The new descriptors are opened before the old ones are closed, so a living file is
            // held throughout. A file removed in the coming step stays held until after its
            // comparison. Otherwise the model's file system could give its inode to a new file,
            // and was would take that for the old one. O_PATH holds the inode without opening the
            // file for reading.
            std::vector<int> pins;
            for (const auto& [name, ino] : model_inodes) {
                pins.push_back(::open((model.root / name).c_str(), O_PATH | O_NOFOLLOW));
            }
            for (const int fd : pinned) {
                ::close(fd);
            }
            pinned = pins;
        }
        for (const int fd : pinned) {
            ::close(fd);
        }
        // The view's files are closed before the unmount, since open descriptors keep a mounted
        // file system busy. The model's go as well, so both lists start the next round empty.
        for (model_world* w : {&view, &model}) {
            for (const int fd : w->held) {
                ::close(fd);
            }
            w->held.clear();
        }
        fixture::process_result r = grp({"unmount", "m"});
        ASSERT_EQ(r.status, 0) << r.err;
        // REF.GRP goes through the same rounds, brought up to date from the model by sync. The
        // comparison after each round therefore covers how the changes pile up, and not just the
        // first edit of a fresh archive.
        ASSERT_EQ(grp({"sync", "--delete", "REF.GRP", "model"}).status, 0);
        ASSERT_TRUE(fixture::read_file(work / "A.GRP") == fixture::read_file(work / "REF.GRP"))
            << "round " << round;
    }
    EXPECT_EQ(total, rounds * steps);
    EXPECT_FALSE(fs::exists(work / ".A.GRP.overlay"));
}

TEST_F(grp_mount, the_overlay_is_the_users_own_or_refused_and_nothing_beside_it_is_followed) {
    write_archive(three_entries(), "A.GRP");
    const std::string before = fixture::read_file(work / "A.GRP");
    const fs::path overlay = work / ".A.GRP.overlay";
    fs::create_directory(work / "m");
    mounted.push_back(work / "m");
    fs::create_directory(work / "elsewhere");
    struct overlay_case {
        const char* what;
        std::function<void()> make;
        std::string err;
        bool needs_root;
    };
    // Each case prepares the overlay's default place before the mount finds it. Giving a file to
    // another user needs root, so that case alone is passed over without it and the other two
    // still run.
    const overlay_case cases[] = {
        {"another user's, with a file and a removal list",
         [&] {
             fs::create_directory(overlay);
             fixture::write_file(overlay / "EVIL.EXE", "evil");
             // The length is given because the list ends in a NUL, at which a string made from the
             // literal alone would stop: 10 bytes of name and the NUL make 11. If the mount took
             // this list over, README.TXT would vanish from the view.
             fixture::write_file(overlay / ".grp-removed-names", std::string("README.TXT\0", 11));
             fixture::own_by(overlay, 65534);
             fixture::own_by(overlay / "EVIL.EXE", 65534);
         },
         "the overlay folder is refused: it belongs to another user (65534)\n", true},
        {"others may write in it",
         [&] {
             fs::create_directory(overlay);
             ::chmod(overlay.c_str(), 0777);
         },
         "the overlay folder is refused: others may write in it (mode 0777)\n", false},
        {"a link to a folder", [&] { fs::create_directory_symlink(work / "elsewhere", overlay); },
         "the overlay folder cannot be opened: not a folder (a link is not followed)\n", false},
    };
    for (const overlay_case& c : cases) {
        if (c.needs_root && !fixture::running_as_root()) {
            std::printf("skipped: %s: needs root, to act as another user\n", c.what);
            continue;
        }
        c.make();
        fixture::process_result r = grp({"mount", "--write", "A.GRP", "m"});
        EXPECT_EQ(r.status, 2) << c.what;
        // The whole text is compared, so nothing else may be said, and the overlay is named by its
        // full path although the command was given none.
        EXPECT_EQ(r.err, "grp: " + overlay.string() + ": cannot mount: " + c.err) << c.what;
        EXPECT_FALSE(is_mounted(work / "m")) << c.what;
        EXPECT_TRUE(fixture::read_file(work / "A.GRP") == before) << c.what;
        // Clears the place for the next case. For the link this removes the link itself and leaves
        // the folder it points to.
        fs::remove_all(overlay);
    }
    // Links where the lock and the status once were beside the overlay are
    // never followed: the mount's own files are inside its folder.
    fixture::write_file(work / "elsewhere" / "PRECIOUS", "precious");
    for (const char* beside : {".lock", ".status", ".waiting"}) {
        fs::create_symlink(work / "elsewhere" / "PRECIOUS",
                           work / (".A.GRP.overlay" + std::string(beside)));
    }
    ASSERT_EQ(grp({"mount", "--write", "A.GRP", "m"}).status, 0);
    struct stat st;
    ASSERT_EQ(::stat(overlay.c_str(), &st), 0);
    // The special bits are in the mask too, so the mode must be exactly 0700: the overlay holds
    // copies of the user's files and is closed to everybody else.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    fixture::write_file(work / "m" / "NEW.TXT", "new");
    fixture::process_result r = grp({"unmount", "m"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "m: written into the archive\n");
    EXPECT_EQ(grp({"cat", "A.GRP", "NEW.TXT"}).out, "new");
    // A mount that opened one of the three links for writing would have changed this file.
    EXPECT_EQ(fixture::read_file(work / "elsewhere" / "PRECIOUS"), "precious");
    EXPECT_FALSE(fs::exists(overlay));
}

TEST_F(grp_mount, a_second_written_mount_of_an_archive_or_an_overlay_is_refused_at_once) {
    write_archive(three_entries(), "A.GRP");
    write_archive(three_entries(), "B.GRP");
    fs::create_directory(work / "m");
    fs::create_directory(work / "n");
    mounted.push_back(work / "m");
    mounted.push_back(work / "n");
    ASSERT_EQ(grp({"mount", "--write", "A.GRP", "m"}).status, 0);
    fixture::write_file(work / "m" / "NEW.TXT", "new");
    // The refusal names the folder that holds the archive by its resolved path, so the expected
    // text is built from the same form.
    const std::string first = fs::canonical(work / "m").string();
    // The first two cases show that the archive is what is held: bringing another overlay does not
    // help. The third turns it round, with a different archive and the overlay already in use. The
    // messages differ in what they name.
    const refusal cases[] = {
        {{"mount", "--write", "A.GRP", "n"},
         "grp: A.GRP: cannot mount --write: " + first + " already holds it for writing\n"},
        {{"mount", "--write", "-o", "overlay=other", "A.GRP", "n"},
         "grp: A.GRP: cannot mount --write: " + first + " already holds it for writing\n"},
        {{"mount", "--write", "-o", "overlay=.A.GRP.overlay", "B.GRP", "n"},
         "grp: " + (work / ".A.GRP.overlay").string() +
             ": cannot mount --write: another mount is using this overlay folder\n"},
    };
    for (const refusal& c : cases) {
        fixture::process_result r = grp(c.args);
        EXPECT_EQ(r.status, 2) << c.args[3];
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(is_mounted(work / "n"));
    }
    // The first goes on as before.
    EXPECT_EQ(fixture::read_file(work / "m" / "NEW.TXT"), "new");
    fixture::process_result r = grp({"unmount", "m"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(grp({"cat", "A.GRP", "NEW.TXT"}).out, "new");
    // The second case was refused before its overlay was made, so a refused mount leaves no folder
    // behind.
    EXPECT_FALSE(fs::exists(work / "other"));
}

TEST_F(grp_mount, the_command_returns_to_a_caller_reading_its_output_through_a_pipe) {
    write_archive(three_entries(), "A.GRP");
    for (const bool write : {false, true}) {
        const std::string folder = write ? "w" : "r";
        fs::create_directory(work / folder);
        mounted.push_back(work / folder);
        // Standard output and error into one pipe, and another pipe's end
        // given as descriptor 3, as a shell passes what it holds.
        int out[2], given[2];
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        // Made without O_CLOEXEC, so its ends pass into the command as a shell's open descriptors
        // would. The copies dup2 makes in the child lose the flag in any case. A daemon that kept
        // one of them would leave the reader waiting for as long as the folder is mounted.
        ASSERT_EQ(::pipe(given), 0);
        const std::string tool = (fixture::own_directory() / GRP_EXE_NAME).string();
        std::vector<std::string> args = {tool, "mount", "A.GRP", folder};
        if (write) {
            args.insert(args.begin() + 2, "--write");
        }
        // The argument list is built before the fork, so the child does no more than dup2, chdir,
        // exec and _exit. It points into the strings of args, which must not change until then.
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            ::dup2(given[1], 3);
            // With no exec the child leaves with 127, as a shell does for a command it cannot run,
            // and without running the test program's exit handlers a second time.
            if (::chdir(work.c_str()) == 0) {
                ::execv(tool.c_str(), argv.data());
            }
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(given[1]);
        int waited = 0;
        ASSERT_EQ(::waitpid(child, &waited, 0), child);
        EXPECT_TRUE(WIFEXITED(waited) && WEXITSTATUS(waited) == 0) << folder;
        // The command has returned: nobody holds the pipes' other ends.
        for (const int end : {out[0], given[0]}) {
            ::fcntl(end, F_SETFL, O_NONBLOCK);
            char got[64];
            // End of file, 0, comes once no write end is left open, and it also shows that the
            // command printed nothing. Without blocking, an end still held by the daemon gives -1
            // and a failed check, where a plain read would hang.
            EXPECT_EQ(::read(end, got, sizeof got), 0) << folder << ": " << std::strerror(errno);
            ::close(end);
        }
        EXPECT_TRUE(is_mounted(work / folder));
        EXPECT_EQ(grp({"unmount", folder}).status, 0);
    }
}

TEST_F(grp_mount, names_the_archive_cannot_hold_are_taken_then_named_and_kept_at_the_unmount) {
    archive a;
    a.entries = {{"A.TXT", "a"}, {"B.TXT", "b"}, {"C.TXT", "c"}};
    write_archive(a, "A.GRP");
    ASSERT_EQ(mount_written("A.GRP", "m").status, 0);
    const fs::path m = work / "m";
    const fs::path overlay = work / ".A.GRP.overlay";
    // Each taken as a folder takes it; those that cannot be held stay.
    struct name_case {
        const char* name;
        const char* why;  // in the unmount's line for it; null: written
    };
    // The order is part of the test. NEW.TXT is made before new.txt, so the later one is the name
    // refused. The four names with a dot in front have more than 12 bytes, while CON. would fit
    // and is refused for what it is.
    const name_case cases[] = {
        {"a.txt", "differs only in case from A.TXT, which the archive holds"},
        {"NEW.TXT", nullptr},
        {"new.txt", "differs only in case from NEW.TXT, which is added"},
        {"CON.", "brindlow would not write this name on every platform"},
        {".README.TXT.swp", "a name of more than 12 bytes does not fit a record"},
        // The shapes of the mount's own files in the overlay: the view's
        // are its own, and the mount's are untouched.
        {".grp-mount-lock", "a name of more than 12 bytes does not fit a record"},
        {".grp-removed-names", "a name of more than 12 bytes does not fit a record"},
    };
    std::map<std::string, std::string> view;
    for (const name_case& c : cases) {
        // This file is given the form of a list of removed names, "A.TXT" and "B.TXT" each with a
        // NUL, 12 bytes together. Were it mistaken for the mount's own list, both entries would be
        // gone at the next mount. The other files get bytes that differ from each other, which the
        // matching below relies on.
        const std::string bytes = std::string(c.name) == ".grp-removed-names"
                                      ? std::string("A.TXT\0B.TXT\0", 12)
                                      : "bytes of " + std::string(c.name);
        // O_EXCL demands that the name is new: creating a.txt beside A.TXT must make a second
        // file, as on a file system that tells case apart.
        const int fd = ::open((m / c.name).c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
        ASSERT_GE(fd, 0) << c.name << ": " << std::strerror(errno);
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
        view[c.name] = bytes;
    }
    // A name renamed to its own in another case is its entry's, as sync
    // matches it; a removal and a link as before.
    ASSERT_EQ(::rename((m / "B.TXT").c_str(), (m / "b.txt").c_str()), 0) << std::strerror(errno);
    ASSERT_EQ(::unlink((m / "C.TXT").c_str()), 0);
    EXPECT_EQ(::link((m / "A.TXT").c_str(), (m / "D.TXT").c_str()), -1);
    EXPECT_EQ(errno, EPERM);
    view["A.TXT"] = "a";
    view["b.txt"] = "b";
    EXPECT_EQ(files_of(m), view);
    fixture::process_result r = grp({"unmount", "m"});
    // Status 1 lies between the two others: the archive was written, but some files were held back
    // and are named on standard error.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "m: written into the archive\n");
    // One line a file kept, naming the file in the overlay that holds its
    // bytes.
    std::map<std::string, std::string> said;  // a case's name: its line
    for (std::size_t at = 0; at < r.err.size(); at = r.err.find('\n', at) + 1) {
        const std::string line = r.err.substr(at, r.err.find('\n', at) - at);
        const std::size_t named_end = line.find(": refused: ");
        ASSERT_EQ(line.rfind("grp: ", 0), 0u) << line;
        ASSERT_NE(named_end, std::string::npos) << line;
        // The path sits between "grp: ", which is 5 bytes long, and ": refused: ". The check at
        // the end of the line uses 21, the length of "; kept in the overlay".
        const fs::path file = line.substr(5, named_end - 5);
        EXPECT_EQ(file.parent_path(), overlay) << line;
        EXPECT_EQ(line.substr(line.size() - 21), "; kept in the overlay") << line;
        // The file's name in the overlay need not be the name it had in the view, so it is
        // recognised by its bytes, which are different for each case.
        for (const auto& [name, bytes] : view) {
            if (fs::exists(file) && fixture::read_file(file) == bytes) {
                said[name] = line;
            }
        }
    }
    std::size_t kept = 0;
    for (const name_case& c : cases) {
        if (c.why != nullptr) {
            ++kept;
            EXPECT_NE(said[c.name].find(c.why), std::string::npos) << c.name << ": " << r.err;
        }
    }
    // Six of the seven cases have a reason. That many lines must have been matched to a file, and
    // that many newlines printed, so a line too many, a repeated one or one for NEW.TXT would be
    // noticed.
    EXPECT_EQ(said.size(), kept) << r.err;
    EXPECT_EQ(static_cast<std::size_t>(std::count(r.err.begin(), r.err.end(), '\n')), kept)
        << r.err;
    // The rest written: what sync --delete makes of the folder without them.
    fs::create_directory(work / "REF");
    fixture::write_file(work / "REF" / "A.TXT", "a");
    fixture::write_file(work / "REF" / "b.txt", "b");
    fixture::write_file(work / "REF" / "NEW.TXT", "bytes of NEW.TXT");
    write_archive(a, "REF.GRP");
    ASSERT_EQ(grp({"sync", "--delete", "REF.GRP", "REF"}).status, 0);
    EXPECT_TRUE(fixture::read_file(work / "A.GRP") == fixture::read_file(work / "REF.GRP"));
    // Renaming B.TXT to b.txt changes no entry: the archive keeps its own spelling, so the next
    // mount shows B.TXT again and the expected view is altered to match.
    EXPECT_EQ(grp({"list", "A.GRP"}).out, "A.TXT\nB.TXT\nNEW.TXT\n");
    // Mounted again, the view holds them still, by their names, and the
    // list of the archive's names removed that one of them is named like
    // removes nothing.
    ASSERT_EQ(mount_written("A.GRP", "m").status, 0);
    view.erase("b.txt");
    view["B.TXT"] = "b";
    EXPECT_EQ(files_of(m), view);
    for (const name_case& c : cases) {
        if (c.why != nullptr) {
            // With the held files gone from the view, nothing is left to write or keep. The
            // unmount then reports no change and removes the overlay, its own files included.
            ASSERT_EQ(::unlink((m / c.name).c_str()), 0) << c.name << ": " << std::strerror(errno);
        }
    }
    r = grp({"unmount", "m"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "m: nothing changed: the archive is untouched\n");
    EXPECT_FALSE(fs::exists(overlay));
    // A damaged archive: read only, it mounts; to write, it is refused.
    fixture::write_file(work / "D.GRP", laid_out({{"A.TXT", 0, 1}, {"B.TXT", 1, 100}}, "ab"));
    r = grp({"mount", "--write", "D.GRP", "m"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("grp: D.GRP: cannot mount --write: damaged (it can be mounted read only)"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(is_mounted(m));
    EXPECT_EQ(grp({"mount", "D.GRP", "m"}).status, 0);
    EXPECT_EQ(fixture::read_file(m / "A.TXT"), "a");
    r = grp({"unmount", "m"});
    EXPECT_EQ(r.status, 0) << r.err;
}

// Editors save through the written view as on a disk: a swap file beside
// the file while it is edited, a test file, the old file renamed away, a
// new one written, a temporary name renamed over the file. The edit lands;
// the names of the files between never reach the archive; a swap file left
// behind (an editor killed) is named at the unmount and kept.
TEST_F(grp_mount, an_editors_save_lands_and_its_files_between_never_reach_the_archive) {
    // Saves as an editor does that wants to be sure of its data: the bytes must be written in full
    // and fsync must succeed, so the view has to support flushing. A failed open skips the rest
    // and gives false.
    auto put = [](const fs::path& file, int flags, const std::string& bytes) {
        const int fd = ::open(file.c_str(), flags, 0644);
        const bool whole = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) ==
                                          static_cast<ssize_t>(bytes.size());
        const bool flushed = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
        return whole && flushed;
    };
    // made insists on a new name, for temporary and test files. over takes the name as it finds it
    // and empties a file already there.
    const int made = O_CREAT | O_EXCL | O_WRONLY;
    const int over = O_CREAT | O_TRUNC | O_WRONLY;
    struct save_case {
        const char* editor;
        // Saves bytes as README.TXT through the folder m; true when every
        // call succeeded.
        std::function<bool(const fs::path&, const std::string&)> save;
        const char* left;  // a file it leaves behind, or null
    };
    // The steps are chained, so a failed call stops the later ones and errno still tells about it,
    // unless the closing of the swap file changes it. quits decides whether the swap file is
    // removed at the end or left as by an editor that was killed.
    auto vim = [&](const fs::path& m, const std::string& bytes, bool quits) {
        // The swap file, open for the whole edit.
        const int swap = ::open((m / ".README.TXT.swp").c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
        bool ok = swap >= 0 && ::write(swap, "b0VIM", 5) == 5;
        // The folder tried, the old file kept aside, the new one written.
        ok = ok && put(m / "4913", made, "") && ::unlink((m / "4913").c_str()) == 0;
        ok = ok && ::rename((m / "README.TXT").c_str(), (m / "README.TXT~").c_str()) == 0;
        ok = ok && put(m / "README.TXT", over, bytes);
        ok = ok && ::unlink((m / "README.TXT~").c_str()) == 0;
        // Written through the descriptor opened at the start, after other files were renamed and
        // removed around it, and past the end: bytes 5 to 4095 were never written and must read as
        // zeros.
        ok = ok && ::pwrite(swap, "saved", 5, 4096) == 5;
        if (swap >= 0) {
            ::close(swap);
        }
        return ok && (!quits || ::unlink((m / ".README.TXT.swp").c_str()) == 0);
    };
    const save_case cases[] = {
        {"vim", [&](const fs::path& m, const std::string& b) { return vim(m, b, true); }, nullptr},
        {"a temporary name renamed over the file",
         [&](const fs::path& m, const std::string& b) {
             return put(m / "README.TXT.tmp", made, b) &&
                    ::rename((m / "README.TXT.tmp").c_str(), (m / "README.TXT").c_str()) == 0;
         },
         nullptr},
        {"a hidden stream renamed over the file",
         [&](const fs::path& m, const std::string& b) {
             return put(m / ".goutputstream-7QX2F1", made, b) &&
                    ::rename((m / ".goutputstream-7QX2F1").c_str(), (m / "README.TXT").c_str()) ==
                        0;
         },
         nullptr},
        {"vim, killed before it quits",
         [&](const fs::path& m, const std::string& b) { return vim(m, b, false); },
         ".README.TXT.swp"},
    };
    int k = 0;
    for (const save_case& c : cases) {
        const std::string grp_name = "E" + std::to_string(k) + ".GRP";
        const std::string folder = "e" + std::to_string(k++);
        archive a;
        a.entries = {{"README.TXT", "old text"}, {"TONE.WAV", "tone"}};
        write_archive(a, grp_name);
        ASSERT_EQ(mount_written(grp_name, folder).status, 0) << c.editor;
        const std::string edit = std::string("saved by ") + c.editor + "\n";
        ASSERT_TRUE(c.save(work / folder, edit)) << c.editor << ": " << std::strerror(errno);
        EXPECT_EQ(fixture::read_file(work / folder / "README.TXT"), edit) << c.editor;
        fixture::process_result r = grp({"unmount", folder});
        EXPECT_EQ(r.out, folder + ": written into the archive\n") << c.editor;
        EXPECT_EQ(grp({"cat", grp_name, "README.TXT"}).out, edit) << c.editor;
        // README.TXT keeps its first place even where it was renamed away and a new file written
        // under its name: the edit counts as a change to that entry, not as a removal and an
        // addition.
        EXPECT_EQ(grp({"list", grp_name}).out, "README.TXT\nTONE.WAV\n") << c.editor;
        const fs::path overlay = work / ("." + grp_name + ".overlay");
        if (c.left == nullptr) {
            EXPECT_EQ(r.status, 0) << c.editor << ": " << r.err;
            EXPECT_EQ(r.err, "") << c.editor;
            EXPECT_FALSE(fs::exists(overlay)) << c.editor;
        } else {
            EXPECT_EQ(r.status, 1) << c.editor << ": " << r.err;
            EXPECT_EQ(r.err, "grp: " + (overlay / c.left).string() +
                                 ": refused: a name of more than 12 bytes does not fit a "
                                 "record; kept in the overlay\n")
                << c.editor;
            EXPECT_EQ(hidden_files(overlay), std::vector<std::string>{c.left}) << c.editor;
            // What a killed editor needs for recovery, byte for byte: 5 bytes, 4091 zeros up to
            // offset 4096, then 5 more. The hole in the file must survive the unmount along with
            // the rest.
            std::string swap = "b0VIM" + std::string(4096 - 5, '\0') + "saved";
            EXPECT_TRUE(fixture::read_file(overlay / c.left) == swap) << c.editor;
        }
    }
}

// Patterns of --exclude and of the view's .grpignore keep new files in the
// overlay, unwritten and unsaid, as sync passes over a folder's; an entry
// they match is written as any other.
TEST_F(grp_mount, new_files_a_pattern_excludes_stay_in_the_overlay_unsaid) {
    archive a;
    a.entries = {{"README.TXT", "old"}, {"KEEP.BAK", "an entry"}};
    write_archive(a, "A.GRP");
    fs::create_directories(work / "m");
    mounted.push_back(work / "m");
    ASSERT_EQ(grp({"mount", "--write", "--exclude", "*.BAK", "A.GRP", "m"}).status, 0);
    // Written through the view, after the mount has begun, and with CRLF line ends: the pattern
    // has to work as *~ without the carriage return, and the comment line must exclude nothing.
    fixture::write_file(work / "m" / ".grpignore", "# an editor's\r\n*~\r\n");
    fixture::write_file(work / "m" / "README.TXT~", "old");
    fixture::write_file(work / "m" / "NOTES.BAK", "a backup");
    // KEEP.BAK matches *.BAK just as NOTES.BAK does, but the archive already has it, so its change
    // is written.
    fixture::write_file(work / "m" / "KEEP.BAK", "changed");
    fixture::write_file(work / "m" / "NEW.TXT", "new");
    const fixture::process_result r = grp({"unmount", "m"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(grp({"list", "A.GRP"}).out, "README.TXT\nKEEP.BAK\nNEW.TXT\n");
    EXPECT_EQ(grp({"cat", "A.GRP", "KEEP.BAK"}).out, "changed");
    std::vector<std::string> left;
    for (const fs::directory_entry& e : fs::directory_iterator(work / ".A.GRP.overlay")) {
        left.push_back(e.path().filename().string());
    }
    // A folder is listed in no particular order, so the names are sorted first. The .grpignore
    // file stays in the overlay with the files it holds back, ready for the next mount.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".grpignore", "NOTES.BAK", "README.TXT~"}));
    // --exclude goes with --write alone.
    EXPECT_EQ(grp({"mount", "--exclude", "*.BAK", "A.GRP", "m"}).status, 2);
}

TEST_F(grp_mount, any_path_serves_and_an_archive_inside_the_folder_is_refused) {
    struct path_case {
        std::string folder;  // holds the archive, its default overlay and the mount
        std::string archive;
        std::string overlay;  // -o overlay=, or none
    };
    // Characters that mean something on the way to a mount: a comma separates options and a
    // backslash escapes in FUSE's option strings, a percent sign starts a format, and blanks, tabs
    // and newlines are written as escapes in the kernel's mount table. Each must arrive as plain
    // text in the archive's name, the folder's and the overlay's.
    const path_case cases[] = {
        {"a,b", "X,Y.GRP", ""},
        {"back\\slash", "X\\Y.GRP", "back\\slash/o\\v"},
        {"a blank", "X Y.GRP", "a blank/o v"},
        {"per%cent", "X%41.GRP", ""},
        {"new\nline", "X\tY.GRP", ""},
        {"grp-write:1:2:x", "A.GRP", ""},
    };
    for (const path_case& c : cases) {
        fs::create_directories(work / c.folder / "m");
        mounted.push_back(work / c.folder / "m");
        archive a;
        a.entries = {{"A.TXT", "a"}};
        write_archive(a, c.folder + "/" + c.archive);
        std::vector<std::string> args = {"mount", "--write", c.folder + "/" + c.archive,
                                         c.folder + "/m"};
        if (!c.overlay.empty()) {
            args.insert(args.begin() + 2, {"-o", "overlay=" + c.overlay});
        }
        fixture::process_result r = grp(args);
        ASSERT_EQ(r.status, 0) << c.folder << ": " << r.err;
        fixture::write_file(work / c.folder / "m" / "NEW.TXT", "new");
        r = grp({"unmount", c.folder + "/m"});
        EXPECT_EQ(r.status, 0) << c.folder << ": " << r.err;
        EXPECT_NE(r.out.find(": written into the archive\n"), std::string::npos) << c.folder;
        EXPECT_EQ(grp({"cat", c.folder + "/" + c.archive, "NEW.TXT"}).out, "new") << c.folder;
        EXPECT_FALSE(is_mounted(work / c.folder / "m")) << c.folder;
        // Covers the default overlay and one named inside the folder, and a temporary copy of the
        // archive as well: nothing hidden may be left beside the archive.
        EXPECT_EQ(hidden_files(work / c.folder), std::vector<std::string>{}) << c.folder;
        // Read only, the same paths.
        ASSERT_EQ(grp({"mount", c.folder + "/" + c.archive, c.folder + "/m"}).status, 0);
        EXPECT_EQ(fixture::read_file(work / c.folder / "m" / "NEW.TXT"), "new");
        EXPECT_EQ(grp({"unmount", c.folder + "/m"}).status, 0) << c.folder;
    }
    fs::create_directory(work / "m");
    mounted.push_back(work / "m");
    // Written while m is still a plain folder. A mount over it would hide the archive, and a new
    // copy could not be put in its place by that path. The second case is the same trouble for the
    // overlay.
    write_archive(three_entries(), "m/X.GRP");
    write_archive(three_entries(), "A.GRP");
    const refusal refused[] = {
        {{"mount", "--write", "m/X.GRP", "m"},
         "grp: m: cannot mount --write: the archive is inside this folder\n"},
        {{"mount", "--write", "-o", "overlay=m/over", "A.GRP", "m"},
         "grp: m: cannot mount --write: the overlay folder is inside this folder\n"},
    };
    for (const refusal& c : refused) {
        fixture::process_result r = grp(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(is_mounted(work / "m"));
    }
    // Refused before the overlay was made, so the user's folder is left as it was.
    EXPECT_FALSE(fs::exists(work / "m" / "over"));
}

TEST_F(grp_mount, an_unmount_with_nothing_changed_says_so_and_statfs_is_the_overlays) {
    write_archive(three_entries(), "A.GRP");
    const std::string before = fixture::read_file(work / "A.GRP");
    struct stat was;
    ASSERT_EQ(::stat((work / "A.GRP").c_str(), &was), 0);
    ASSERT_EQ(mount_written("A.GRP", "m").status, 0);
    // What editors and cp look at before they write: the room of the
    // overlay's file system (here the archive's folder's).
    struct statvfs view, beside;
    ASSERT_EQ(::statvfs((work / "m").c_str(), &view), 0);
    ASSERT_EQ(::statvfs(work.c_str(), &beside), 0);
    EXPECT_GT(view.f_bavail, 0u);
    // The total size is compared, since free space can change between the two calls on a machine
    // doing other work. For free space it is enough that the view does not claim to be full, which
    // would keep programs from trying to write.
    EXPECT_EQ(view.f_frsize * view.f_blocks, beside.f_frsize * beside.f_blocks);
    // Any name the overlay takes: what the archive cannot hold is named at
    // the unmount and kept.
    EXPECT_EQ(view.f_namemax, beside.f_namemax);
    // Read, and written back with the same bytes: nothing changed.
    EXPECT_EQ(fixture::read_file(work / "m" / "README.TXT"), "read me\n");
    // The write opens the file for changing and so brings it into the overlay. Whether something
    // changed has to be decided by the bytes, not by the presence of a copy there.
    fixture::write_file(work / "m" / "README.TXT", "read me\n");
    fixture::process_result r = grp({"unmount", "m"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "m: nothing changed: the archive is untouched\n");
    EXPECT_EQ(r.err, "");
    struct stat now;
    ASSERT_EQ(::stat((work / "A.GRP").c_str(), &now), 0);
    // A rewritten archive put in place by a rename would have another inode, and one written where
    // it lies another time stamp. Both staying the same shows it was not touched at all.
    EXPECT_EQ(now.st_ino, was.st_ino);
    EXPECT_EQ(now.st_mtim.tv_nsec, was.st_mtim.tv_nsec);
    EXPECT_TRUE(fixture::read_file(work / "A.GRP") == before);
    EXPECT_FALSE(fs::exists(work / ".A.GRP.overlay"));
}

TEST_F(grp_mount, a_commit_of_every_kind_leaves_no_file_beside_the_archive_for_a_sweep) {
    // Another writer in the folder removes every temporary file nobody
    // holds locked: a removal, an update and an addition are written as
    // one edit, and only the new archive, locked, is named beside the
    // archive while it is put in place.
    write_archive(three_entries(), "A.GRP");
    ASSERT_EQ(mount_written("A.GRP", "m").status, 0);
    fs::remove(work / "m" / "LEVEL1.MAP");                  // rm
    fixture::write_file(work / "m" / "README.TXT", "new");  // update
    fixture::write_file(work / "m" / "NEW.TXT", "added");   // add
    // The watch is set after the three changes and before the unmount, so the events come from the
    // commit. It covers work itself and not the folders in it, so names used inside the overlay
    // are not reported.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, work.c_str(), IN_CREATE | IN_MOVED_TO), 0);
    fixture::process_result r = grp({"unmount", "m"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> named;
    alignas(inotify_event) char events[1 << 16];
    // The unmount has returned, so the events are already queued. The loop empties the queue and
    // ends at the first read that finds nothing, which a descriptor that does not block reports as
    // -1.
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
        for (char* at = events; at < events + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(at);
            const std::string name = e->len != 0 ? e->name : "";
            if (name.rfind(".grp-", 0) == 0 && name.size() > 4 &&
                name.compare(name.size() - 4, 4, ".tmp") == 0) {
                named.push_back(name);
            }
            // Events vary in length: each has a fixed part, then len bytes holding the name and
            // its padding, with len 0 for an event without a name. Moving on by the fixed part
            // alone would land inside a name. The buffer is aligned because events are read in
            // place.
            at += sizeof(inotify_event) + e->len;
        }
    }
    ::close(watch);
    // One name at most for a removal, an update and an addition: three separate edits would each
    // have put a new archive beside the old one. No name at all is accepted too.
    EXPECT_LE(named.size(), 1u) << testing::PrintToString(named);
    EXPECT_EQ(grp({"cat", "A.GRP", "NEW.TXT"}).out, "added");
    EXPECT_EQ(grp({"cat", "A.GRP", "README.TXT"}).out, "new");
}

TEST_F(grp_mount, an_archive_another_writer_changed_meanwhile_is_not_written_over) {
    archive a;
    a.entries = {{"TONE.WAV", "tone"}, {"README.TXT", "read me"}};
    write_archive(a, "A.GRP");
    ASSERT_EQ(mount_written("A.GRP", "m").status, 0);
    fixture::write_file(work / "m" / "NEW.TXT", "new");
    fs::remove(work / "m" / "TONE.WAV");
    // Another writer's update, put in place while the folder is mounted.
    fixture::write_file(work / "README.TXT", "theirs");
    // This succeeds while the folder is mounted for writing, so a written mount does not shut
    // other writers out. It has to notice them at the unmount.
    ASSERT_EQ(grp({"update", "A.GRP", "README.TXT"}).status, 0);
    const std::string theirs = fixture::read_file(work / "A.GRP");
    fixture::process_result r = grp({"unmount", "m"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("A.GRP: changed since it was mounted: not written"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("the overlay is kept"), std::string::npos) << r.err;
    // The other writer's version must survive in full. The refusal costs nothing, since the
    // changes wait in the overlay.
    EXPECT_TRUE(fixture::read_file(work / "A.GRP") == theirs);
    // Mounted again, the changes go on over the archive as it is now.
    ASSERT_EQ(grp({"mount", "--write", "A.GRP", "m"}).status, 0);
    // The overlay holds changes by name and not a whole archive. README.TXT was not changed
    // through the mount, so the other writer's text shows, while the removal of TONE.WAV and the
    // new file apply to this archive as they did to the old.
    EXPECT_EQ(fixture::read_file(work / "m" / "README.TXT"), "theirs");
    EXPECT_FALSE(fs::exists(work / "m" / "TONE.WAV"));
    r = grp({"unmount", "m"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(grp({"list", "A.GRP"}).out, "README.TXT\nNEW.TXT\n");
    EXPECT_EQ(grp({"cat", "A.GRP", "README.TXT"}).out, "theirs");
}

TEST_F(grp_mount, a_daemon_killed_in_a_copy_up_leaves_no_cut_copy_for_the_next_commit) {
    // The copy into the overlay goes a MiB a write: killed at its second,
    // a copy-up has written part of the file.
    archive a;
    // Three MiB and 5 bytes take four writes of at most a MiB, so the second one is well inside
    // the copy. The odd length leaves a last piece smaller than the others.
    const std::string big = fixture::pattern((3 << 20) + 5, 11);
    a.entries = {{"BIG.DAT", big}, {"SMALL.TXT", "small"}};
    write_archive(a, "A.GRP");
    const std::string before = fixture::read_file(work / "A.GRP");
    const fs::path overlay = work / ".A.GRP.overlay";
    struct copy_up_case {
        const char* what;
        // Makes the daemon copy the file up; true when the call succeeded.
        std::function<bool(const fs::path&)> touch;
    };
    const copy_up_case cases[] = {
        {"opened to write, never written",
         [](const fs::path& file) {
             const int fd = ::open(file.c_str(), O_RDWR);
             if (fd >= 0) {
                 ::close(fd);
             }
             return fd >= 0;
         }},
        {"truncated to a length of its own",
         [](const fs::path& file) { return ::truncate(file.c_str(), (2 << 20) + 3) == 0; }},
    };
    for (const copy_up_case& c : cases) {
        fixture::process_limits limits;
        // Counts only the write calls that concern the hidden copy, so writes to the daemon's
        // other files do not bring the kill forward.
        limits.stop_at = fixture::stop_point{"write,pwrite64",
                                             ".A.GRP.overlay/.grp-copying-BIG.DAT", 2, SIGKILL};
        {
            // The scope ends the run before the next mount: its destructor joins a thread that a
            // failed ASSERT has left running.
            foreground_run run;
            start_foreground(run, {"mount", "-f", "--write", "A.GRP", "m"}, "m", limits);
            ASSERT_TRUE(run.wait_until_mounted(true)) << c.what << run.result.err;
            // The daemon killed in the middle: the call fails, and the
            // folder goes with the daemon.
            ASSERT_FALSE(c.touch(work / "m" / "BIG.DAT")) << c.what;
            ASSERT_TRUE(run.wait_until_mounted(false)) << c.what;
            // Joined before result is read, since the thread fills it. stopped then confirms that
            // the kill came from the chosen write and not from some other end of the daemon.
            run.join();
            EXPECT_TRUE(run.result.stopped) << c.what << run.result.err;
        }
        // The half copy is under its hidden name, never the file's.
        EXPECT_TRUE(fs::exists(overlay / ".grp-copying-BIG.DAT")) << c.what;
        EXPECT_FALSE(fs::exists(overlay / "BIG.DAT")) << c.what;
        // The next mount sweeps it: nothing changed, the archive whole.
        ASSERT_EQ(mount_written("A.GRP", "m").status, 0) << c.what;
        // Reading the whole original back shows that the cut copy did not stand in for the
        // archive's entry. The unmount then finds nothing to write, although the killed daemon had
        // begun a change.
        EXPECT_TRUE(fixture::read_file(work / "m" / "BIG.DAT") == big) << c.what;
        fixture::process_result r = grp({"unmount", "m"});
        EXPECT_EQ(r.status, 0) << c.what << r.err;
        EXPECT_EQ(r.out, "m: nothing changed: the archive is untouched\n") << c.what;
        EXPECT_TRUE(fixture::read_file(work / "A.GRP") == before) << c.what;
        EXPECT_FALSE(fs::exists(overlay)) << c.what;
    }
    // Not killed, the same copy-up takes the file's name and lands.
    ASSERT_EQ(mount_written("A.GRP", "m").status, 0);
    ASSERT_EQ(::truncate((work / "m" / "BIG.DAT").c_str(), (2 << 20) + 3), 0);
    std::vector<std::string> kept = hidden_files(overlay);
    std::sort(kept.begin(), kept.end());
    // After a copy-up that ran to its end, the hidden name is gone and just the mount's own two
    // files are hidden here. BIG.DAT itself lies there under its plain name.
    EXPECT_EQ(kept, (std::vector<std::string>{".grp-mount-lock", ".grp-removed-names"}));
    EXPECT_EQ(grp({"unmount", "m"}).status, 0);
    EXPECT_TRUE(grp({"cat", "A.GRP", "BIG.DAT"}).out == big.substr(0, (2 << 20) + 3));
}

TEST_F(grp_mount, root_unmounts_another_users_written_mount_and_waits_for_its_write) {
    if (!fixture::running_as_root()) {
        GTEST_SKIP() << "needs root, to mount as another user";
    }
    const int user = 65534;
    // The other user must be able to pass through the temporary folder to reach work by its path.
    // Passing needs the execute bit alone, so the folder still cannot be listed.
    fs::permissions(temp.path,
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    write_archive(three_entries(), "A.GRP");
    fs::create_directory(work / "m");
    mounted.push_back(work / "m");
    // work is handed over as well, since the overlay and the new archive are created in it, and
    // the folder m because fusermount3 lets an ordinary user mount only where that user may write.
    for (const fs::path& p : {work, work / "A.GRP", work / "m"}) {
        ASSERT_TRUE(fixture::own_by(p, user));
    }
    ASSERT_EQ(grp({"mount", "--write", "A.GRP", "m"}, {.user = user}).status, 0);
    // Only the mount's user may use the folder (no allow_other).
    ASSERT_EQ(fixture::run_process("/bin/sh", {"-c", "echo new > m/NEW.TXT"}, work, temp.path,
                                   {.user = user})
                  .status,
              0);
    fixture::process_result r = grp({"unmount", "m"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "m: written into the archive\n");
    EXPECT_EQ(r.err, "");
    // Written by the time it returns, the archive still the user's.
    EXPECT_EQ(grp({"cat", "A.GRP", "NEW.TXT"}).out, "new\n");
    // The archive is replaced by a new file, so its owner is worth checking: root gives the
    // command, but the file must not become root's.
    EXPECT_EQ(fixture::owner_of(work / "A.GRP"), user);
    EXPECT_FALSE(fs::exists(work / ".A.GRP.overlay"));
}

TEST_F(grp_mount, of_two_written_mounts_of_an_archive_started_together_the_second_is_refused) {
    write_archive(three_entries(), "A.GRP");
    fs::create_directories(temp.path / "second");
    fs::create_directory(work / "n");
    mounted.push_back(work / "n");
    // The first held after it has looked at the mount table, before it
    // mounts: the second, with an overlay of its own, starts meanwhile.
    fixture::process_result second{};
    fixture::process_limits limits;
    // No signal is given, so the first mount is held at the creation of its overlay and goes on
    // once the hook returns. The second thus runs from start to end inside the gap between the
    // first one's look at the mount table and its own mount.
    limits.stop_at = fixture::stop_point{"mkdir,mkdirat", ".A.GRP.overlay", 1};
    limits.while_stopped = [&](int) {
        // Runs in a temporary folder of its own, since the first run is still under way in the
        // other.
        second = fixture::run_process(fixture::own_directory() / GRP_EXE_NAME,
                                      {"mount", "--write", "-o", "overlay=other", "A.GRP", "n"},
                                      work, temp.path / "second");
    };
    {
        foreground_run first;
        start_foreground(first, {"mount", "-f", "--write", "A.GRP", "m"}, "m", limits);
        ASSERT_TRUE(first.wait_until_mounted(true)) << first.result.err;
        fixture::write_file(work / "m" / "NEW.TXT", "new");
        fixture::process_result r = grp({"unmount", "m"});
        EXPECT_EQ(r.status, 0) << r.err;
        first.join();
        EXPECT_TRUE(first.result.stopped);
    }
    EXPECT_EQ(second.status, 2);
    // The message is not the one for an archive that is already mounted: no mount is in the table
    // yet that could be named, so the refusal must rest on something the first one took before
    // that.
    EXPECT_EQ(second.err,
              "grp: A.GRP: cannot mount --write: another mount is taking it for writing\n");
    EXPECT_FALSE(is_mounted(work / "n"));
    EXPECT_FALSE(fs::exists(work / "other"));
    EXPECT_EQ(grp({"cat", "A.GRP", "NEW.TXT"}).out, "new");
    // The daemon gone, the archive is free for the next.
    ASSERT_EQ(mount_written("A.GRP", "n").status, 0);
    EXPECT_EQ(grp({"unmount", "n"}).status, 0);
}

TEST_F(grp_mount, the_written_view_renames_without_replacing_and_refuses_links_and_nodes) {
    archive a;
    a.entries = {{"A.TXT", "a"}, {"B.TXT", "b"}};
    write_archive(a, "A.GRP");
    ASSERT_EQ(mount_written("A.GRP", "m").status, 0);
    const fs::path m = work / "m";
    // The paths are absolute, so AT_FDCWD is there just to fill the parameter. The flag makes a
    // name already in use an error, where a plain rename would replace its file.
    auto noreplace = [&](const char* from, const char* to) {
        return ::renameat2(AT_FDCWD, (m / from).c_str(), AT_FDCWD, (m / to).c_str(),
                           RENAME_NOREPLACE);
    };
    struct call_case {
        const char* what;
        std::function<int()> call;
        int error;  // 0 when it succeeds
    };
    // The calls build on each other. The second moves A.TXT to C.TXT, so that both names of the
    // exchange exist and its EINVAL speaks of the request and not of a missing file. The last
    // finds B.TXT still there and must leave it alone.
    const call_case cases[] = {
        {"rename without replacing onto a file", [&] { return noreplace("A.TXT", "B.TXT"); },
         EEXIST},
        {"rename without replacing to a free name", [&] { return noreplace("A.TXT", "C.TXT"); }, 0},
        {"rename exchanging",
         [&] {
             return ::renameat2(AT_FDCWD, (m / "B.TXT").c_str(), AT_FDCWD, (m / "C.TXT").c_str(),
                                RENAME_EXCHANGE);
         },
         EINVAL},
        {"a symbolic link", [&] { return ::symlink("B.TXT", (m / "L.TXT").c_str()); }, EPERM},
        {"a FIFO", [&] { return ::mkfifo((m / "F").c_str(), 0644); }, EPERM},
        {"a regular file by mknod",
         [&] { return ::mknod((m / "N.TXT").c_str(), S_IFREG | 0644, 0); }, 0},
        {"a regular file by mknod over one",
         [&] { return ::mknod((m / "B.TXT").c_str(), S_IFREG | 0644, 0); }, EEXIST},
    };
    for (const call_case& c : cases) {
        errno = 0;
        const int result = c.call();
        // errno is looked at only when the call failed, since a successful call need not set it. A
        // call that should have failed and did not shows as 0 against the error expected.
        EXPECT_EQ(result == 0 ? 0 : errno, c.error) << c.what << ": " << std::strerror(errno);
    }
    // Tells what the refused calls left: B.TXT with its own byte, C.TXT with what was A.TXT's, an
    // empty N.TXT, and no trace of the link or the FIFO.
    std::map<std::string, std::string> want = {{"B.TXT", "b"}, {"C.TXT", "a"}, {"N.TXT", ""}};
    EXPECT_EQ(files_of(m), want);
    fixture::process_result r = grp({"unmount", "m"});
    EXPECT_EQ(r.status, 0) << r.err;
    // C.TXT stands after B.TXT although its bytes came from the first entry: the archive takes a
    // rename to a new name as a removal and an addition at the end.
    EXPECT_EQ(grp({"list", "A.GRP"}).out, "B.TXT\nC.TXT\nN.TXT\n");
}

}  // namespace
