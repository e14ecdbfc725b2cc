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
#   expect:       kem-play's plain output, one line each, in order
#                 ("expect:" alone for an empty line)
#   expect-json:  kem-play --json's events, one each, in order: every
#                 <continue>, and each text as kem hands it over (blanks,
#                 tabs and carriage returns kept), which the plain output
#                 does not show
#   choices:      the menus' answers, separated by blanks
#
# A game holds expect: lines, expect-json: lines or both; each kind given is
# compared. These lines stand outside descriptions, and hold no directive
# word that acts anywhere in a line (.if, .elif followed by a blank).
set -eu
play=$1
game=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -d "$game" ]; then
    start="$game/start.kem"
    if [ ! -f "$start" ]; then
        echo "$game: a game of several maps needs its start.kem" >&2
        exit 1
    fi
    mkdir "$work/game"
    cp -R "$game/." "$work/game/"
else
    start=$game
    mkdir "$work/game"
    cp "$start" "$work/game/start.kem"
fi
sed -n 's/^choices://p' "$start" | tr ' \t' '\n\n' | sed '/^$/d' > "$work/choices"

# Plays the game in the form the option asks for (none: plain) and compares
# it with the lines after the word given; the game's state stays in $work.
compare() {
    word=$1
    shift
    sed -n "s/^$word \{0,1\}//p" "$start" > "$work/expected"
    XDG_STATE_HOME="$work" HOME="$work" "$play" "$@" --name Ann "$work" \
        < "$work/choices" > "$work/actual" 2> "$work/errors" || true
    if ! diff -u "$work/expected" "$work/actual"; then
        echo "$game: kem-play${*:+ $*} printed otherwise than its $word lines (above: - expected, + printed)" >&2
        cat "$work/errors" >&2
        return 1
    fi
}

compared=0
failed=0
if grep -q '^expect:' "$start"; then
    compared=1
    compare expect: || failed=1
fi
if grep -q '^expect-json:' "$start"; then
    compared=1
    compare expect-json: --json || failed=1
fi
if [ "$compared" = 0 ]; then
    echo "$game: no expect: or expect-json: line, so nothing is checked" >&2
    exit 1
fi
exit "$failed"
