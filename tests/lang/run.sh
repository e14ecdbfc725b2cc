#!/bin/sh
# Plays one game of the language's tests with kem-play and compares what it
# prints with the game's own "expect:" lines.
#
#   run.sh KEM_PLAY GAME.kem
#
# GAME.kem is the game's start map. kem acts only on directives, so the
# lines that begin with "expect:" (the output, one line each, in order;
# "expect:" alone for an empty line) and "choices:" (the menus' answers,
# separated by blanks) are read by no one but this runner. They stand
# outside descriptions, and hold no directive word that acts anywhere in a
# line (.if, .elif followed by a blank).
set -eu
play=$1
game=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/game"
cp "$game" "$work/game/start.kem"
sed -n 's/^expect: \{0,1\}//p' "$game" > "$work/expected"
sed -n 's/^choices://p' "$game" | tr ' \t' '\n\n' | sed '/^$/d' > "$work/choices"
XDG_STATE_HOME="$work" HOME="$work" "$play" --name Ann "$work" < "$work/choices" > "$work/actual" 2> "$work/errors" || true
if ! diff -u "$work/expected" "$work/actual"; then
    echo "$game: kem-play printed otherwise (above: - expected, + printed)" >&2
    cat "$work/errors" >&2
    exit 1
fi
