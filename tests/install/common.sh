# What the install tests share, sourced after they set -eu: a work folder
# removed on exit, failing with a reason, and the programs of an installed
# kem run from where they were put.

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# checkPrograms BIN DEMO VERSION: each program in BIN names VERSION, the
# demo in DEMO plays to both its endings, and kem-check finds nothing in it.
checkPrograms() {
    for program in kem kem-play kem-check; do
        [ "$("$1/$program" --version)" = "$program $3" ] || fail "$program --version"
    done
    for ending in win die; do
        "$1/kem-play" --json --input "$2/walkthrough-$ending.txt" "$2" >"$work/play" ||
            fail "kem-play on the installed demo"
        tail -n 1 "$work/play" | grep -q "\"reason\":\"$ending\"" ||
            fail "the installed demo does not end in a $ending: $(tail -n 1 "$work/play")"
    done
    "$1/kem-check" "$2" >"$work/lint" || fail "kem-check on the installed demo: $(cat "$work/lint")"
}

# checkChangelog CHANGELOG_GZ VERSION: the newest entry is VERSION's.
checkChangelog() {
    zcat "$1" | head -n 1 | grep -q "^kem ($2)" || fail "the changelog has no entry for $2"
}
