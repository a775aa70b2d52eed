#!/usr/bin/env bash
# Drives grp's bash completion as bash-completion does, in a scratch
# folder: verbs, options, archives in any case, and entry names after an
# archive, escaped for the shell.
#   tests/completion_test.sh SOURCE_DIR GRP_FOLDER
set -euo pipefail
source_dir=$1
export PATH="$2:$PATH"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
source /usr/share/bash-completion/bash_completion
source "$source_dir/completion/grp"

complete_line() {  # the words typed, the last one being completed
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _grp grp "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' '
}

expect() {  # what, then the words
    local want=$1
    shift
    local got
    got=$(complete_line "$@")
    if [[ $got != "$want" ]]; then
        echo "completion of '$*': got '$got', want '$want'"
        exit 1
    fi
}

printf 'a' > A.TXT
printf 'b' > 'TWO WORDS'
grp create Lower.grp A.TXT 'TWO WORDS' > /dev/null
cp Lower.grp UPPER.GRP
mkdir folder
printf 'x' > notes.txt

expect "cat compact create " grp c
expect "--index " grp cat --i
expect "Lower.grp UPPER.GRP folder " grp list ""
expect "A.TXT TWO\\ WORDS " grp cat Lower.grp ""
expect "TWO\\ WORDS " grp extract -C out UPPER.GRP T
expect "crc32 md5 sha1 sha256 " grp sum -a ""
expect "--exclude " grp status --ex
expect " " grp sync --exclude ""  # nothing: a pattern is typed
# An archive of the names given, each entry one byte, laid out by hand:
# grp create refuses such names, and an archive may hold them all the same.
archive_of() {  # file, names
    local file=$1 n=$(($# - 1)) i=0 name
    shift
    le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
    {
        head -c 28 /dev/zero
        printf "$(le32 "$n")"
        head -c 12 /dev/zero
        for name in "$@"; do
            printf '%s' "$name"
            head -c $((14 - ${#name})) /dev/zero
            printf "$(le32 $((44 + 30 * n + i)))$(le32 1)"
            head -c 8 /dev/zero
            i=$((i + 1))
        done
        head -c "$n" /dev/zero
    } > "$file"
}

# Names that are patterns to the shell: offered as themselves, whatever
# the folder holds and however globbing is set.
archive_of globs.grp '*' '[ab]' '/*/*' 'a b'
touch a b
expect "/\\*/\\* \\* \\[ab\\] a\\ b " grp cat globs.grp ""
shopt -s failglob
expect "\\[ab\\] " grp cat globs.grp "["
shopt -u failglob

echo "completion: all cases hold"
