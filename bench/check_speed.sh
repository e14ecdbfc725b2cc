#!/bin/bash
# How fast kem-check lints, maps and explores a large game: a generated game
# of 1,000 maps and about 10 MB (descriptions, looping menus, conditions,
# jumps both ways), linted, mapped (DOT, and SVG in one step) by the real
# binary, the best of five runs each; then explored once, with its states per
# CPU-second and peak bytes per state.
#
#   bench/check_speed.sh [BUILD]      (BUILD: the build folder, default build)
set -e
build=${1:-build}
check="$build/kem-check"
[ -x "$check" ] || { echo "no $check: build it first" >&2; exit 2; }
dir=$(mktemp -d "${TMPDIR:-/tmp}/kem-check-bench-XXXXXX")
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/game"

awk -v dir="$dir/game" 'BEGIN {
    maps = 1000
    line = "The mist lies thick on the water, and somewhere a bell tolls slowly."
    for (i = 0; i < maps; i++) {
        name = i == 0 ? "start" : "room" i
        next_map = i + 1 < maps ? "room" (i + 1) : ""
        prev_map = i == 0 ? "" : (i == 1 ? "start" : "room" (i - 1))
        f = dir "/" name ".kem"
        print "Room " i " of the generated game." > f
        print ".name Room " i > f
        print ".if seen" i > f
        print ".desc" > f
        for (k = 0; k < 16; k++) print line > f
        print ".dend" > f
        print ".else" > f
        print ".desc" > f
        for (k = 0; k < 16; k++) print line > f
        print ".dend" > f
        print ".fi" > f
        print ".list" > f
        print ".loop" > f
        for (o = 0; o < 4; o++) {
            print ".opt Look around, part " o > f
            print ".set seen" i " 1" > f
            print ".name Room " i ", looking" > f
            print ".desc" > f
            for (k = 0; k < 16; k++) print line > f
            print ".dend" > f
            print ".desc" > f
            for (k = 0; k < 12; k++) print line > f
            print ".dend" > f
            print ".tpo" > f
        }
        print ".opt Go on" > f
        if (next_map == "") {
            print ".win" > f
        } else {
            print ".if seen" i > f
            print ".go " next_map > f
            print ".else" > f
            print ".desc" > f
            print "Look around first." > f
            print ".dend" > f
            print ".fi" > f
        }
        print ".tpo" > f
        if (prev_map != "") {
            print ".opt Go back" > f
            print ".go " prev_map > f
            print ".tpo" > f
        }
        print ".lend" > f
        close(f)
    }
}'

bytes=$(cat "$dir"/game/*.kem | wc -c)
maps=$(ls "$dir"/game | wc -l)
echo "game: $maps maps, $bytes bytes"

# The best of five runs by wall-clock time: "wall user+system" in seconds.
# On a machine that others share, user+system is what the run itself cost.
best() {
    local best_wall="" best_line="" wall cpu
    TIMEFORMAT='%R %U %S'
    for run in 1 2 3 4 5; do
        read -r wall user sys < <({ time "$@" >/dev/null 2>&1; } 2>&1)
        cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u + s }')
        if [ -z "$best_wall" ] || awk -v a="$wall" -v b="$best_wall" 'BEGIN { exit !(a < b) }'; then
            best_wall=$wall
            best_line="$wall s wall, $cpu s user+system"
        fi
    done
    echo "$best_line"
}

echo "kem-check lint: $(best "$check" lint "$dir")"
echo "kem-check map:  $(best "$check" map "$dir")"
echo "kem-check map --svg: $(best "$check" map --svg "$dir")"
# The explorer on the same game, up to 100,000 states (its flags make far
# more): states per CPU-second and peak bytes per state (GNU time's maximum
# resident size, the 10 MB of scripts included, over the states).
explored=$(mktemp)
/usr/bin/time -f '%U %S %M' -o "$explored.time" "$check" explore --json --max-states 100000 "$dir" >"$explored" 2>/dev/null || true
states=$(grep -o '"states":[0-9]*' "$explored" | head -n 1 | cut -d: -f2)
read -r user sys peak_kb < <(tail -n 1 "$explored.time")
awk -v n="$states" -v u="$user" -v s="$sys" -v kb="$peak_kb" 'BEGIN {
    cpu = u + s
    printf "kem-check explore: %d states, %.0f states per CPU-second, %.0f peak bytes per state\n",
        n, (cpu > 0 ? n / cpu : 0), (n > 0 ? kb * 1024 / n : 0) }'
rm -f "$explored" "$explored.time"
echo "findings: $("$check" lint "$dir" | wc -l)"
echo "kem-check lint of the demo: $(best "$check" lint "$(dirname "$0")/../demo")"
