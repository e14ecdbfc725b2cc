#!/bin/sh
# Lints one game of lint's tests with kem-check and compares its findings
# with the game's own "expect-lint:" lines, then plays the game as
# tests/lang/run.sh does, to show what kem does where lint speaks.
#
#   run.sh KEM_CHECK KEM_PLAY GAME
#
# GAME is a start map (NAME.kem) or a folder of maps (NAME/ with its
# start.kem), as in tests/lang. Each "expect-lint:" line of the start map
# is one line that kem-check lint prints, in order:
#
#   expect-lint: game/start.kem:3:1: warning: MESSAGE [CHECK]
#
# A message of "..." stands for any: a message that names a condition word
# followed by a blank would act in kem, so it cannot be written out. No
# expect-lint: line means lint finds nothing. lint must end with status 1
# where an error or a warning is expected, else 0, and say nothing on its
# standard error. The game's choices: and expect: lines (tests/lang/run.sh)
# are its plays: every game here has one, since what lint claims of kem is
# only as good as kem-play shows it to be.
set -eu
check=$1
play=$2
game=$3
here=$(dirname "$0")
. "$here/../lang/copy_game.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copyGame "$game" "$work"
sed -n 's/^expect-lint: \{0,1\}//p' "$start" > "$work/expected"
status=0
"$check" lint "$work" > "$work/found" 2> "$work/errors" || status=$?

# Where the expected line's message is "...", the found line's message is
# left out the same way, its place, severity and check kept.
awk -v expected="$work/expected" '
    {
        want = ""
        if ((getline want < expected) <= 0) want = ""
        if (want ~ /: \.\.\. \[[^]]*\]$/) {
            place = index($0, ": ")
            rest = substr($0, place + 2)
            severity = index(rest, ": ")
            check = match($0, / \[[^]]*\]$/)
            if (place > 0 && severity > 0 && check > 0) {
                $0 = substr($0, 1, place + 1 + severity + 1) "..." substr($0, check)
            }
        }
        print
    }
' "$work/found" > "$work/actual"

failed=0
if ! diff -u "$work/expected" "$work/actual"; then
    echo "$game: kem-check lint found otherwise than its expect-lint: lines (above: - expected, + found)" >&2
    failed=1
fi
serious=0
if grep -q -e ': error: ' -e ': warning: ' "$work/expected"; then
    serious=1
fi
if [ "$status" != "$serious" ]; then
    echo "$game: kem-check lint ended with status $status, not $serious" >&2
    failed=1
fi
if [ -s "$work/errors" ]; then
    echo "$game: kem-check lint wrote to its standard error:" >&2
    cat "$work/errors" >&2
    failed=1
fi
sh "$here/../lang/run.sh" "$play" "$game" || failed=1
exit "$failed"
