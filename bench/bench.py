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
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tarfile
import time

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
MEASURE = None  # the measure helper, built at start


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
    import io

    with tarfile.open(path, "w", format=tarfile.GNU_FORMAT) as tar:
        for name, size, blob in zip(names, sizes, blobs()):
            info = tarfile.TarInfo(name)
            info.size = size
            info.mtime = 1700000000
            tar.addfile(info, io.BytesIO(blob))


def make_workload(folder, name, count, size):
    """Writes NAME.grp and NAME.tar into folder once; returns their paths."""
    grp = os.path.join(folder, name + ".grp")
    tar = os.path.join(folder, name + ".tar")
    stamp = os.path.join(folder, "%s.%d.%d.ok" % (name, count, size))
    if not os.path.exists(stamp):
        names = entry_names(count)
        sizes = [size] * count
        seed = os.urandom(MIB) if size >= MIB else None

        def blobs():
            for i in range(count):
                if seed is None:
                    yield os.urandom(size)
                else:
                    # Random, but each entry differs from the others.
                    head = os.urandom(64)
                    yield (head + seed * (size // MIB))[:size]

        write_grp(grp, names, sizes, blobs)
        write_tar(tar, names, sizes, blobs)
        open(stamp, "w").close()
    return grp, tar


def run_timed(argv, cwd):
    """Runs argv through the measure helper; returns (seconds, peak RSS in KiB)."""
    proc = subprocess.run([MEASURE] + argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    lines = proc.stderr.decode(errors="replace").strip().splitlines()
    if proc.returncode != 0 or not lines:
        sys.exit("benchmark: %s failed with status %d: %s" % (argv[0], proc.returncode, "\n".join(lines)))
    seconds, kib = lines[-1].split()
    return float(seconds), int(kib)


def clear(side):
    """Empties a side's output folder; makes it anew for a side that expects
    it made (tar -C, dd), so that no side times a mkdir another does not."""
    shutil.rmtree(side[3], ignore_errors=True)
    if side[4]:
        os.mkdir(side[3])
    # Leaves no writeback of an earlier run to slow the next one down.
    os.sync()


def build_helper(folder, name):
    exe = os.path.join(folder, name)
    source = os.path.join(HERE, name + ".c")
    if not os.path.exists(exe) or os.path.getmtime(exe) < os.path.getmtime(source):
        cc = os.environ.get("CC", "cc")
        subprocess.run([cc, "-O2", "-o", exe, source], check=True)
    return exe


def compare(label, pairs, ours, theirs, megabytes):
    """ours and theirs: (name, argv, cwd, output folder, premade). Alternates pairs."""
    rows = {"ours": [], "theirs": []}
    rss = {"ours": 0, "theirs": 0}
    for side in (ours, theirs):  # warm the page cache and the binaries
        clear(side)
        run_timed(side[1], side[2])
        clear(side)
    for i in range(pairs):
        order = (("ours", ours), ("theirs", theirs)) if i % 2 == 0 else (("theirs", theirs), ("ours", ours))
        for key, side in order:
            clear(side)
            seconds, kib = run_timed(side[1], side[2])
            rows[key].append(seconds)
            rss[key] = max(rss[key], kib)
        clear(ours)
        clear(theirs)
    ratios = [a / b for a, b in zip(rows["ours"], rows["theirs"])]
    ours_median = statistics.median(rows["ours"])
    theirs_median = statistics.median(rows["theirs"])
    return {
        "workload": label,
        "other": theirs[0],
        "ours_s": ours_median,
        "theirs_s": theirs_median,
        "ratio": statistics.median(ratios),
        "ours_rss": rss["ours"],
        "theirs_rss": rss["theirs"],
        "ours_mibs": megabytes / ours_median,
        "theirs_mibs": megabytes / theirs_median,
    }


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
    big = (2, MIB) if args.smoke else (4, 128 * MIB)
    small = (200, 1024) if args.smoke else (20000, 1024)

    global MEASURE
    MEASURE = build_helper(folder, "measure")
    gnu_tar = shutil.which("tar")
    bsdtar = shutil.which("bsdtar")
    dd = shutil.which("dd")
    results = []

    if args.only in (None, "big"):
        grp, tar = make_workload(folder, "big", *big)
        data_bytes = big[0] * big[1]
        mib = data_bytes / MIB
        ours = ("brindlow", [tool, "big.grp"], folder, os.path.join(folder, "big"), False)
        out = os.path.join(folder, "big-other")
        others = []
        if dd:
            copy = [dd, "if=big.grp", "of=big-other/data.bin", "bs=1M", "iflag=skip_bytes",
                    "skip=%d" % (44 + 30 * big[0]), "status=none"]
            others.append(("dd bs=1M", copy))
        for name, exe in (("GNU tar -x", gnu_tar), ("bsdtar -x", bsdtar)):
            if exe:
                others.append((name, [exe, "-xf", "big.tar", "-C", "big-other"]))
        for name, argv in others:
            if args.against and args.against not in name:
                continue
            results.append(compare("big", pairs, ours, (name, argv, folder, out, True), mib))

    if args.only in (None, "small"):
        grp, tar = make_workload(folder, "small", *small)
        mib = small[0] * small[1] / MIB
        ours = ("brindlow", [tool, "small.grp"], folder, os.path.join(folder, "small"), False)
        out = os.path.join(folder, "small-other")
        floor = build_helper(folder, "create_floor")
        others = [("create-only floor", [floor, "small-other", str(small[0]), str(small[1])])]
        for name, exe in (("GNU tar -x", gnu_tar), ("bsdtar -x", bsdtar)):
            if exe:
                others.append((name, [exe, "-xf", "small.tar", "-C", "small-other"], True))
        for name, argv, *premade in others:
            if args.against and args.against not in name:
                continue
            results.append(compare("small", pairs, ours, (name, argv, folder, out, bool(premade)), mib))

    print("brindlow benchmark: %d pairs, %d cores, %s" % (pairs, os.cpu_count(), "smoke" if args.smoke else "full"))
    print()
    print("| workload | other side | brindlow s | other s | median ratio | goal | brindlow RSS KiB | other RSS KiB | brindlow MiB/s | other MiB/s |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    missed = []
    for r in results:
        goal = GOALS.get((r["workload"], r["other"]))
        goal_text = "-"
        if goal is not None and not args.smoke:
            met = r["ratio"] <= goal
            goal_text = "<= %.2f %s" % (goal, "met" if met else "MISSED")
            if not met:
                missed.append("%s vs %s" % (r["workload"], r["other"]))
        print("| %s | %s | %.3f | %.3f | %.3f | %s | %d | %d | %.0f | %.0f |" % (
            r["workload"], r["other"], r["ours_s"], r["theirs_s"], r["ratio"], goal_text,
            r["ours_rss"], r["theirs_rss"], r["ours_mibs"], r["theirs_mibs"]))
    if not args.smoke:
        rss = max((r["ours_rss"] for r in results), default=0)
        print()
        print("brindlow peak RSS %d KiB (goal <= %d KiB: %s)" % (rss, RSS_GOAL_KIB, "met" if rss <= RSS_GOAL_KIB else "MISSED"))
        if missed:
            print("goals missed: " + ", ".join(missed))


if __name__ == "__main__":
    main()
