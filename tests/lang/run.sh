#!/bin/sh
# Plays one game of the language's tests with kem-play and compares what it
# prints with the game's own expected lines.
#
#   run.sh KEM_PLAY GAME
#
# GAME is a start map (NAME.kem), or a folder of maps (NAME/, with
# NAME/start.kem and any other maps, in folders too) that becomes the game
# folder as it stands. kem acts only on directives, so the lines of the
# start map that begin with these words are read by no one but this runner:
#
#   choices:      the menus' answers, separated by blanks, every one of
#                 them taken; each choices: line is a play of its own, and
#                 the expected lines after it (up to the next choices:
#                 line) are that play's
#   expect:       kem-play's plain output, one line each, in order
#                 ("expect:" alone for an empty line)
#   expect-json:  kem-play --json's events, one each, in order: every
#                 <continue>, and each text as kem hands it over (blanks,
#                 tabs and carriage returns kept), which the plain output
#                 does not show
#
# Expected lines before any choices: line are a play without choices. A
# play holds expect: lines, expect-json: lines or both; each kind given is
# compared. These lines stand outside descriptions, and hold no directive
# word that acts anywhere in a line (.if, .elif followed by a blank).
set -eu
. "$(dirname "$0")/copy_game.sh"
play=$1
game=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/plays"
copyGame "$game" "$work"

# Each play N gets plays/N.choices (one answer a line) and plays/N.expect
# and plays/N.expect-json for the kinds it gives.
awk -v dir="$work/plays" '
    function begin() { plays += 1; printf "" > (dir "/" plays ".choices") }
    /^choices:/ {
        begin()
        n = split(substr($0, 9), answers, /[ \t]+/)
        for (i = 1; i <= n; i++) {
            if (answers[i] != "") print answers[i] > (dir "/" plays ".choices")
        }
        next
    }
    /^expect(-json)?:/ {
        if (plays == 0) begin()
        kind = substr($0, 1, index($0, ":") - 1)
        line = substr($0, length(kind) + 2)
        sub(/^ /, "", line)
        print line > (dir "/" plays "." kind)
    }
' "$start"

# Plays the game with the choices of play N in the form the options ask for
# (none: plain) and compares it with the play's lines of that kind.
compare() {
    n=$1
    kind=$2
    shift 2
    XDG_STATE_HOME="$work" HOME="$work" "$play" "$@" --name Ann "$work" \
        < "$work/plays/$n.choices" > "$work/actual" 2> "$work/errors" || true
    if ! diff -u "$work/plays/$n.$kind" "$work/actual"; then
        echo "$game: kem-play${*:+ $*} printed otherwise than the $kind: lines of play $n" \
            "(choices: $(tr '\n' ' ' < "$work/plays/$n.choices")) (above: - expected, + printed)" >&2
        cat "$work/errors" >&2
        return 1
    fi
    # A choice that names no option, or any other complaint, is a fault of
    # the test even where the lines expected it.
    if [ -s "$work/errors" ]; then
        echo "$game: kem-play${*:+ $*} wrote to its standard error in play $n:" >&2
        cat "$work/errors" >&2
        return 1
    fi
}

failed=0
n=1
while [ -f "$work/plays/$n.choices" ]; do
    compared=0
    if [ -f "$work/plays/$n.expect" ]; then
        compared=1
        compare "$n" expect || failed=1
    fi
    if [ -f "$work/plays/$n.expect-json" ]; then
        compared=1
        compare "$n" expect-json --json || failed=1
    fi
    if [ "$compared" = 0 ]; then
        echo "$game: play $n has no expect: or expect-json: line, so nothing is checked" >&2
        failed=1
    fi
    # Every answer given is taken: one left over means the play went
    # otherwise than its author meant, however its lines read.
    given=$(grep -c . "$work/plays/$n.choices" || true)
    taken=$(XDG_STATE_HOME="$work" HOME="$work" "$play" --json --name Ann "$work" \
        < "$work/plays/$n.choices" 2> /dev/null |
        grep -c -e '"event":"choice"' -e '"event":"undo"' -e '"event":"restart"' || true)
    if [ "$given" != "$taken" ]; then
        echo "$game: play $n gives $given choices, and the game takes $taken" >&2
        failed=1
    fi
    n=$((n + 1))
done
if [ "$n" = 1 ]; then
    echo "$game: no expect: or expect-json: line, so nothing is checked" >&2
    exit 1
fi
exit "$failed"
