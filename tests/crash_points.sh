#!/usr/bin/env bash
# Ends grp's writing verbs at every file system call they make after main
# starts, and makes every write, flush, link, rename and look at a file
# (fstat, stat, lstat) fail in turn, with strace; after each run the
# destination must be byte for byte the old archive or the new one, and an
# injected fault must give status 2 exactly when the destination is the old
# one (0 or 1 when it is the new).
#
#   tests/crash_points.sh [GRP]     GRP defaults to build/default/grp
#
# Every verb runs twice over: as Linux runs it, the new archive an unnamed
# file until whole, and as on a file system without unnamed files (FAT,
# NFS, SMB: O_TMPFILE refused with EOPNOTSUPP), where it has a hidden name
# while it is written. A run killed outright may then leave that file, and
# so may a kill between the link and the rename on Linux (the one moment a
# whole copy can be left). No other file may be left, and none of these
# may outlive the next writer in the folder, which sweeps them. A fault
# that is not a kill may leave nothing at all.
#
# The cases run side by side, CRASH_JOBS at a time (the cores by default);
# CRASH_SHOW=1 prints every case's result; CRASH_ONLY=REGEX runs only the
# verbs whose row name (the first column printed) it matches. Prints one
# line per verb and mode and the total; exits 1 on any fault, and, with
# CRASH_README=FILE, when FILE does not show the total as it is printed
# (not checked with CRASH_ONLY, whose total is a part).
set -euo pipefail
cd "$(dirname "$0")/.."

# One case, run by the cases' loop below: "VERB_DIR|MODE_INJECT|HOW|CALL|N".
if [[ ${1:-} == --case ]]; then
    IFS='|' read -r vdir mode_inject how call n <<< "$2"
    grp=$(< "$vdir/grp")
    dest=$(< "$vdir/dest")
    read -ra argv < "$vdir/args"
    run=$(mktemp -d "$vdir/run.XXXXXX")
    cp -a "$vdir/../template/." "$run"
    digest() {
        if [[ -e $run/$dest ]]; then sha256sum < "$run/$dest"; else echo none; fi
    }
    others() {
        (cd "$run" && find . -path ./"$dest" -prune -o -path ./SWEEP.GRP -prune -o -print |
            LC_ALL=C sort)
    }
    injections=()
    [[ -n $mode_inject ]] && injections+=(-e "$mode_inject")
    if [[ $how == kill ]]; then
        injections+=(-e "inject=$call:signal=KILL:when=$n")
        what="killed at $call #$n"
    else
        injections+=(-e "inject=$call:error=$how:when=$n")
        what="$how at $call #$n"
    fi
    [[ -n $mode_inject ]] && what="$what (no unnamed files)"
    status=0
    (cd "$run" && strace -f -qq -o /dev/null "${injections[@]}" "$grp" "${argv[@]}" \
        > /dev/null 2>&1) 2> /dev/null || status=$?
    now=$(digest)
    result=ok
    if [[ $now != "$(< "$vdir/old")" && $now != "$(< "$vdir/new")" ]]; then
        echo "fault $what: the destination is neither the old archive nor the new one"
        rm -rf "$run"
        exit 0
    fi
    if [[ $how != kill ]]; then
        if [[ $now == "$(< "$vdir/old")" ]]; then
            [[ $status == 2 ]] || result="fault $what: status $status, the archive unchanged"
        else
            [[ $status == 0 || $status == 1 ]] ||
                result="fault $what: status $status, the new archive in place"
        fi
    fi
    left=$(comm -13 "$vdir/names" <(others))
    if [[ -n $left ]]; then
        if [[ $how != kill ]] || grep -qv '^\./\.grp-[0-9a-f]\{12\}\.tmp$' <<< "$left"; then
            result="fault $what: left $(tr '\n' ' ' <<< "$left")"
        else
            # The next writer in the folder sweeps what the killed run left.
            (cd "$run" && "$grp" create SWEEP.GRP NEW.TXT > /dev/null 2>&1) ||
                result="fault $what: the next writer failed"
            if [[ -n $(comm -13 "$vdir/names" <(others)) ]]; then
                result="fault $what: left $(tr '\n' ' ' <<< "$left") after the next writer"
            elif [[ $result == ok ]]; then
                result=swept
            fi
        fi
    fi
    echo "$result${CRASH_SHOW:+ ($what)}"
    rm -rf "$run"
    exit 0
fi

grp=$(realpath "${1:-build/default/grp}")
command -v strace > /dev/null || { echo "crash_points: strace is needed"; exit 2; }
jobs=${CRASH_JOBS:-$(nproc)}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The inputs and the old archives, made once; every run starts from a copy.
template=$scratch/template
mkdir -p "$template/in"
printf 'read me\n' > "$template/in/README.TXT"
head -c 6000 /dev/urandom > "$template/in/TONE.WAV"
head -c 3000 /dev/urandom > "$template/in/LEVEL1.MAP"
# More than the 1 MiB buffer: the new archive takes several writes.
head -c 2500000 /dev/urandom > "$template/in/MUSIC.OGG"
printf 'new entry\n' > "$template/NEW.TXT"
printf 'replaced\n' > "$template/README.TXT"
head -c 1000 /dev/urandom > "$template/LEVEL1.MAP"
(cd "$template" && "$grp" create X.GRP in && "$grp" create OUT.GRP NEW.TXT)
# X.GRP's folder, edited: one file changed, one gone, one new.
cp -a "$template/in" "$template/X"
printf 'edited\n' > "$template/X/README.TXT"
rm "$template/X/TONE.WAV"
printf 'new entry\n' > "$template/X/NEW.TXT"
# A folder of X.GRP's where only a file changed: sync's update alone.
cp -a "$template/in" "$template/U"
printf 'edited\n' > "$template/U/README.TXT"
# X.GRP through a link: sync writes the file behind it.
ln -s X.GRP "$template/L.GRP"

# verb name, the destination it writes, its arguments.
verbs=(
    "create new|NEW.GRP|create NEW.GRP in"
    "create|OUT.GRP|create OUT.GRP in NEW.TXT"
    "add|X.GRP|add X.GRP NEW.TXT"
    "update|X.GRP|update X.GRP README.TXT LEVEL1.MAP"
    "update -o|OUT.GRP|update -o OUT.GRP X.GRP README.TXT LEVEL1.MAP"
    "rm|X.GRP|rm X.GRP TONE.WAV"
    "mv|X.GRP|mv X.GRP TONE.WAV SOUND.WAV"
    "compact -o|OUT.GRP|compact -o OUT.GRP X.GRP"
    "sync|X.GRP|sync --delete X.GRP"
    "sync -o|OUT.GRP|sync --delete -o OUT.GRP X.GRP X"
    "sync new -o|NEW.GRP|sync --delete -o NEW.GRP X.GRP X"
    "sync update|X.GRP|sync X.GRP U"
    "sync link|X.GRP|sync --delete L.GRP X"
)

listing() {  # the folder's names but for the destination
    (cd "$1" && find . -path ./"$2" -prune -o -print | LC_ALL=C sort)
}

# Each verb, in each mode, undisturbed: the new archive, and the calls it
# makes after main starts (its first act ignores SIGPIPE; what comes
# before is the dynamic loader's, the same for every program).
cases=$scratch/cases
: > "$cases"
v=0
verbs_run=0
for row in "${verbs[@]}"; do
    IFS='|' read -r verb dest args <<< "$row"
    if [[ -n ${CRASH_ONLY:-} && ! $verb =~ $CRASH_ONLY ]]; then
        continue
    fi
    verbs_run=$((verbs_run + 1))
    for mode in unnamed named; do
        v=$((v + 1))
        vdir=$scratch/v$v
        mkdir "$vdir"
        echo "$grp" > "$vdir/grp"
        echo "$dest" > "$vdir/dest"
        echo "$args" > "$vdir/args"
        echo "$verb|$mode" > "$vdir/label"
        read -ra argv <<< "$args"
        run=$vdir/undisturbed
        cp -a "$template" "$run"
        if [[ -e $run/$dest ]]; then sha256sum < "$run/$dest"; else echo none; fi > "$vdir/old"
        listing "$run" "$dest" > "$vdir/names"
        mode_inject=
        injections=()
        if [[ $mode == named ]]; then
            # Which openat makes the unnamed file, in the unnamed run.
            k=$(awk '/^[0-9]+ +openat\(/ { n++ } /O_TMPFILE/ { print n; exit }' \
                "$scratch/v$((v - 1))/calls")
            [[ -n $k ]] || { echo "crash_points: $verb: no O_TMPFILE open seen"; exit 1; }
            mode_inject="inject=openat:error=EOPNOTSUPP:when=$k"
            injections=(-e "$mode_inject")
        fi
        (cd "$run" && strace -f -qq -e trace=%file,%desc,rt_sigaction -o "$vdir/calls" \
            "${injections[@]}" "$grp" "${argv[@]}") ||
            { echo "crash_points: $verb ($mode): fails undisturbed"; exit 1; }
        sha256sum < "$run/$dest" > "$vdir/new"
        if cmp -s "$vdir/old" "$vdir/new"; then
            echo "crash_points: $verb: changed nothing"; exit 1
        fi
        [[ $(listing "$run" "$dest") == "$(< "$vdir/names")" ]] ||
            { echo "crash_points: $verb ($mode): left a file undisturbed"; exit 1; }
        rm -rf "$run"
        # Per call: how many come before main, how many in all. strace's
        # when=N is the Nth call of that one.
        awk -v vdir="$vdir" -v mode="$mode" -v inject="$mode_inject" '
            /^[0-9]+ +[a-z0-9_]+\(/ {
                call = $2; sub(/\(.*/, "", call)
                if (call == "rt_sigaction") {
                    if ($0 ~ /SIGPIPE/) started = 1
                    next
                }
                total[call]++
                if (!started) before[call]++
            }
            END {
                for (call in total) {
                    # In the named mode openat carries the injection that
                    # refuses unnamed files: strace takes one per call.
                    if (mode == "named" && call == "openat") continue
                    for (n = before[call] + 1; n <= total[call]; n++) {
                        print vdir "|" inject "|kill|" call "|" n
                        if (call ~ /^(write|pwrite64|fsync)$/) {
                            print vdir "|" inject "|ENOSPC|" call "|" n
                            print vdir "|" inject "|EIO|" call "|" n
                        }
                        if (call ~ /^(rename|renameat2|linkat|link)$/) {
                            print vdir "|" inject "|EXDEV|" call "|" n
                            print vdir "|" inject "|EACCES|" call "|" n
                        }
                        if (call ~ /^(newfstatat|fstat|statx|lstat|stat)$/)
                            print vdir "|" inject "|EIO|" call "|" n
                    }
                }
            }' "$vdir/calls" >> "$cases"
    done
done

# Every case, side by side; each result after its verb's folder.
xargs -P "$jobs" -d '\n' -I{} bash -c \
    'printf "%s %s\n" "${1%%|*}" "$("$0" --case "$1")"' "$PWD/tests/crash_points.sh" {} \
    < "$cases" > "$scratch/results"

status=0
total_kills=0
total_faults=0
total_swept=0
for ((k = 1; k <= v; k++)); do
    vdir=$scratch/v$k
    label=$(< "$vdir/label")
    kills=$(grep -c "^$vdir|[^|]*|kill|" "$cases" || true)
    faults=$(grep "^$vdir|" "$cases" | grep -vc "^$vdir|[^|]*|kill|" || true)
    swept=$(grep -c "^$vdir swept" "$scratch/results" || true)
    printf '%-12s %-8s %4d kill points, %3d injected faults, %3d leftovers swept\n' \
        "${label%|*}" "${label#*|}" "$kills" "$faults" "$swept"
    total_kills=$((total_kills + kills))
    total_faults=$((total_faults + faults))
    total_swept=$((total_swept + swept))
done
[[ -n ${CRASH_SHOW:-} ]] && cat "$scratch/results"
if grep -q "^[^ ]* fault" "$scratch/results"; then
    grep "^[^ ]* fault" "$scratch/results" | while read -r vdir result; do
        echo "crash_points: $(tr '|' ' ' < "$vdir/label"): ${result#fault }"
    done
    status=1
fi
torn=$(grep -c "neither the old archive nor the new one" "$scratch/results" || true)
left=$(grep -c ": left " "$scratch/results" || true)
summary="$total_kills kill points and $total_faults injected faults over $verbs_run verbs, each"
summary+=" with and without unnamed files: $torn torn archives, $left leftovers ($total_swept files"
summary+=" left by a killed run, every one swept by the next writer)"
echo "$summary"
# The figure the README shows is this run's, or the run fails.
if [[ -n ${CRASH_README:-} && -z ${CRASH_ONLY:-} ]] && ! grep -qxF "$summary" "$CRASH_README"; then
    echo "crash_points: $CRASH_README does not show this run's figure; put this line in it:"
    echo "$summary"
    status=1
fi
exit $status
