#!/usr/bin/env python3
"""Benchmarks brindlow against what a user would run instead.

Two workloads of random data, each as a GRP archive and as a tar archive of
the same files:
  big    4 entries of 128 MiB
  small  20,000 entries of 1 KiB

Each comparison runs in alternating pairs with the page cache warm and the
output folders cleared outside the timed span, and prints the median time of
each side, the median of the pairwise ratios, each side's peak RSS and MiB/s.

  bench/bench.py [--tool build/default/brindlow] [--pairs 11] [--dir build/bench]
  bench/bench.py --smoke      tiny workloads, two pairs, no goals

Standard library only; it builds nothing but its own data and the
create-only floor and the measure helper (bench/*.c, with the system's C
compiler).
"""

import argparse
import io
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tarfile
from dataclasses import dataclass

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
MIB = 1 << 20

# Goals: the largest median ratio of brindlow's time to the other side's.
GOALS = {
    ("big", "dd bs=1M"): 1.05,
    ("small", "GNU tar -x"): 0.85,
    ("small", "bsdtar -x"): 0.80,
    ("small", "create-only floor"): 1.05,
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
    floor: str  # "dd" or "create_floor"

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


def entry_names(count):
    return ["F%05d.BIN" % i for i in range(count)]


def write_grp(path, names, sizes, blobs):
    count = len(names)
    header = bytearray(44)
    header[0:20] = b"brindlow bench data "
    struct.pack_into("<i", header, 28, count)
    offset = 44 + 30 * count
    directory = bytearray()
    for name, size in zip(names, sizes):
        record = bytearray(30)
        record[0 : len(name)] = name.encode()
        struct.pack_into("<II", record, 14, offset, size)
        directory += record
        offset += size
    with open(path, "wb") as f:
        f.write(header)
        f.write(directory)
        for blob in blobs():
            f.write(blob)


def write_tar(path, names, sizes, blobs):
    with tarfile.open(path, "w", format=tarfile.GNU_FORMAT) as tar:
        for name, size, blob in zip(names, sizes, blobs()):
            info = tarfile.TarInfo(name)
            info.size = size
            info.mtime = 1700000000
            tar.addfile(info, io.BytesIO(blob))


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
            if seed is None:
                yield os.urandom(w.size)
            else:
                # Random, but each entry differs from the others.
                head = os.urandom(64)
                yield (head + seed * (w.size // MIB))[: w.size]

    write_grp(os.path.join(folder, w.name + ".grp"), names, sizes, blobs)
    write_tar(os.path.join(folder, w.name + ".tar"), names, sizes, blobs)
    open(stamp, "w").close()


def run_timed(measure, side, cwd):
    """Runs a side through the measure helper; returns (seconds, peak RSS in KiB)."""
    proc = subprocess.run([measure] + side.argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    lines = proc.stderr.decode(errors="replace").strip().splitlines()
    if proc.returncode != 0 or not lines:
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
    if w.floor == "dd":
        dd = shutil.which("dd")
        if dd:
            skip = 44 + 30 * w.count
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
        "other": theirs.name,
        "ours_s": ours_median,
        "theirs_s": theirs_median,
        "ratio": statistics.median(a / b for a, b in zip(times["ours"], times["theirs"])),
        "ours_rss": rss["ours"],
        "theirs_rss": rss["theirs"],
        "ours_mibs": w.mib / ours_median,
        "theirs_mibs": w.mib / theirs_median,
    }


def print_table(results, pairs, smoke):
    print("brindlow benchmark: %d pairs, %d cores, %s" % (pairs, os.cpu_count(), "smoke" if smoke else "full"))
    print()
    print("| workload | other side | brindlow s | other s | median ratio | goal | brindlow RSS KiB | other RSS KiB | brindlow MiB/s | other MiB/s |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    missed = []
    for r in results:
        goal = GOALS.get((r["workload"], r["other"]))
        goal_text = "-"
        if goal is not None and not smoke:
            met = r["ratio"] <= goal
            goal_text = "<= %.2f %s" % (goal, "met" if met else "MISSED")
            if not met:
                missed.append("%s vs %s" % (r["workload"], r["other"]))
        print("| %s | %s | %.3f | %.3f | %.3f | %s | %d | %d | %.0f | %.0f |" % (
            r["workload"], r["other"], r["ours_s"], r["theirs_s"], r["ratio"], goal_text,
            r["ours_rss"], r["theirs_rss"], r["ours_mibs"], r["theirs_mibs"]))
    if not smoke:
        rss = max((r["ours_rss"] for r in results), default=0)
        print()
        print("brindlow peak RSS %d KiB (goal <= %d KiB: %s)" % (rss, RSS_GOAL_KIB, "met" if rss <= RSS_GOAL_KIB else "MISSED"))
        if missed:
            print("goals missed: " + ", ".join(missed))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", default=os.path.join(ROOT, "build", "default", "brindlow"))
    parser.add_argument("--dir", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--pairs", type=int, default=11)
    parser.add_argument("--smoke", action="store_true", help="tiny workloads, no goals")
    parser.add_argument("--only", choices=["big", "small"], help="run one workload")
    parser.add_argument("--against", help="run only the comparisons whose other side contains this")
    args = parser.parse_args()

    tool = os.path.abspath(args.tool)
    if not os.access(tool, os.X_OK):
        sys.exit("benchmark: no tool at %s; build it first (cmake --workflow --preset test)" % tool)
    folder = os.path.abspath(args.dir)
    os.makedirs(folder, exist_ok=True)
    pairs = 2 if args.smoke else max(5, args.pairs)
    if args.smoke:
        workloads = [Workload("big", 2, MIB, "dd"), Workload("small", 200, 1024, "create_floor")]
    else:
        workloads = [Workload("big", 4, 128 * MIB, "dd"), Workload("small", 20000, 1024, "create_floor")]

    measure = build_helper(folder, "measure")
    results = []
    for w in workloads:
        if args.only and args.only != w.name:
            continue
        make_workload(folder, w)
        ours = Side("brindlow", [tool, w.name + ".grp"], os.path.join(folder, w.name), False)
        for theirs in other_sides(w, folder):
            if args.against and args.against not in theirs.name:
                continue
            results.append(compare(measure, folder, w, pairs, ours, theirs))
    print_table(results, pairs, args.smoke)


if __name__ == "__main__":
    main()
