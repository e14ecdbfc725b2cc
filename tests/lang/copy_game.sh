# Sourced by the runners of tests/lang and tests/lint: one way to lay a
# test's game out as a game folder, so both read the same games alike.
#
#   copyGame GAME WORK
#
# GAME is a start map (NAME.kem), copied as WORK/game/start.kem, or a
# folder of maps (NAME/ with its start.kem), copied whole into WORK/game.
# Sets start to the game's start map; a folder without one ends the
# runner with status 1.
copyGame() {
    mkdir -p "$2/game"
    if [ -d "$1" ]; then
        start="$1/start.kem"
        if [ ! -f "$start" ]; then
            echo "$1: a game of several maps needs its start.kem" >&2
            exit 1
        fi
        cp -R "$1/." "$2/game/"
    else
        start=$1
        cp "$start" "$2/game/start.kem"
    fi
}
