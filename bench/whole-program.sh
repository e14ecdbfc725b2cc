#!/bin/sh
# Whole-program speed and memory of the runner, as a player's machine sees
# it: kem-play --json plays generated maps into /dev/null, beside `wc -l` on
# the same file as the floor of any reading. Prints, for each map, the best
# of three runs: seconds, MB/s, the ratio to the byte scan and peak memory.
#
#   bench/whole-program.sh [BUILD_DIR] [SIZES_MB...]    (default: build 1 10 100)
#
# Maps: "descs" is 12-line descriptions with a .set and an .if/.elif/.else
# between them; "one-desc" is a single description of the whole size;
# "menus" is menus whose first option, taken each time from a file of
# choices, runs a body with a menu of its own (the runner benchmark's
# runMenus, played).
set -eu
build=${1:-build}
[ $# -gt 0 ] && shift
sizes=${*:-1 10 100}
play="$build/kem-play"
[ -x "$play" ] || { echo "no $play: build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/game"
map="$work/game/start.kem"
choices="$work/choices"

# Writes a map of about $2 MB of kind $1 to $map, and to $choices the
# answers to its menus.
makeMap() {
    : >"$choices"
    awk -v kind="$1" -v bytes="$(($2 * 1000000))" -v choices="$choices" 'BEGIN {
        line = "The mist rolls over the reeds and the water is still."
        if (kind == "one-desc") {
            print ".desc"
            for (n = 6; n < bytes; n += length(line) + 1) print line
            print ".dend"
        } else if (kind == "menus") {
            for (i = 0; n < bytes; i++) {
                block = ".name Hall " i "\n.list\n.opt Take the lamp\n"
                block = block "    .set lamp" (i % 20) " 1\n    .desc\n" line "\n" line "\n"
                block = block "    .dend\n    .list\n    .opt Light it\n        .set lit 1\n    .tpo\n"
                block = block "    .opt Leave it\n        .desc It stays dark.\n        .dend\n    .tpo\n"
                block = block "    .lend\n.tpo\n.opt Walk on\n    .desc\n" line "\n" line "\n" line "\n"
                block = block "    .dend\n    .go elsewhere\n.tpo\n.lend\n"
                printf "%s", block
                printf "1\n1\n" >choices
                n += length(block)
            }
        } else {
            for (i = 0; n < bytes; i++) {
                block = ".desc Room " i "\n"
                for (j = 0; j < 11; j++) block = block line "\n"
                block = block ".dend\n.set v" (i % 50) " " (i % 3) "\n"
                block = block ".if v" ((i + 7) % 50) "=1\n.set a 1\n.elif v" (i % 11) "\n.set b 2\n.else\n.set c 3\n.fi\n"
                printf "%s", block
                n += length(block)
            }
        }
        print ".win"
    }' >"$map"
}

# Best of three: prints "seconds peak_kib" of running "$@".
measure() {
    best=""
    peak=0
    for _ in 1 2 3; do
        start=$(date +%s%N)
        /usr/bin/time -f "%M" -o "$work/time" "$@" >/dev/null 2>&1 || true
        ns=$(($(date +%s%N) - start))
        kib=$(tail -n 1 "$work/time")
        if [ -z "$best" ] || [ "$ns" -lt "$best" ]; then
            best=$ns
        fi
        [ "$kib" -gt "$peak" ] && peak=$kib
    done
    echo "$(awk -v ns="$best" 'BEGIN { printf "%.4f", ns / 1e9 }') $peak"
}

printf '%-9s %6s %9s %8s %8s %10s %10s\n' map MB seconds MB/s wc-l-s "x scan" "peak MiB"
for kind in descs one-desc menus; do
    for mb in $sizes; do
        makeMap "$kind" "$mb"
        bytes=$(wc -c <"$map")
        set -- $(measure "$play" --json --input "$choices" --max-steps 100000000 "$work")
        secs=$1 kib=$2
        set -- $(measure wc -l "$map")
        scan=$1
        awk -v k="$kind" -v b="$bytes" -v s="$secs" -v w="$scan" -v m="$kib" 'BEGIN {
            printf "%-9s %6.1f %9.3f %8.1f %8.3f %10.1f %10.1f\n", k, b / 1e6, s, b / 1e6 / s, w, s / w, m / 1024
        }'
    done
done
