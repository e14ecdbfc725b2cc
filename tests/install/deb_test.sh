#!/bin/sh
# make deb: the package's fields and dependencies, its contents, the
# programs run from an extracted copy (never installed on this system), and
# lintian.
#   deb_test.sh SOURCE_DIR WORK_DIR VERSION
set -eu
source_dir=$1
deb_build=$2
version=$3
. "$source_dir/tests/install/common.sh"

make -C "$source_dir" --no-print-directory deb DEB_BUILD="$deb_build" >"$work/make.log" 2>&1 ||
    fail "make deb: $(tail -n 40 "$work/make.log")"
deb=$deb_build/package/kem_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $deb: $(ls "$deb_build/package")"

# Fields. The dependencies are those of the binaries, found by dpkg-shlibdeps.
[ "$(dpkg-deb --field "$deb" Package)" = kem ] || fail "Package"
[ "$(dpkg-deb --field "$deb" Version)" = "$version" ] || fail "Version"
depends=$(dpkg-deb --field "$deb" Depends)
for library in libc6 libncursesw6 libstdc++6; do
    echo "$depends" | grep -q "\\b$library (>= " || fail "Depends lacks $library: $depends"
done

# Contents: every file in place, owned by root, with its mode.
dpkg-deb --contents "$deb" >"$work/contents"
awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6, $1, $2 }' "$work/contents" | sort \
    >"$work/files"
for entry in "usr/games/kem -rwxr-xr-x" "usr/games/kem-play -rwxr-xr-x" \
    "usr/share/man/man6/kem.6.gz -rw-r--r--" "usr/share/man/man6/kem-play.6.gz -rw-r--r--" \
    "usr/share/man/man5/kem.5.gz -rw-r--r--" "usr/share/doc/kem/copyright -rw-r--r--" \
    "usr/share/doc/kem/changelog.gz -rw-r--r--" "usr/share/kem/demo/game/start.kem -rw-r--r--" \
    "usr/share/kem/demo/walkthrough-win.txt -rw-r--r--" \
    "usr/share/bash-completion/completions/kem-play -rw-r--r--" \
    "usr/share/lintian/overrides/kem -rw-r--r--"; do
    grep -q "^$entry root/root\$" "$work/files" || fail "the package lacks $entry: $(cat "$work/files")"
done
for entry in usr/games/kem-check usr/share/man/man1/kem-check.1.gz \
    usr/share/bash-completion/completions/kem-check; do
    grep -q "^$entry " "$work/files" || fail "the package lacks $entry"
done
! grep -q "installed-files" "$work/files" || fail "the package holds make install's list"

# Run from an extracted copy.
dpkg-deb --extract "$deb" "$work/root"
usr=$work/root/usr
checkPrograms "$usr/games" "$usr/share/kem/demo" "$version"
# The web player is packaged once `make web` has built it; kem-check finds
# it beside itself.
if [ -f "$usr/share/kem/kem-player.html" ]; then
    "$usr/games/kem-check" export -o "$work/demo.html" "$usr/share/kem/demo" >/dev/null ||
        fail "kem-check export from the package"
    # The page holds each map's name and text in base64.
    grep -q "\"$(printf start.kem | base64)\"" "$work/demo.html" ||
        fail "the exported page lacks the demo's start map"
fi
for page in "$usr"/share/man/man*/*.gz; do
    sh "$source_dir/tests/install/check_man.sh" "$page" "$version"
done
zcat "$usr/share/man/man6/kem.6.gz" | grep -q '^kem /usr/share/kem/demo$' ||
    fail "kem(6) does not name /usr/share/kem/demo"
checkChangelog "$usr/share/doc/kem/changelog.gz" "$version"
file "$usr/games/kem" | grep -q 'stripped' && ! file "$usr/games/kem" | grep -q 'not stripped' ||
    fail "kem is not stripped"

# lintian, with what a package built outside the Debian archive cannot avoid
# left out (packaging/lintian-allowed says why).
suppress=$(grep -v '^#' "$source_dir/packaging/lintian-allowed" | cut -d ' ' -f 1 | paste -sd, -)
lintian --fail-on error,warning,info --display-level '>=pedantic' \
    ${suppress:+--suppress-tags "$suppress"} "$deb" >"$work/lintian" 2>&1 ||
    fail "lintian: $(cat "$work/lintian")"
# Pedantic tags are shown, not failed on.
grep -v 'running with root privileges' "$work/lintian" >&2 || true
