// The session of grp mount on libfuse3: the options (FUSE's own, and
// overlay=DIR), the paths made whole and the overlay found; the written
// mount's file system name, by which grp unmount and a second mount find
// it, and its one-at-a-time claim; the daemon letting go of its caller;
// serve (mount, the multithreaded loop, the commit and its status file);
// grp unmount, which waits for that status and says it again.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/archive_file.h"
#include "engine/edit.h"
#include "mount/mount.h"
#include "mount/served.h"
#include "platform/console.h"
#include "platform/replace.h"

namespace mount {

namespace {

// -o's options but overlay=DIR, which is grp's own.
std::string fuse_options(const char* given, std::string& overlay, unsigned& max_read) {
    std::string kept;
    const std::string all = given != nullptr ? given : "";
    for (std::size_t at = 0; at <= all.size();) {
        std::size_t end = all.find(',', at);
        if (end == std::string::npos) {
            end = all.size();
        }
        const std::string one = all.substr(at, end - at);
        if (one.rfind("overlay=", 0) == 0) {
            overlay = one.substr(8);
        } else if (!one.empty()) {
            if (one.rfind("max_read=", 0) == 0) {
                max_read = static_cast<unsigned>(std::strtoul(one.c_str() + 9, nullptr, 10));
            }
            kept += "," + one;
        }
        at = end + 1;
    }
    return kept;
}

// The hidden folder beside the archive: .NAME.overlay for NAME.
std::string default_overlay(const char* archive) {
    const std::string path = archive;
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    return dir + "." + path.substr(slash == std::string::npos ? 0 : slash + 1) + ".overlay";
}

// A path as the written mount's file system name carries it: FUSE's
// options split at commas and take backslashes as escapes, and the mount
// table escapes blanks, so every byte but these goes as %XX.
std::string encoded(const std::string& path) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : path) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
            std::strchr("/._-+~", b) != nullptr) {
            out += ch;
        } else {
            out += '%';
            out += digits[b >> 4];
            out += digits[b & 15];
        }
    }
    return out;
}

// text with each %XX made the byte it stands for.
std::string decoded(const std::string& text) {
    std::string out;
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '%' && k + 2 < text.size()) {
            out += static_cast<char>(std::strtoul(text.substr(k + 1, 2).c_str(), nullptr, 16));
            k += 2;
        } else {
            out += text[k];
        }
    }
    return out;
}

// A FUSE mount's user_id, from its file system's options; -1 for none.
long user_of(const platform::mount_entry& m) {
    const std::size_t user = m.options.find("user_id=");
    return user == std::string::npos ? -1 : std::strtol(m.options.c_str() + user + 8, nullptr, 10);
}

// A written mount's file system name: the archive's device and inode, then
// its overlay folder.
constexpr const char* written_mark = "grp-write:";

std::string claim_of(const platform::file_status& archive) {
    return std::string(written_mark) + std::to_string(archive.device) + ":" +
           std::to_string(archive.inode);
}

std::string written_source(const platform::file_status& archive, const std::string& overlay) {
    return claim_of(archive) + ":" + encoded(overlay);
}

// The overlay of a written mount's file system name; false for another.
bool overlay_of_source(const std::string& source, std::string& overlay) {
    if (source.rfind(written_mark, 0) != 0) {
        return false;
    }
    const std::size_t first = source.find(':', std::strlen(written_mark));
    const std::size_t second =
        first == std::string::npos ? std::string::npos : source.find(':', first + 1);
    if (second == std::string::npos) {
        return false;
    }
    overlay = decoded(source.substr(second + 1));
    return true;
}

// Whether path is folder or lies inside it (both whole, as realpath gives).
bool inside(const std::string& path, const std::string& folder) {
    return path == folder || folder == "/" ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == '/');
}

// path (absolute) with the folders that hold it resolved as far as they
// exist; its last name is kept as it is, a link there not followed.
std::string whole(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        return path;
    }
    const std::string holder = path.substr(0, slash);
    std::string real;
    if (platform::whole_path(holder.c_str(), real)) {
        return (real == "/" ? "" : real) + path.substr(slash);
    }
    return whole(holder) + path.substr(slash);
}

// What the daemon says once detached: its standard error is gone, so the
// system log has it too.
struct logged {
    const engine::sink* to;
    bool detached;
    std::string said;
};

void logged_diagnostic(void* context, const std::string& message, engine::problem kind, int error) {
    auto& l = *static_cast<logged*>(context);
    // Each line a record for grp unmount: the kind, the system's code, the
    // words.
    l.said +=
        std::to_string(static_cast<int>(kind)) + " " + std::to_string(error) + " " + message + "\n";
    if (l.detached) {
        platform::log_to_system("grp mount", message);
    } else {
        l.to->diagnostic(l.to->context, message, kind, error);
    }
}

bool logged_result(void* context, std::string_view text) {
    auto& l = *static_cast<logged*>(context);
    return l.detached || tell_text(*l.to, text);
}

bool logged_flush(void*) {
    return true;
}

// The mount that writes this archive already, if any: its folder.
bool written_elsewhere(const platform::file_status& archive, std::string& point) {
    const std::string mine = written_source(archive, "");
    for (const platform::mount_entry& m : platform::mount_table()) {
        if (m.source.rfind(mine, 0) == 0) {
            point = m.point;
            return true;
        }
    }
    return false;
}

// The session's hold on a written mount's overlay, from the overlay's
// checks until the commit's status is written; false, said, when it
// cannot be had. One written mount of an archive at a time, from before
// the mount table is looked at until its daemon ends: a name claimed from
// the archive's device and inode (claim), which the system frees however
// the process ends. Of two mounts started at the same moment, the second
// is refused its claim. lock: the overlay's, held while the daemon lives.
bool hold_for_writing(const char* archive_path, const std::string& overlay, folder& f, changes& c,
                      platform::file& claim, platform::file& lock, const engine::sink& io) {
    // Refused by the mount that holds it, named where it is mounted.
    std::string point;
    int error = 0;
    const platform::claim_result claimed = platform::claim_name(claim_of(f.opened), claim, error);
    if (claimed != platform::claim_result::failed && written_elsewhere(f.opened, point)) {
        engine::say(io, engine::problem::refused,
                    "%s: cannot mount --write: %s already holds it for writing",
                    engine::shown_path(archive_path).c_str(),
                    engine::shown_path(point.c_str()).c_str());
        return false;
    }
    if (claimed == platform::claim_result::held_elsewhere) {
        engine::say(io, engine::problem::refused,
                    "%s: cannot mount --write: another mount is taking it for writing",
                    engine::shown_path(archive_path).c_str());
        return false;
    }
    if (claimed == platform::claim_result::failed) {
        engine::say_error(io, error, "%s: cannot mount --write: %s",
                          engine::shown_path(archive_path).c_str(), engine::reason(error).c_str());
        return false;
    }
    c.dir = overlay + "/";
    c.next_inode = f.files.size() + 2;
    c.displaced.assign(f.files.size(), false);
    if (!open_overlay_folder(c, io)) {
        return false;
    }
    // While the daemon lives it holds the lock: grp unmount waits on it,
    // then reads the commit's status.
    platform::opening how;
    how.write = true;
    how.create = true;
    lock = own_file(c.held, lock_name, how, platform::user_id());
    if (!lock.is_open() ||
        platform::lock_for_writing(lock).result != platform::lock_result::taken) {
        engine::say(io, engine::problem::refused, "%s: cannot mount --write: %s",
                    engine::shown_path(overlay.c_str()).c_str(),
                    !lock.is_open() ? "its lock cannot be taken (a link, or not this user's)"
                                    : "another mount is using this overlay folder");
        return false;
    }
    platform::remove_in(c.held, status_name);
    platform::remove_in(c.held, waiting_name);
    if (!read_overlay(c, io)) {
        return false;
    }
    f.written = &c;
    return true;
}

// After the loop: the archive gets what the view held; on failure the
// overlay stays. The commit's status goes into the overlay for grp
// unmount, which waits on the lock.
engine::status commit_and_tell(const char* archive_path, const std::string& overlay,
                               const folder& f, changes& c, bool detached, const engine::sink& io) {
    logged words{&io, detached, {}};
    const engine::sink to{&words,        logged_result, logged_diagnostic,
                          logged_result, logged_flush,  nullptr,
                          nullptr,       false,         nullptr};
    bool changed = false;
    const engine::status s = commit(archive_path, f, c, to, changed);
    if (s == engine::status::cannot_run) {
        logged_diagnostic(&words,
                          engine::shown_path(overlay.c_str()) +
                              ": the overlay is kept: mount again with it to go on",
                          engine::problem::other, 0);
    }
    const std::string status_text = std::to_string(static_cast<int>(s)) +
                                    (changed ? " written\n" : " unchanged\n") + words.said;
    platform::opening how;
    how.read = false;
    how.write = true;
    how.create = true;
    how.truncate = true;
    const platform::file out = own_file(c.held, status_name, how, platform::user_id());
    if (out.is_open()) {
        (void)!platform::write(out, status_text.data(),
                               static_cast<std::uint32_t>(status_text.size()));
    }
    // Nobody waits (a plain fusermount3 -u): leave nothing behind.
    if (platform::status_in(c.held, waiting_name).kind == platform::file_kind::missing) {
        platform::remove_in(c.held, status_name);
        platform::remove_in(c.held, lock_name);
        platform::remove_empty_folder(overlay.c_str());  // only when the commit emptied it
    }
    return s;
}

}  // namespace

engine::status serve(const request& r, const engine::sink& io) {
    // What the caller gave: not passed on to fusermount3, which stays to
    // unmount the folder should the daemon be killed.
    const std::vector<std::intptr_t> given = platform::handles_given();
    engine::opened_archive archive;
    if (!engine::open_archive(r.archive, io, archive)) {
        return engine::status::cannot_run;
    }
    const platform::file_status at = platform::status_of_path(r.folder);
    if (at.kind != platform::file_kind::folder) {
        engine::say(io, engine::problem::argument, "%s: cannot mount: %s",
                    engine::shown_path(r.folder).c_str(),
                    at.kind == platform::file_kind::missing ? "no such folder" : "not a folder");
        return engine::status::cannot_run;
    }
    // Every change to a damaged archive would be refused at the unmount.
    if (r.write && !engine::archive_whole(archive, io)) {
        engine::say(io, engine::problem::damaged,
                    "%s: cannot mount --write: damaged (it can be mounted read only)",
                    engine::shown_path(r.archive).c_str());
        return engine::status::cannot_run;
    }
    folder f;
    f.archive = &archive.file;
    // Nothing a read-only mount serves changes under it. Every change to a
    // written one comes through the kernel, which updates what it holds:
    // a second is enough for ls -l to ask nothing more of a listing.
    f.timeout = r.write ? 1.0 : 86400.0;
    f.opened = platform::status_of(archive.file);
    changes c;
    c.excluded = engine::exclusions_of(r.excludes);
    if (f.opened.kind == platform::file_kind::missing ||
        !read_folder(archive, io, f, r.write ? &c.index : nullptr, &c.file_of)) {
        return engine::status::cannot_run;
    }
    // Paths made whole now: the daemon leaves this folder for /.
    std::string archive_path;
    if (!platform::whole_path(r.archive, archive_path) ||
        !platform::whole_path(r.folder, f.point)) {
        const int error = platform::last_error();
        engine::say_error(io, error, "%s: cannot mount: %s", engine::shown_path(r.archive).c_str(),
                          engine::reason(error).c_str());
        return engine::status::cannot_run;
    }
    std::string overlay = default_overlay(archive_path.c_str());
    const std::string more = fuse_options(r.options, overlay, f.max_read);
    if (!overlay.empty() && overlay[0] != '/') {
        const std::string here = platform::current_folder();
        overlay = (here.empty() ? std::string(".") : here) + "/" + overlay;
    }
    while (overlay.size() > 1 && overlay.back() == '/') {
        overlay.pop_back();
    }
    overlay = whole(overlay);
    platform::file lock;   // the overlay's, while the daemon lives
    platform::file claim;  // the archive's, for writing
    if (r.write) {
        // The commit opens these by name once the folder is unmounted:
        // inside it, they would be hidden by the mount while it lasts.
        const char* under = inside(archive_path, f.point) ? "the archive"
                            : inside(overlay, f.point)    ? "the overlay folder"
                                                          : nullptr;
        if (under != nullptr) {
            engine::say(io, engine::problem::refused,
                        "%s: cannot mount --write: %s is inside this folder",
                        engine::shown_path(r.folder).c_str(), under);
            return engine::status::cannot_run;
        }
        if (!hold_for_writing(r.archive, overlay, f, c, claim, lock, io)) {
            return engine::status::cannot_run;
        }
    }
    // A killed daemon leaves no dead folder behind. grp unmount finds the
    // overlay of a written mount by its file system name, and a second
    // written mount the archive.
    std::string options = std::string(r.write ? "rw" : "ro") +
                          ",auto_unmount,default_permissions,subtype=grp,fsname=" +
                          (r.write ? written_source(f.opened, overlay) : std::string("grp")) + more;
    const char* argv[] = {"grp", "-o", options.c_str(), nullptr};
    fuse_args args = FUSE_ARGS_INIT(3, const_cast<char**>(argv));
    const fuse_lowlevel_ops& ops = r.write ? writable_operations : read_only_operations;
    fuse_session* se = fuse_session_new(&args, &ops, sizeof ops, &f);
    if (se == nullptr) {
        engine::say(io, engine::problem::refused, "%s: cannot mount: the options are refused (%s)",
                    engine::shown_path(r.folder).c_str(), options.c_str());
        return engine::status::cannot_run;
    }
    constexpr const char* device = "/dev/fuse";
    if (!platform::may_read_and_write(device) || fuse_session_mount(se, r.folder) != 0) {
        engine::say(io, engine::problem::refused, "%s: cannot mount: %s",
                    engine::shown_path(r.folder).c_str(),
                    platform::nothing_at(platform::status_of_path(device))
                        ? "no FUSE on this system (/dev/fuse)"
                        : "FUSE refused it");
        fuse_session_destroy(se);
        return engine::status::cannot_run;
    }
    engine::flush_results(io);
    // In the background the command returns once the folder is mounted.
    // Detached, the daemon holds nothing of its caller's: the standard
    // streams go to /dev/null (fuse_daemonize), and so does the duplicate
    // of standard output the command line keeps for data; every other
    // descriptor it was given is closed. What it keeps is its own: the
    // archive, the overlay and its lock, /dev/fuse. Done before it
    // detaches, so that a caller reading its output through a pipe sees
    // the end as the command returns.
    if (!r.foreground) {
        platform::let_go_of(given, io.raw_out);
    }
    fuse_daemonize(r.foreground ? 1 : 0);
    // SIGTERM, SIGINT and SIGHUP end the loop, and the folder is unmounted.
    if (fuse_set_signal_handlers(se) != 0) {
        fuse_session_unmount(se);
        fuse_session_destroy(se);
        return engine::status::cannot_run;
    }
    fuse_loop_config config{};
    config.clone_fd = 0;
    config.max_idle_threads = 10;
    const int served = fuse_session_loop_mt(se, &config);
    fuse_remove_signal_handlers(se);
    fuse_session_unmount(se);
    fuse_session_destroy(se);
    engine::status s = served == 0 ? engine::status::ok : engine::status::fell_short;
    if (r.write) {
        archive.file = platform::file{};
        s = commit_and_tell(archive_path.c_str(), overlay, f, c, !r.foreground, io);
        // The archive free for the next mount before grp unmount, which
        // waits on the overlay's lock, returns.
        platform::close(claim);
        platform::close(lock);
        platform::close(c.held);
    }
    return s;
}

namespace {

// A diagnostic the daemon kept in its status file, "KIND CODE words", said
// again with its kind and code.
void said_again(const engine::sink& io, const std::string& line) {
    char* after_kind = nullptr;
    const long kind = std::strtol(line.c_str(), &after_kind, 10);
    char* after_code = nullptr;
    const long code = std::strtol(after_kind, &after_code, 10);
    const bool whole = after_kind != line.c_str() && after_code != after_kind &&
                       *after_code == ' ' && kind >= 0 &&
                       kind <= static_cast<long>(engine::problem::argument);
    io.diagnostic(io.context, whole ? std::string(after_code + 1) : line,
                  whole ? static_cast<engine::problem>(kind) : engine::problem::other,
                  whole ? static_cast<int>(code) : 0);
}

}  // namespace

engine::status unmount_folder(const char* folder_path, const engine::sink& io) {
    const std::string shown = engine::shown_path(folder_path);
    std::string real;
    if (!platform::whole_path(folder_path, real)) {
        const int error = platform::last_error();
        engine::say_error(io, error, "%s: cannot unmount: %s", shown.c_str(),
                          engine::reason(error).c_str());
        return engine::status::cannot_run;
    }
    std::string overlay;
    bool found = false, written = false;
    long user = -1;
    for (const platform::mount_entry& m : platform::mount_table()) {
        if (m.point == real) {
            found = true;
            written = overlay_of_source(m.source, overlay);
            user = user_of(m);
        }
    }
    if (!found) {
        engine::say(io, engine::problem::refused, "%s: cannot unmount: not mounted", shown.c_str());
        return engine::status::cannot_run;
    }
    // The overlay is trusted as the daemon trusts it: the mount's user's
    // own folder that nobody else may write in, its files never through a
    // link.
    platform::file dir;
    std::int64_t owner = platform::user_id();  // the mount's user: its overlay files are its own
    if (written) {
        dir = platform::open_folder_itself(overlay.c_str());
        const platform::file_status st = platform::status_of(dir);
        if (dir.is_open() &&
            (st.kind == platform::file_kind::missing || st.owner != user || (st.mode & 022) != 0)) {
            platform::close(dir);
        }
        owner = user;
        if (!dir.is_open()) {
            engine::say(io, engine::problem::other,
                        "%s: the overlay folder %s is not the mount's own: not waited for",
                        shown.c_str(), engine::shown_path(overlay.c_str()).c_str());
        }
    }
    // Told before the unmount, the daemon leaves its status for this wait.
    platform::opening marking;
    marking.read = false;
    marking.write = true;
    marking.create = true;
    if (dir.is_open()) {
        (void)own_file(dir, waiting_name, marking, owner);
    }
    if (platform::run_program({"fusermount3", "-u", "--", real}) != 0) {
        engine::say(io, engine::problem::io, "%s: cannot unmount: fusermount3 -u failed",
                    shown.c_str());
        if (dir.is_open()) {
            platform::remove_in(dir, waiting_name);
        }
        return engine::status::cannot_run;
    }
    if (!written) {
        return engine::status::ok;  // read only: nothing to write
    }
    if (!dir.is_open()) {
        return engine::status::cannot_run;
    }
    // The daemon holds the lock until the archive is written.
    platform::opening locking;
    locking.write = true;
    const platform::file lock = own_file(dir, lock_name, locking, owner);
    if (lock.is_open()) {
        (void)platform::wait_for_lock(lock);
    }
    std::string text;
    const platform::file status = own_file(dir, status_name, platform::opening{}, owner);
    if (status.is_open()) {
        char chunk[4096];
        for (std::uint32_t n;
             (n = platform::read_at(status, text.size(), chunk, sizeof chunk)) > 0;) {
            text.append(chunk, n);
        }
    }
    platform::remove_in(dir, lock_name);
    platform::remove_in(dir, status_name);
    platform::remove_in(dir, waiting_name);
    platform::close(dir);
    platform::remove_empty_folder(overlay.c_str());  // only when the commit emptied it
    if (text.empty()) {
        engine::say(io, engine::problem::io,
                    "%s: not written: the mount's daemon ended without saying how it went",
                    shown.c_str());
        return engine::status::cannot_run;
    }
    const int code = text[0] - '0';
    const std::size_t newline = text.find('\n');
    const bool changed = text.compare(0, newline, std::string(1, text[0]) + " written") == 0;
    for (std::size_t at = newline == std::string::npos ? text.size() : newline + 1;
         at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        said_again(io, text.substr(at, end - at));
        at = end + 1;
    }
    // Written but for what the overlay keeps (each file named), or not
    // flushed: said as written all the same.
    if (code == 0 || code == 1) {
        engine::tell(io,
                     changed ? "%s: written into the archive\n"
                             : "%s: nothing changed: the archive is untouched\n",
                     shown.c_str());
    }
    return code == 0   ? engine::status::ok
           : code == 1 ? engine::status::fell_short
                       : engine::status::cannot_run;
}

}  // namespace mount
