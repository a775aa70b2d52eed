#!/usr/bin/env bash
# Ends grp's writing verbs at every file system call they make, and makes
# every write, flush, link and rename fail in turn, with strace; after each
# run the destination must be byte for byte the old archive or the new one,
# no temporary file may stay, and an injected fault must give status 2
# exactly when the destination is the old one (0 or 1 when it is the new).
#
#   tests/crash_points.sh [GRP]     GRP defaults to build/default/grp
#
# Linux has no call that gives an unnamed file a name in place of another,
# so replacing an archive links the finished file to a hidden name and then
# renames it: killed between the two, a run leaves that whole new copy. It
# is counted apart, and any other leftover is a fault.
#
# Prints one line per verb and the total, and exits 1 on the first fault.
set -euo pipefail
cd "$(dirname "$0")/.."
grp=$(realpath "${1:-build/default/grp}")
command -v strace > /dev/null || { echo "crash_points: strace is needed"; exit 2; }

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
)

run=$scratch/run
fresh() {
    rm -rf "$run"
    cp -a "$template" "$run"
}

# The folder's names but for the destination, to tell what a run left.
others() {
    (cd "$run" && find . -path ./"$1" -prune -o -print | LC_ALL=C sort)
}

# The destination's bytes, as a digest; "none" while it does not exist.
digest() {
    if [[ -e $run/$dest ]]; then sha256sum < "$run/$dest"; else echo none; fi
}

fail() {
    echo "crash_points: $verb: $*"
    exit 1
}

kills=0
faults=0
leftovers=0
whole_copies=0
torn=0
for row in "${verbs[@]}"; do
    IFS='|' read -r verb dest args <<< "$row"
    read -ra argv <<< "$args"
    fresh
    old=$(digest)
    names=$(others "$dest")
    # The run undisturbed: the new archive, and the calls it makes.
    (cd "$run" && strace -f -qq -e trace=%file,%desc -o "$scratch/calls" "$grp" "${argv[@]}") \
        || fail "fails undisturbed"
    new=$(digest)
    [[ $new != "$old" ]] || fail "changed nothing"
    [[ $(others "$dest") == "$names" ]] || fail "left a file undisturbed"
    # Counted per system call: strace's when=N is the Nth call of that one.
    declare -A count=()
    while read -r call; do
        count[$call]=$((${count[$call]:-0} + 1))
    done < <(sed -n 's/^[0-9]* *\([a-z0-9_]*\)(.*/\1/p' "$scratch/calls")

    check() {  # what: the destination is whole, and nothing is left beside it
        local now
        now=$(digest)
        if [[ $now != "$old" && $now != "$new" ]]; then
            torn=$((torn + 1))
            fail "$1: the destination is neither the old archive nor the new one"
        fi
        if [[ $(others "$dest") != "$names" ]]; then
            local left
            left=$(comm -13 <(echo "$names") <(others "$dest"))
            if [[ $1 == "killed at rename #"* && $left == ./.grp-*.tmp &&
                  $(sha256sum < "$run/$left") == "$new" ]]; then
                whole_copies=$((whole_copies + 1))
            else
                leftovers=$((leftovers + 1))
                fail "$1: left $(echo "$left" | tr '\n' ' ')"
            fi
        fi
        [[ $now == "$old" ]]
    }

    verb_kills=0
    for call in "${!count[@]}"; do
        for ((n = 1; n <= count[$call]; n++)); do
            fresh
            (cd "$run" && strace -f -qq -o /dev/null \
                -e "inject=$call:signal=KILL:when=$n" "$grp" "${argv[@]}" \
                > /dev/null 2>&1) 2> /dev/null || true
            check "killed at $call #$n" || true
            verb_kills=$((verb_kills + 1))
        done
    done

    verb_faults=0
    inject() {  # call, error
        local n status
        for ((n = 1; n <= ${count[$1]:-0}; n++)); do
            fresh
            status=0
            (cd "$run" && strace -f -qq -o /dev/null \
                -e "inject=$1:error=$2:when=$n" "$grp" "${argv[@]}" > /dev/null 2>&1) \
                || status=$?
            if check "$2 at $1 #$n"; then
                [[ $status == 2 ]] || fail "$2 at $1 #$n: status $status, the archive unchanged"
            else
                [[ $status == 0 || $status == 1 ]] ||
                    fail "$2 at $1 #$n: status $status, the new archive in place"
            fi
            verb_faults=$((verb_faults + 1))
        done
    }
    for call in write pwrite64 fsync; do
        inject "$call" ENOSPC
        inject "$call" EIO
    done
    for call in rename linkat; do
        inject "$call" EXDEV
        inject "$call" EACCES
    done
    printf '%-10s %4d kill points, %3d injected faults\n' "$verb" "$verb_kills" "$verb_faults"
    kills=$((kills + verb_kills))
    faults=$((faults + verb_faults))
    unset count
done
echo "$kills kill points and $faults injected faults over ${#verbs[@]} verbs:" \
    "$torn torn archives, $leftovers leftovers" \
    "($whole_copies whole new copies left by a kill between the link and the rename)"
