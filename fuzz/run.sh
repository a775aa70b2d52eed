#!/usr/bin/env bash
# Builds the fuzzers, makes their seeds and fuzzes for a bounded time, both
# side by side (each takes one core):
#   fuzz/run.sh [seconds]
# grp_fuzzer takes archives, dat_fuzzer DATs (seeded from fuzz/dat-seeds),
# edit_fuzzer archives followed by changes to make in them.
# Any finding fails the run; the reproducer is printed and kept in
# build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-90}
dat_seeds=$PWD/fuzz/dat-seeds

cmake --workflow --preset fuzz
cd build/fuzz
rm -rf seeds artifacts && mkdir -p corpus dat-corpus edit-corpus artifacts
./make_seeds seeds
# A folder in memory keeps the file work of each run cheap.
export TMPDIR=${TMPDIR:-$( [ -d /dev/shm ] && echo /dev/shm || echo /tmp )}
fuzz() {  # fuzzer, corpus, seeds
    "./$1" -max_total_time="$seconds" -malloc_limit_mb=16 -rss_limit_mb=512 \
        -print_final_stats=1 -artifact_prefix=artifacts/ "$2" "$3" > "$1.log" 2>&1
}
status=0
fuzz grp_fuzzer corpus seeds & archives=$!
fuzz dat_fuzzer dat-corpus "$dat_seeds" & dats=$!
fuzz edit_fuzzer edit-corpus seeds & edits=$!
wait "$archives" || status=$?
wait "$dats" || status=$?
wait "$edits" || status=$?
tail -n 20 grp_fuzzer.log dat_fuzzer.log edit_fuzzer.log
for f in artifacts/*; do
    [ -e "$f" ] || continue
    echo "== reproducer $f (run it with the fuzzer that found it, e.g. build/fuzz/grp_fuzzer $f)"
    od -A x -t x1z -v "$f"
    status=1
done
exit "$status"
