#!/usr/bin/env python3
"""Benchmarks brindlow and grp against what a user would run instead, and
grp extract against brindlow.

Workloads of random data, each as a GRP archive and as a tar archive of the
same files:
  big      4 entries of 128 MiB
  aligned  the same, each entry's data at a multiple of 4096 bytes
  small    20,000 entries of 1 KiB
  list     1,000,000 empty entries, for grp list -l against tar -tvf; and
           grp test of a sparse file of 4 GiB of zeros whose count says
           2^31 - 1, against cat of its bytes
  (small and big also time the Python package: every entry read against
           zipfile on a stored zip of the same files, one entry through
           open_entry against os.preadv; small its reads after the open by
           entry, index and name, and its open, against a plain loop of
           os.pread over the directory parsed with struct, in one run, with
           zipfile beside them; small the page's table of every entry in
           chromium, where build/web/brindlow.html is built)
  names    50,000 one-byte entries of one name against 50,000 of distinct
           names: diff, add, verify and update -n on each, the first no
           slower than 1.5 times its twin; and the bash completion of an
           archive's 20,000 entry names

Each comparison runs in alternating pairs with the page cache warm and the
output folders cleared outside the timed span, and prints the median time of
each side, the median of the pairwise ratios, each side's peak RSS and MiB/s.

  bench/bench.py [--tools build/default] [--pairs 11] [--dir build/bench] [--keep]
                 [--only WORKLOAD] [--against SIDE] [--baseline EARLIER_BUILD]
  bench/bench.py --smoke      tiny workloads, two pairs, no goals

A full run takes about fifteen minutes and about 3 GB in the benchmark
folder, which it removes at the end unless given --keep.

Standard library only; it builds nothing but its own data and the
create-only floor, the durable floor and the measure helper (bench/*.c, with the system's C
compiler).
"""

import argparse
import json
import os
import shutil
import statistics
import struct
import subprocess
import sys
import time
from dataclasses import dataclass

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
MIB = 1 << 20

# Goals: the largest median ratio of our side's time to the other side's.
GOALS = {
    ("big", "brindlow", "dd bs=1M"): 1.02,
    ("aligned", "brindlow", "dd bs=1M"): 1.05,
    ("aligned", "grp extract", "dd bs=1M"): 1.05,
    ("small", "brindlow", "GNU tar -x"): 0.85,
    ("small", "brindlow", "bsdtar -x"): 0.80,
    ("small", "brindlow", "create-only floor"): 1.02,
    ("big", "grp extract", "brindlow"): 1.02,
    ("small", "grp extract", "brindlow"): 1.02,
    ("small", "grp extract", "create-only floor"): 1.02,
    ("list", "grp list -l", "GNU tar -tv"): 0.03,
    ("list", "grp list -l", "baseline grp list -l"): 0.40,
    ("small", "grp create", "GNU tar -c"): 1.00,
    ("big", "grp create", "cat"): 1.05,
    ("big", "grp update", "cp"): 1.10,
    ("big", "grp create", "cat && sync"): 1.02,
    ("small", "grp create", "tar -cf && sync"): 0.70,
    ("big", "grp update", "cp && sync"): 1.05,
    ("small", "grp create", "durable floor"): 1.05,
    ("big", "grp create", "durable floor"): 1.02,
    ("big", "grp update", "durable floor"): 1.05,
    ("big", "grp sync", "cp && sync"): 1.05,
    ("big", "cp && grp sync --delete, in place", "cp && grp update, in place"): 1.05,
    ("small", "a Python edit of one entry", "grp update, run from Python"): 1.10,
    # The mount: ratios of times to their goals, of throughput as the
    # time's inverse (0.8 x grp cat is 1.25 x its time), of memory to
    # 16 bytes a record + 8 MiB.
    ("small", "grp mount", "the goal, 15 ms"): 1.00,
    ("small", "ls -l of the mount", "the goal, 300 ms"): 1.00,
    ("big", "cat through the mount, warm", "grp cat, warm"): 1.25,
    ("big", "cat through the mount, cold", "grp cat, cold"): 1.25,
    ("list", "the daemon's peak RSS", "16 bytes a record + 8 MiB"): 1.00,
    ("big", "grp diff", "cmp"): 1.10,
    ("big", "grp sum", "sha256sum"): 1.10,
    ("small", "brindlow.read, every entry", "zipfile.read, every entry"): 0.50,
    # Reads after the open against the least any reader in Python does: a
    # loop of os.pread over the directory parsed with struct.
    ("small", "brindlow.read by entry", "os.pread loop"): 1.50,
    ("small", "brindlow.read by index", "os.pread loop"): 1.50,
    ("small", "brindlow.read by name", "os.pread loop"): 2.00,
    ("small", "brindlow.open and entries", "the loop's parse"): 2.00,
    # At least 0.95 of preadv's speed: at most 1/0.95 of its time.
    ("big", "brindlow open_entry readinto", "os.preadv"): 1.053,
    ("list", "grp test, a directory of zeros", "cat"): 1.50,
    ("names", "grp diff, one name", "grp diff, distinct names"): 1.50,
    ("names", "grp add, one name", "grp add, distinct names"): 1.50,
    ("names", "grp verify, one name", "grp verify, distinct names"): 1.50,
    ("names", "grp update -n", "grp update"): 1.50,
    ("names", "completion of 20,000 names", "the goal, 0.5 s"): 1.00,
    ("names", "ls -l of the written mount", "ls -l of the read-only mount"): 1.50,
    ("small", "the page: the table of every entry", "the goal, 200 ms"): 1.00,
}
RSS_GOAL_KIB = 4 * 1024


@dataclass
class Workload:
    """count entries of size bytes, as NAME.grp and NAME.tar; the floor is the
    least any unpacker must do: dd's copy of the data, or the create-only
    floor's files."""

    name: str
    count: int
    size: int
    floor: str  # "dd", "create_floor" or "tar -tv"
    align: int = 1  # each entry's data starts at a multiple of this

    @property
    def data_at(self):
        """Where the first entry's data starts."""
        return -(-(44 + 30 * self.count) // self.align) * self.align

    @property
    def mib(self):
        return self.count * self.size / MIB


@dataclass
class Side:
    """One program under measure: it runs in the benchmark folder and writes
    into output, which it expects made beforehand when premade is set."""

    name: str
    argv: list
    output: str
    premade: bool
    statuses: tuple = (0,)  # the exit statuses of a run that went as it should


def entry_names(count):
    return ["F%05d.BIN" % i for i in range(count)]


def tar_header(name, size):
    """A ustar header, written here rather than by tarfile, which takes
    minutes over a million entries."""
    h = bytearray(512)
    h[0 : len(name)] = name.encode()
    h[100:108] = b"0000644\0"
    h[108:116] = b"0000000\0"
    h[116:124] = b"0000000\0"
    h[124:136] = b"%011o\0" % size
    h[136:148] = b"%011o\0" % 1700000000
    h[148:156] = b" " * 8
    h[156:157] = b"0"
    h[257:265] = b"ustar\x0000"
    h[148:156] = b"%06o\0 " % sum(h)
    return bytes(h)


def write_grp(path, names, sizes, blobs, align=1):
    """Data back to back after the directory, each entry's start rounded up
    to a multiple of align (packers commonly align to pages)."""
    count = len(names)
    header = bytearray(44)
    header[0:20] = b"brindlow bench data "
    struct.pack_into("<i", header, 28, count)
    offset = 44 + 30 * count
    directory = bytearray()
    starts = []
    for name, size in zip(names, sizes):
        offset = -(-offset // align) * align
        starts.append(offset)
        record = bytearray(30)
        record[0 : len(name)] = name.encode()
        struct.pack_into("<II", record, 14, offset, size)
        directory += record
        offset += size
    with open(path, "wb") as f:
        f.write(header)
        f.write(directory)
        for start, blob in zip(starts, blobs()):
            f.write(bytes(start - f.tell()))
            f.write(blob)


def write_tar(path, names, sizes, blobs):
    with open(path, "wb") as f:
        for name, size, blob in zip(names, sizes, blobs()):
            f.write(tar_header(name, size))
            f.write(blob)
            f.write(bytes(-size % 512))
        f.write(bytes(1024))


def make_workload(folder, w):
    """Writes the workload's .grp and .tar into folder once."""
    stamp = os.path.join(folder, "%s.%d.%d.ok" % (w.name, w.count, w.size))
    if os.path.exists(stamp):
        return
    names = entry_names(w.count)
    sizes = [w.size] * w.count
    seed = os.urandom(MIB) if w.size >= MIB else None

    def blobs():
        for _ in range(w.count):
            if w.size == 0:
                yield b""
            elif seed is None:
                yield os.urandom(w.size)
            else:
                # Random, but each entry differs from the others.
                head = os.urandom(64)
                yield (head + seed * (w.size // MIB))[: w.size]

    write_grp(os.path.join(folder, w.name + ".grp"), names, sizes, blobs, w.align)
    write_tar(os.path.join(folder, w.name + ".tar"), names, sizes, blobs)
    open(stamp, "w").close()


def run_timed(measure, side, cwd):
    """Runs a side through the measure helper; returns (seconds, peak RSS in KiB)."""
    proc = subprocess.run([measure] + side.argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    lines = proc.stderr.decode(errors="replace").strip().splitlines()
    if proc.returncode not in side.statuses or not lines:
        sys.exit("benchmark: %s failed with status %d: %s" % (side.argv[0], proc.returncode, "\n".join(lines)))
    seconds, kib = lines[-1].split()
    return float(seconds), int(kib)


def clear(side):
    """Empties a side's output folder; makes it anew for a side that expects
    it made (tar -C, dd), so that no side times a mkdir another does not."""
    shutil.rmtree(side.output, ignore_errors=True)
    if side.premade:
        os.mkdir(side.output)
    # Leaves no writeback of an earlier run to slow the next one down.
    os.sync()


def build_helper(folder, name):
    exe = os.path.join(folder, name)
    source = os.path.join(HERE, name + ".c")
    if not os.path.exists(exe) or os.path.getmtime(exe) < os.path.getmtime(source):
        cc = os.environ.get("CC", "cc")
        subprocess.run([cc, "-O2", "-o", exe, source], check=True)
    return exe


def other_sides(w, folder):
    """The workload's floor, then GNU tar and bsdtar where installed, all
    writing into NAME-other."""
    out = os.path.join(folder, w.name + "-other")
    sides = []
    if w.floor == "tar -tv":
        tar = shutil.which("tar")
        if tar:
            sides.append(Side("GNU tar -tv", [tar, "-tvf", w.name + ".tar"], out, True))
        return sides
    if w.floor == "dd":
        dd = shutil.which("dd")
        if dd:
            skip = w.data_at
            argv = [dd, "if=%s.grp" % w.name, "of=%s-other/data.bin" % w.name, "bs=1M",
                    "iflag=skip_bytes", "skip=%d" % skip, "status=none"]
            sides.append(Side("dd bs=1M", argv, out, True))
    else:
        floor = build_helper(folder, "create_floor")
        argv = [floor, w.name + "-other", str(w.count), str(w.size)]
        sides.append(Side("create-only floor", argv, out, False))
    for name, exe in (("GNU tar -x", shutil.which("tar")), ("bsdtar -x", shutil.which("bsdtar"))):
        if exe:
            sides.append(Side(name, [exe, "-xf", w.name + ".tar", "-C", w.name + "-other"], out, True))
    return sides


def compare(measure, folder, w, pairs, ours, theirs):
    """Runs the two sides in alternating pairs; returns the row of the table."""
    times = {"ours": [], "theirs": []}
    rss = {"ours": 0, "theirs": 0}
    for side in (ours, theirs):  # warm the page cache and the binaries
        clear(side)
        run_timed(measure, side, folder)
        clear(side)
    for i in range(pairs):
        order = (("ours", ours), ("theirs", theirs)) if i % 2 == 0 else (("theirs", theirs), ("ours", ours))
        for key, side in order:
            clear(side)
            seconds, kib = run_timed(measure, side, folder)
            times[key].append(seconds)
            rss[key] = max(rss[key], kib)
        clear(ours)
        clear(theirs)
    ours_median = statistics.median(times["ours"])
    theirs_median = statistics.median(times["theirs"])
    return {
        "workload": w.name,
        "ours": ours.name,
        "other": theirs.name,
        "ours_s": ours_median,
        "theirs_s": theirs_median,
        "ratio": statistics.median(a / b for a, b in zip(times["ours"], times["theirs"])),
        "ours_rss": rss["ours"],
        "theirs_rss": rss["theirs"],
        "ours_mibs": w.mib / ours_median,
        "theirs_mibs": w.mib / theirs_median,
    }


def mount_rows(w, folder, tools, pairs):
    """grp mount against its goals: the small workload's mount and ls -l,
    cat of a big entry through it against grp cat (warm, and cold where the
    page cache can be dropped), the daemon's memory for the list workload."""
    grp = os.path.join(tools, "grp")
    if not (os.access("/dev/fuse", os.W_OK) and shutil.which("fusermount3")):
        return []
    at = os.path.join(folder, w.name + "-mnt")
    os.makedirs(at, exist_ok=True)
    archive = w.name + ".grp"
    quiet = subprocess.DEVNULL

    def timed(argv):
        start = time.perf_counter()
        subprocess.run(argv, cwd=folder, check=True, stdout=quiet)
        return time.perf_counter() - start

    def unmount():
        subprocess.run(["fusermount3", "-u", at], check=False)

    def row(ours, other, ours_s, theirs_s, rss=0, ratio=None):
        return {"workload": w.name, "ours": ours, "other": other, "ours_s": ours_s,
                "theirs_s": theirs_s, "ratio": ratio if ratio is not None else ours_s / theirs_s,
                "ours_rss": rss, "theirs_rss": 0, "ours_mibs": 0.0, "theirs_mibs": 0.0}

    def drop_caches():
        try:
            subprocess.run(["sync"], check=True)
            with open("/proc/sys/vm/drop_caches", "w") as f:
                f.write("3\n")
            return True
        except OSError:
            return False

    # The other mounts, where installed, over the same files: squashfuse on
    # a squashfs of them, archivemount on a tar of them.
    others = []
    if w.floor in ("create_floor", "dd") and w.align == 1:
        files = unpacked_files(folder, w, os.path.join(tools, "brindlow"))
        if shutil.which("squashfuse") and shutil.which("mksquashfs"):
            image = os.path.join(folder, w.name + ".squashfs")
            if not os.path.exists(image):
                subprocess.run(["mksquashfs", files, image, "-noappend", "-quiet"], check=True,
                               stdout=quiet)
            others.append(("squashfuse", ["squashfuse", image, at]))
        if shutil.which("archivemount") and shutil.which("tar"):
            tarball = os.path.join(folder, w.name + ".tar")
            if not os.path.exists(tarball):
                subprocess.run(["tar", "-cf", tarball, "-C", files, "."], check=True)
            others.append(("archivemount", ["archivemount", "-o", "readonly", tarball, at]))

    rows = []
    if w.floor == "create_floor":
        mounts, lists = [], []
        for _ in range(pairs):
            mounts.append(timed([grp, "mount", archive, at]))
            lists.append(timed(["ls", "-l", at]))
            unmount()
        # The goals as sides of their own, a sleep started the same way, so
        # that starting a process counts on both.
        goal_15 = statistics.median(timed(["sleep", "0.015"]) for _ in range(pairs))
        goal_300 = statistics.median(timed(["sleep", "0.3"]) for _ in range(pairs))
        rows.append(row("grp mount", "the goal, 15 ms", statistics.median(mounts), goal_15))
        rows.append(row("ls -l of the mount", "the goal, 300 ms", statistics.median(lists),
                        goal_300))
        ours_list = statistics.median(lists)
        for other, argv in others:
            theirs = []
            for _ in range(pairs):
                subprocess.run(argv, cwd=folder, check=True, stdout=quiet)
                theirs.append(timed(["ls", "-l", at]))
                unmount()
            rows.append(row("ls -l of the mount", "ls -l of " + other, ours_list,
                            statistics.median(theirs)))
    elif w.floor == "dd" and w.align == 1:
        name = entry_names(w.count)[0]
        subprocess.run([grp, "mount", archive, at], cwd=folder, check=True)
        try:
            for mode in ("warm", "cold"):
                ours, theirs = [], []
                for _ in range(pairs):
                    if mode == "cold" and not drop_caches():
                        break
                    # Both into a pipe: grp cat to /dev/null would be a copy of
                    # nothing.
                    ours.append(timed(["sh", "-c", "cat %s/%s | wc -c" % (at, name)]))
                    if mode == "cold":
                        drop_caches()
                    theirs.append(timed(["sh", "-c", "%s cat %s %s | wc -c" % (grp, archive, name)]))
                if ours:
                    rows.append(row("cat through the mount, " + mode, "grp cat, " + mode,
                                    statistics.median(ours), statistics.median(theirs)))
        finally:
            unmount()
        # The same entry through the other mounts, warm.
        warm = [r for r in rows if r["ours"] == "cat through the mount, warm"]
        for other, argv in others:
            subprocess.run(argv, cwd=folder, check=True, stdout=quiet)
            try:
                theirs = [timed(["sh", "-c", "cat %s/%s | wc -c" % (at, name)]) for _ in range(pairs)]
            finally:
                unmount()
            if warm:
                rows.append(row("cat through the mount, warm", "cat through " + other + ", warm",
                                warm[0]["ours_s"], statistics.median(theirs)))
    elif w.floor == "names":
        # ls -l of the 50,000 entries of distinct names through the mount
        # that writes (nothing written) against the read-only one.
        written, read_only = [], []
        for _ in range(pairs):
            subprocess.run([grp, "mount", "--write", "distinct.grp", at], cwd=folder, check=True)
            try:
                written.append(timed(["ls", "-l", at]))
            finally:
                subprocess.run([grp, "unmount", at], cwd=folder, check=True, stdout=quiet)
            subprocess.run([grp, "mount", "distinct.grp", at], cwd=folder, check=True)
            try:
                read_only.append(timed(["ls", "-l", at]))
            finally:
                unmount()
        rows.append(row("ls -l of the written mount", "ls -l of the read-only mount",
                        statistics.median(written), statistics.median(read_only),
                        ratio=statistics.median(a / b for a, b in zip(written, read_only))))
    elif w.floor == "tar -tv":
        subprocess.run([grp, "mount", archive, at], cwd=folder, check=True)
        try:
            subprocess.run(["ls", at], check=True, stdout=quiet)
            held = os.path.realpath(os.path.join(folder, archive))
            peak = 0
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    fds = os.listdir("/proc/%s/fd" % pid)
                    if any(os.path.realpath("/proc/%s/fd/%s" % (pid, fd)) == held for fd in fds):
                        with open("/proc/%s/status" % pid) as f:
                            for line in f:
                                if line.startswith("VmHWM:"):
                                    peak = int(line.split()[1])
                except OSError:
                    continue
            goal_kib = (16 * w.count + 8 * MIB) // 1024
            rows.append(row("the daemon's peak RSS", "16 bytes a record + 8 MiB", 0.0, 0.0, peak,
                            peak / goal_kib))
        finally:
            unmount()
    return rows


def print_table(results, pairs, smoke):
    # The cores this run may use: taskset -c 0,1 makes it two.
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    print("brindlow benchmark: %d pairs, %d cores, %s" % (pairs, cores, "smoke" if smoke else "full"))
    print()
    print("| workload | ours | other side | ours s | other s | median ratio | goal | ours RSS KiB | other RSS KiB | ours MiB/s | other MiB/s |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    missed = []
    for r in results:
        goal = GOALS.get((r["workload"], r["ours"], r["other"]))
        goal_text = "-"
        if goal is not None and not smoke:
            met = r["ratio"] <= goal
            goal_text = "<= %.2f %s" % (goal, "met" if met else "MISSED")
            if not met:
                missed.append("%s: %s vs %s" % (r["workload"], r["ours"], r["other"]))
        print("| %s | %s | %s | %.3f | %.3f | %.3f | %s | %d | %d | %.0f | %.0f |" % (
            r["workload"], r["ours"], r["other"], r["ours_s"], r["theirs_s"], r["ratio"], goal_text,
            r["ours_rss"], r["theirs_rss"], r["ours_mibs"], r["theirs_mibs"]))
    if not smoke:
        # create holds each input's name, size and identity (about 40 bytes
        # each), the names workload its 50,000 records, and the Python rows
        # an interpreter; every other side keeps to the buffer whatever the
        # count.
        rss = max((r["ours_rss"] for r in results
                   if r["ours"] != "grp create" and r["workload"] != "names"
                   and not r["ours"].startswith("brindlow.") and "open_entry" not in r["ours"]
                   and r["ours"] != "the daemon's peak RSS"),
                  default=0)
        if rss:
            print()
            print("our peak RSS, create aside, %d KiB (goal <= %d KiB: %s)" % (rss, RSS_GOAL_KIB, "met" if rss <= RSS_GOAL_KIB else "MISSED"))
        if missed:
            print("goals missed: " + ", ".join(missed))


def our_sides(w, folder, tools, baseline):
    """What this project runs on the workload, each against its other sides."""
    brindlow = os.path.join(tools, "brindlow")
    grp = os.path.join(tools, "grp")
    out = os.path.join(folder, w.name)
    grp_list = Side("grp list -l", [grp, "list", "-l", w.name + ".grp"], out, True)
    if w.floor == "tar -tv":
        pairs = [(grp_list, theirs) for theirs in other_sides(w, folder)]
        if baseline:
            earlier = os.path.join(baseline, "grp")
            pairs.append((grp_list, Side("baseline grp list -l", [earlier, "list", "-l", w.name + ".grp"], out, True)))
        return pairs
    ours = Side("brindlow", [brindlow, w.name + ".grp"], out, False)
    grp_extract = Side("grp extract", [grp, "extract", w.name + ".grp"], out, False)
    pairs = [(ours, theirs) for theirs in other_sides(w, folder)]
    pairs.append((grp_extract, ours))
    pairs += [(grp_extract, theirs) for theirs in other_sides(w, folder)
              if theirs.name == "create-only floor" or (w.align > 1 and theirs.name == "dd bs=1M")]
    return pairs


def unpacked_files(folder, w, brindlow):
    """The workload's files on disk, unpacked once, for the writing verbs."""
    files = os.path.join(folder, w.name + "-files")
    if not os.path.isdir(files):
        subprocess.run([brindlow, w.name + ".grp"], cwd=folder, check=True, stdout=subprocess.DEVNULL)
        os.rename(os.path.join(folder, w.name), files)
    return files


def pack_sides(w, folder, tools):
    """grp create and update against what a user would run to get the same
    bytes in one file; each writes into NAME-pack."""
    grp = os.path.join(tools, "grp")
    out = os.path.join(folder, w.name + "-pack")
    pairs = []
    if w.align > 1:
        return pairs  # the same bytes as big, laid out for the readers
    if w.floor == "tar -tv":
        # Memory over a million entries: compact streams the directory.
        ours = Side("grp compact", [grp, "compact", "-o", out + "/new.grp", w.name + ".grp"], out, True)
        pairs.append((ours, Side("cp", [shutil.which("cp"), w.name + ".grp", out + "/new.grp"], out, True)))
        return pairs
    files = unpacked_files(folder, w, os.path.join(tools, "brindlow"))
    create = Side("grp create", [grp, "create", out + "/new.grp", files], out, True)
    floor = build_helper(folder, "durable_floor")
    pairs.append((create, Side("durable floor", [floor, out + "/new.grp", files], out, True)))
    if w.floor == "create_floor":
        tar = shutil.which("tar")
        if tar:
            pairs.append((create, Side("GNU tar -c", [tar, "-cf", out + "/new.tar", "-C", folder, w.name + "-files"], out, True)))
            # Durable, as grp is: the same archive flushed to the disk.
            pairs.append((create, Side("tar -cf && sync", [shutil.which("sh"), "-c", "%s -cf %s/new.tar -C %s %s-files && sync %s/new.tar" % (tar, out, folder, w.name, out)], out, True)))
    else:
        pairs.append((create, Side("cat", [shutil.which("sh"), "-c", "cat %s/* > %s/new.bin" % (files, out)], out, True)))
        pairs.append((create, Side("cat && sync", [shutil.which("sh"), "-c", "cat %s/* > %s/new.bin && sync %s/new.bin" % (files, out, out)], out, True)))
        patch = os.path.join(folder, "patch")
        os.makedirs(patch, exist_ok=True)
        # A new file of the entry's own size: it takes the entry's place, and
        # the rest of the body is copied as it is.
        with open(os.path.join(patch, entry_names(w.count)[1]), "wb") as f:
            f.write(os.urandom(w.size))
        one = os.path.join(patch, entry_names(w.count)[1])
        update = Side("grp update", [grp, "update", "-o", out + "/new.grp", w.name + ".grp", one], out, True)
        pairs.append((update, Side("cp", [shutil.which("cp"), w.name + ".grp", out + "/new.grp"], out, True)))
        pairs.append((update, Side("durable floor", [floor, out + "/new.grp", w.name + ".grp"], out, True)))
        pairs.append((update, Side("cp && sync", [shutil.which("sh"), "-c", "cp %s.grp %s/new.grp && sync %s/new.grp" % (w.name, out, out)], out, True)))
        # sync of the unpacked folder with that one file changed: every
        # other file compared with its entry, the one replaced.
        synced = os.path.join(folder, w.name + "-sync")
        if not os.path.isdir(synced):
            os.makedirs(synced)
            for name in os.listdir(files):
                os.link(os.path.join(files, name), os.path.join(synced, name))
            os.remove(os.path.join(synced, os.path.basename(one)))
            shutil.copyfile(one, os.path.join(synced, os.path.basename(one)))
        sync = Side("grp sync", [grp, "sync", "-o", out + "/new.grp", w.name + ".grp", synced], out, True)
        pairs.append((sync, Side("cp && sync", [shutil.which("sh"), "-c", "cp %s.grp %s/new.grp && sync %s/new.grp" % (w.name, out, out)], out, True)))
        # In place, one file removed, one replaced and one added: one
        # pass, as one update makes. Each run edits a fresh copy.
        mixed = os.path.join(folder, w.name + "-mixed")
        if not os.path.isdir(mixed):
            os.makedirs(mixed)
            for name in os.listdir(synced):
                os.link(os.path.join(synced, name), os.path.join(mixed, name))
            os.remove(os.path.join(mixed, entry_names(w.count)[0]))
            with open(os.path.join(mixed, "ADDED.BIN"), "wb") as f:
                f.write(os.urandom(1024))
        sh = shutil.which("sh")
        pairs.append((Side("cp && grp sync --delete, in place", [sh, "-c", "cp %s.grp %s/new.grp && %s sync --delete %s/new.grp %s" % (w.name, out, grp, out, mixed)], out, True),
                      Side("cp && grp update, in place", [sh, "-c", "cp %s.grp %s/new.grp && %s update %s/new.grp %s" % (w.name, out, grp, out, one)], out, True)))
    return pairs


def check_sides(w, folder, tools):
    """grp diff, sum and verify of the big workload against cmp of the same
    two archives and the coreutils hashing of the extracted files."""
    if w.floor != "dd" or w.align > 1:
        return []
    grp = os.path.join(tools, "grp")
    out = os.path.join(folder, w.name + "-check")
    copy = os.path.join(folder, w.name + "-copy.grp")
    if not os.path.exists(copy):
        shutil.copyfile(os.path.join(folder, w.name + ".grp"), copy)
    files = unpacked_files(folder, w, os.path.join(tools, "brindlow"))
    dat = os.path.join(folder, w.name + ".dat")
    subprocess.run([grp, "dat", "-o", dat, w.name + ".grp"], cwd=folder, check=True)
    sh = shutil.which("sh")
    names = " ".join(entry_names(w.count))
    return [
        (Side("grp diff", [grp, "diff", w.name + ".grp", copy], out, False),
         Side("cmp", [shutil.which("cmp"), w.name + ".grp", copy], out, False)),
        (Side("grp sum", [grp, "sum", w.name + ".grp"], out, False),
         Side("sha256sum", [sh, "-c", "cd %s && sha256sum %s" % (files, names)], out, False)),
        (Side("grp verify", [grp, "verify", "--dat", dat, w.name + ".grp"], out, False),
         Side("md5sum, sha1sum", [sh, "-c", "cd %s && md5sum %s && sha1sum %s" % (files, names, names)], out, False)),
    ]


def zero_sides(w, folder, tools, smoke):
    """grp test of a sparse archive of zeros (4 GiB, 143,165,575 records of
    an empty name; 4 MiB in a smoke run) whose count says 2^31 - 1, against
    cat reading the same bytes: the directory's bytes are the least any
    test of it must read."""
    if w.floor != "tar -tv":
        return []
    zeros = os.path.join(folder, "zeros.grp")
    if not os.path.exists(zeros):
        with open(zeros, "wb") as f:
            f.write(b"\0" * 28 + struct.pack("<i", 0x7FFFFFFF))
            f.truncate(4 * MIB if smoke else 4 << 30)
    out = os.path.join(folder, "zeros-out")
    # Status 1: every record's name is refused, which test says.
    return [(Side("grp test, a directory of zeros", [os.path.join(tools, "grp"), "test", zeros], out, True,
                  (1,)),
             Side("cat", [shutil.which("cat"), zeros], out, True))]


PYTHON_READ_ALL = """
import sys, brindlow
with brindlow.open(sys.argv[1]) as a:
    n = sum(len(a.read(e)) for e in a.entries)
"""
ZIPFILE_READ_ALL = """
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    n = sum(len(z.read(i)) for i in z.infolist())
"""
PYTHON_READINTO = """
import sys, brindlow
with brindlow.open(sys.argv[1]) as a, a.open_entry(0) as f:
    b = bytearray(1 << 20)
    while f.readinto(b):
        pass
"""
# The same start as the side it is set against (the interpreter, the
# package and the library loaded, the archive opened), so that the two
# differ in their reading alone.
PREADV = """
import os, sys, brindlow
with brindlow.open(sys.argv[1]) as a:
    offset, size = a.entries[0].offset, a.entries[0].size
fd = os.open(sys.argv[1], os.O_RDONLY)
b = bytearray(1 << 20)
done = 0
while done < size:
    n = os.preadv(fd, [memoryview(b)[:min(len(b), size - done)]], offset + done)
    done += n
"""


PYTHON_EDIT_ONE = """import os, pathlib, sys, brindlow
data = pathlib.Path(sys.argv[3]).read_bytes()
with brindlow.edit(sys.argv[1], sys.argv[2]) as e:
    e.update(os.path.basename(sys.argv[3]), data)
"""


PYTHON_RUN_UPDATE = """import subprocess, sys, brindlow
subprocess.run([sys.argv[1], "update", "-o", sys.argv[3], sys.argv[2], sys.argv[4]], check=True)
"""

# Every side of the Python floor in one run of one interpreter, in
# alternating pairs: each brindlow side against the plain loop (os.pread of
# each record of the directory, parsed with struct), and zipfile's on a
# stored zip of the same files beside them. Prints the rows as JSON.
PYTHON_FLOOR = r"""
import json, os, statistics, struct, sys, time, zipfile
import brindlow
path, stored, pairs = sys.argv[1], sys.argv[2], int(sys.argv[3])

def parse():
    fd = os.open(path, os.O_RDONLY)
    count = struct.unpack_from("<i", os.pread(fd, 44, 0), 28)[0]
    records = list(struct.iter_unpack("<12s2xII8x", os.pread(fd, 30 * count, 44)))
    return fd, records

def loop():
    fd, records = parse()
    start = time.perf_counter()
    n = 0
    for name, offset, size in records:
        n += len(os.pread(fd, size, offset))
    seconds = time.perf_counter() - start
    os.close(fd)
    return seconds

def timed_parse():
    start = time.perf_counter()
    fd, records = parse()
    seconds = time.perf_counter() - start
    os.close(fd)
    return seconds

def reads(how):
    def side():
        with brindlow.open(path) as a:
            read = a.read
            names = a.namelist() if how == "name" else None
            start = time.perf_counter()
            n = 0
            if how == "entry":
                for e in a.entries:
                    n += len(read(e))
            elif how == "index":
                for i in range(len(a)):
                    n += len(read(i))
            else:
                for name in names:
                    n += len(read(name))
            return time.perf_counter() - start
    return side

def opened(listed):
    def side():
        start = time.perf_counter()
        a = brindlow.open(path)
        n = len(a.infolist()) if listed else len(a.entries)
        seconds = time.perf_counter() - start
        a.close()
        return seconds
    return side

def zip_reads():
    with zipfile.ZipFile(stored) as z:
        infos = z.infolist()
        start = time.perf_counter()
        n = 0
        for i in infos:
            n += len(z.read(i))
        return time.perf_counter() - start

def zip_open():
    start = time.perf_counter()
    with zipfile.ZipFile(stored) as z:
        n = len(z.infolist())
    return time.perf_counter() - start

rows = []
for ours, theirs, ours_side, theirs_side in [
        ("brindlow.read by entry", "os.pread loop", reads("entry"), loop),
        ("brindlow.read by index", "os.pread loop", reads("index"), loop),
        ("brindlow.read by name", "os.pread loop", reads("name"), loop),
        ("zipfile.read by ZipInfo", "os.pread loop", zip_reads, loop),
        ("brindlow.open and entries", "the loop's parse", opened(False), timed_parse),
        ("brindlow.open and infolist()", "the loop's parse", opened(True), timed_parse),
        ("zipfile.ZipFile and infolist()", "the loop's parse", zip_open, timed_parse)]:
    ours_side(), theirs_side()  # warm
    a, b = [], []
    for k in range(pairs):
        for side, times in ((ours_side, a), (theirs_side, b))[::1 if k % 2 == 0 else -1]:
            times.append(side())
    rows.append({"ours": ours, "other": theirs, "ours_s": statistics.median(a),
                 "theirs_s": statistics.median(b),
                 "ratio": statistics.median(x / y for x, y in zip(a, b))})
print(json.dumps(rows))
"""


def stored_zip(w, folder, tools):
    """A stored zip of the workload's files, made once: zipfile's side."""
    stored = os.path.join(folder, w.name + ".zip")
    if not os.path.exists(stored):
        import zipfile
        files = unpacked_files(folder, w, os.path.join(tools, "brindlow"))
        with zipfile.ZipFile(stored, "w", zipfile.ZIP_STORED) as z:
            for name in sorted(os.listdir(files)):
                z.write(os.path.join(files, name), name)
    return stored


def python_floor_rows(w, folder, tools, pairs):
    """The package's reads after the open, and its open, against the plain
    Python loop over the same directory, with zipfile's beside them: one
    run of the PYTHON_FLOOR script, on the small workload."""
    package = os.path.join(tools, "python")
    if w.floor != "create_floor" or not os.path.isdir(os.path.join(package, "brindlow")):
        return []
    stored = stored_zip(w, folder, tools)
    script = os.path.join(folder, "python_floor.py")
    with open(script, "w") as f:
        f.write(PYTHON_FLOOR)
    env = dict(os.environ, PYTHONPATH=package)
    out = subprocess.run([sys.executable, script, os.path.join(folder, w.name + ".grp"), stored,
                          str(max(pairs, 11) * 2 + 1)], cwd=folder, env=env, check=True,
                         capture_output=True, text=True).stdout
    return [dict(r, workload=w.name, ours_rss=0, theirs_rss=0, ours_mibs=w.mib / r["ours_s"],
                 theirs_mibs=w.mib / r["theirs_s"]) for r in json.loads(out)]


def python_sides(w, folder, tools):
    """The Python package on the small and big workloads: every entry read
    against zipfile reading the same files from a stored zip, and one entry
    through open_entry against os.preadv of the same bytes."""
    package = os.path.join(tools, "python")
    if not os.path.isdir(os.path.join(package, "brindlow")) or w.align > 1:
        return []
    python = sys.executable
    out = os.path.join(folder, w.name + "-python")
    env = "PYTHONPATH=%s" % package
    sh = shutil.which("sh")

    def side(name, script, target):
        path = os.path.join(folder, "%s-%s.py" % (w.name, name.replace(" ", "_").replace(".", "_")))
        with open(path, "w") as f:
            f.write(script)
        return Side(name, [sh, "-c", "%s exec %s %s %s" % (env, python, path, target)], out, True)

    if w.floor == "create_floor":
        stored = stored_zip(w, folder, tools)
        patch = os.path.join(folder, "patch-small")
        os.makedirs(patch, exist_ok=True)
        one = os.path.join(patch, entry_names(w.count)[1])
        with open(one, "wb") as f:
            f.write(os.urandom(w.size))
        edit = side("a Python edit of one entry", PYTHON_EDIT_ONE, "%s.grp %s/new.grp %s" % (w.name, out, one))
        # Both sides start Python and import the package: what differs is
        # the edit made in the process against grp update run from it.
        update = side("grp update, run from Python", PYTHON_RUN_UPDATE,
                      "%s %s.grp %s/new.grp %s" % (os.path.join(tools, "grp"), w.name, out, one))
        return [(side("brindlow.read, every entry", PYTHON_READ_ALL, w.name + ".grp"),
                 side("zipfile.read, every entry", ZIPFILE_READ_ALL, stored)),
                (edit, update)]
    if w.floor == "dd":
        return [(side("brindlow open_entry readinto", PYTHON_READINTO, w.name + ".grp"),
                 side("os.preadv", PREADV, w.name + ".grp"))]
    return []


def name_sides(w, folder, tools):
    """The paths that a name shared by many records could make quadratic,
    each run on records of one name and on as many records of distinct
    names; and the completion of entry names against its goal in seconds."""
    if w.floor != "names":
        return []
    grp = os.path.join(tools, "grp")
    out = os.path.join(folder, "names-out")
    made = os.path.join(folder, "names.ok.%d" % w.count)
    distinct_names = entry_names(w.count)
    if not os.path.exists(made):
        for name, names in (("same", ["SAME.BIN"] * w.count), ("distinct", distinct_names)):
            for copy in ("", "-copy"):
                write_grp(os.path.join(folder, name + copy + ".grp"), names, [1] * w.count,
                          lambda: (bytes([i & 255]) for i in range(w.count)))
            # A DAT of a rom for each record: all of one name, or each of its own.
            with open(os.path.join(folder, name + ".dat"), "w") as f:
                f.write("<?xml version=\"1.0\"?>\n<datafile>\n\t<game name=\"%s\">\n" % name)
                for rom in names:
                    f.write("\t\t<rom name=\"%s\" size=\"1\"/>\n" % rom)
                f.write("\t</game>\n</datafile>\n")
        add = os.path.join(folder, "names-add")
        os.makedirs(add, exist_ok=True)
        for i in range(w.count):
            with open(os.path.join(add, "A%05d.BIN" % i), "wb") as f:
                f.write(b"a")
        with open(os.path.join(folder, "completion.sh"), "w") as f:
            f.write("source /usr/share/bash-completion/bash_completion\n"
                    "source %s\n"
                    "COMP_WORDS=(grp cat completion.grp ''); COMP_CWORD=3; COMP_LINE='grp cat completion.grp '\n"
                    "COMP_POINT=${#COMP_LINE}; _grp grp '' completion.grp\n"
                    "((${#COMPREPLY[@]} == 20000))\n" % os.path.join(ROOT, "completion", "grp"))
        write_grp(os.path.join(folder, "completion.grp"), entry_names(20000), [0] * 20000,
                  lambda: (b"" for _ in range(20000)))
        open(made, "w").close()
    pairs = []
    for verb, argv in (("diff", lambda n: ["diff", n + ".grp", n + "-copy.grp"]),
                       ("add", lambda n: ["add", "-o", out + "/new.grp", n + ".grp", "names-add"]),
                       ("verify", lambda n: ["verify", "--dat", n + ".dat", n + ".grp"])):
        pairs.append((Side("grp %s, one name" % verb, [grp] + argv("same"), out, True),
                      Side("grp %s, distinct names" % verb, [grp] + argv("distinct"), out, True)))
    # Every entry replaced: the plan printed, against the run itself.
    replace = os.path.join(folder, "names-distinct-files")
    if not os.path.isdir(replace):
        subprocess.run([os.path.join(tools, "brindlow"), "distinct.grp"], cwd=folder, check=True,
                       stdout=subprocess.DEVNULL)
        os.rename(os.path.join(folder, "distinct"), replace)
    pairs.append((Side("grp update -n", [grp, "update", "-n", "distinct.grp", replace], out, True),
                  Side("grp update", [grp, "update", "-o", out + "/new.grp", "distinct.grp", replace], out, True)))
    bash = shutil.which("bash")
    if bash and os.path.exists("/usr/share/bash-completion/bash_completion"):
        env_path = "PATH=%s:$PATH" % tools
        pairs.append((Side("completion of 20,000 names", [shutil.which("sh"), "-c", "%s %s completion.sh" % (env_path, bash)], out, True),
                      Side("the goal, 0.5 s", [shutil.which("sleep"), "0.5"], out, True)))
    return pairs


def page_rows(w, folder, pairs):
    """The page (build/web/brindlow.html) in chromium: the small workload's
    archive opened and its table shown, against the goal of 200 ms; where
    the page, node, chromium and playwright-core (web/) are there."""
    page = os.path.join(ROOT, "build", "web", "brindlow.html")
    chromium = os.environ.get("CHROMIUM", "/usr/bin/chromium")
    driver = os.path.join(ROOT, "web", "node_modules", "playwright-core")
    if w.floor != "create_floor" or not all(os.path.exists(p) for p in (page, chromium, driver)) \
            or not shutil.which("node"):
        return []
    out = subprocess.run(["node", os.path.join(ROOT, "bench", "page_listing.mjs"), page,
                          os.path.join(folder, w.name + ".grp"), str(pairs)],
                         check=True, capture_output=True, text=True).stdout
    listed = statistics.median(json.loads(out)["listed"]) / 1000
    return [{"workload": w.name, "ours": "the page: the table of every entry",
             "other": "the goal, 200 ms", "ours_s": listed, "theirs_s": 0.2, "ratio": listed / 0.2,
             "ours_rss": 0, "theirs_rss": 0, "ours_mibs": 0.0, "theirs_mibs": 0.0}]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tools", default=os.path.join(ROOT, "build", "default"),
                        help="the folder of the built brindlow and grp")
    parser.add_argument("--dir", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--pairs", type=int, default=11)
    parser.add_argument("--smoke", action="store_true", help="tiny workloads, no goals")
    parser.add_argument("--only", choices=["big", "aligned", "small", "list", "names"], help="run one workload")
    parser.add_argument("--against", help="run only the comparisons whose other side contains this")
    parser.add_argument("--baseline", help="the folder of an earlier build, whose grp list -l is a side too")
    parser.add_argument("--keep", action="store_true", help="keep the benchmark folder and its workloads")
    args = parser.parse_args()

    tools = os.path.abspath(args.tools)
    for name in ("brindlow", "grp"):
        if not os.access(os.path.join(tools, name), os.X_OK):
            sys.exit("benchmark: no %s in %s; build it first (cmake --workflow --preset test)" % (name, tools))
    baseline = os.path.abspath(args.baseline) if args.baseline else None
    folder = os.path.abspath(args.dir)
    os.makedirs(folder, exist_ok=True)
    pairs = 2 if args.smoke else max(5, args.pairs)
    if args.smoke:
        workloads = [Workload("big", 2, MIB, "dd"), Workload("aligned", 2, MIB, "dd", 4096),
                     Workload("small", 200, 1024, "create_floor"), Workload("list", 1000, 0, "tar -tv"),
                     Workload("names", 500, 1, "names")]
    else:
        workloads = [Workload("big", 4, 128 * MIB, "dd"), Workload("aligned", 4, 128 * MIB, "dd", 4096),
                     Workload("small", 20000, 1024, "create_floor"), Workload("list", 1000000, 0, "tar -tv"),
                     Workload("names", 50000, 1, "names")]

    measure = build_helper(folder, "measure")
    results = []
    try:
        for w in workloads:
            if args.only and args.only != w.name:
                continue
            if w.floor == "names":
                sides = name_sides(w, folder, tools)
            else:
                make_workload(folder, w)
                sides = (our_sides(w, folder, tools, baseline) + pack_sides(w, folder, tools) +
                         check_sides(w, folder, tools) + python_sides(w, folder, tools) +
                         zero_sides(w, folder, tools, args.smoke))
            for ours, theirs in sides:
                if args.against and args.against not in theirs.name:
                    continue
                results.append(compare(measure, folder, w, pairs, ours, theirs))
            if not args.against:
                results.extend(mount_rows(w, folder, tools, pairs))
                results.extend(python_floor_rows(w, folder, tools, pairs))
                results.extend(page_rows(w, folder, pairs))
        print_table(results, pairs, args.smoke)
    finally:
        if not args.keep:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
