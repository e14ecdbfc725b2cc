#!/bin/sh
# make install and make uninstall.
#
#   tools/install.sh install BUILD      installs what BUILD holds
#   tools/install.sh uninstall PREFIX   removes what was installed there
#
# DESTDIR, from the environment, is put before every path, as for any
# install. The installation keeps the list of the files it put down
# (PREFIX/share/kem/installed-files), so that uninstall removes exactly
# those, whatever has become of the build folder since; folders are removed
# only when they are kem's own and left empty.
set -eu

usage() {
    echo "usage: tools/install.sh install BUILD | uninstall PREFIX" >&2
    exit 2
}

[ $# -eq 2 ] || usage
destdir=${DESTDIR:-}

case $1 in
install)
    build=$2
    layout=$build/install-layout.txt
    prefix=$(sed -n 's/^prefix //p' "$layout")
    manifest=$(mktemp)
    trap 'rm -f "$manifest"' EXIT
    # cmake writes its own list (without DESTDIR) into the build folder,
    # where another install from the same build (a test's) would overwrite
    # it; this one is read at once and kept with the installation.
    DESTDIR=$destdir cmake --install "$build"
    sort -u "$build/install_manifest.txt" >"$manifest"
    list=$destdir$prefix/share/kem/installed-files
    mkdir -p "$(dirname "$list")"
    {
        echo "# Installed by kem's make install; make uninstall removes them."
        cat "$layout"
        sed 's/^/file /' "$manifest"
    } >"$list"
    echo "-- Installing: $list"
    ;;
uninstall)
    prefix=$2
    list=$destdir$prefix/share/kem/installed-files
    if [ ! -f "$list" ] || ! grep -qxF "prefix $prefix" "$list"; then
        echo "kem is not installed in $destdir$prefix: no $list" >&2
        exit 1
    fi
    sed -n 's/^file //p' "$list" | while IFS= read -r path; do
        if [ -e "$destdir$path" ] || [ -L "$destdir$path" ]; then
            echo "-- Removing: $destdir$path"
            rm -f "$destdir$path"
        fi
    done
    folders=$(sed -n 's/^own-folder //p' "$list")
    rm -f "$list"
    rmdir "$destdir$prefix/share/kem" 2>/dev/null || true
    # kem's own folders, deepest first, when nothing else is left in them;
    # never a folder not named after kem.
    echo "$folders" | while IFS= read -r dir; do
        if [ "${dir##*/}" = kem ] && [ -d "$destdir$dir" ]; then
            find "$destdir$dir" -depth -type d -empty -delete
        fi
    done
    ;;
*)
    usage
    ;;
esac
