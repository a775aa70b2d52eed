#!/usr/bin/env bash
# Builds the fuzzer, makes its seeds and fuzzes for a bounded time:
#   fuzz/run.sh [seconds]
# Any finding fails the run; the reproducer is printed and kept in
# build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-90}

cmake --workflow --preset fuzz
cd build/fuzz
rm -rf seeds artifacts && mkdir -p corpus artifacts
./make_seeds seeds
# A folder in memory keeps the file work of each run cheap.
export TMPDIR=${TMPDIR:-$( [ -d /dev/shm ] && echo /dev/shm || echo /tmp )}
status=0
./grp_fuzzer -max_total_time="$seconds" -malloc_limit_mb=16 -rss_limit_mb=512 \
    -print_final_stats=1 -artifact_prefix=artifacts/ corpus seeds 2>&1 | tail -n 40 || status=$?
for f in artifacts/*; do
    [ -e "$f" ] || continue
    echo "== reproducer $f (run: build/fuzz/grp_fuzzer $f)"
    od -A x -t x1z -v "$f"
    status=1
done
exit "$status"
