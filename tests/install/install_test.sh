#!/bin/sh
# make install's work into a DESTDIR: every file where it belongs, the
# installed programs run from there, and make uninstall's work taking away
# exactly what was put down.
#   install_test.sh SOURCE_DIR BUILD_DIR VERSION
set -eu
source_dir=$1
build=$2
version=$3
. "$source_dir/tests/install/common.sh"

prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:[A-Z]*=//p' "$build/CMakeCache.txt")
dest=$work/dest
root=$dest$prefix
# Another program's files and empty folders, which must outlive kem's
# uninstall.
mkdir -p "$root/bin" "$root/share/man/man6" "$root/share/empty" "$root/games"
echo other >"$root/bin/other"
echo other >"$root/share/man/man6/other.6.gz"

DESTDIR=$dest sh "$source_dir/tools/install.sh" install "$build" >"$work/install.log" ||
    fail "install: $(cat "$work/install.log")"

expected="bin/kem 755
bin/kem-play 755
share/bash-completion/completions/kem 644
share/bash-completion/completions/kem-play 644
share/doc/kem/changelog.gz 644
share/doc/kem/copyright 644
share/kem/demo/walkthrough-die.txt 644
share/kem/demo/walkthrough-win.txt 644
share/kem/installed-files 644
share/man/man5/kem.5.gz 644
share/man/man6/kem-play.6.gz 644
share/man/man6/kem.6.gz 644
share/vim/vimfiles/ftdetect/kem.vim 644
share/vim/vimfiles/ftplugin/kem.vim 644
share/vim/vimfiles/syntax/kem.vim 644
share/nvim/site/ftdetect/kem.vim 644
share/nvim/site/ftplugin/kem.vim 644
share/nvim/site/syntax/kem.vim 644
share/nvim/site/lua/kem.lua 644
share/emacs/site-lisp/kem-mode.el 644"
for map in "$source_dir"/demo/game/*.kem; do
    expected="$expected
share/kem/demo/game/$(basename "$map") 644"
done
expected="$expected
bin/kem-check 755
share/bash-completion/completions/kem-check 644
share/man/man1/kem-check.1.gz 644"
# Files the demo may gain later are installed with it; those above must be.
(cd "$root" && find . -type f ! -name other ! -name other.6.gz -printf '%P %m\n' | sort) \
    >"$work/installed"
echo "$expected" | sort >"$work/expected"
missing=$(comm -23 "$work/expected" "$work/installed")
[ -z "$missing" ] || fail "not installed (or not with these modes): $missing"
# The demo may gain files, and the web player is there once `make web` has
# built it.
extra=$(comm -13 "$work/expected" "$work/installed" |
    grep -v -e '^share/kem/demo/' -e '^share/kem/kem-player.html 644$' \
        -e '^share/kem/kem.vsix 644$' || true)
[ -z "$extra" ] || fail "installed without being expected: $extra"

# The installed programs, run from where they were put.
checkPrograms "$root/bin" "$root/share/kem/demo" "$version"
status=0
"$root/bin/kem" --bogus 2>"$work/err" || status=$?
[ "$status" = 2 ] || fail "kem --bogus exits with $status"

# man finds the installed pages; they name the installed demo and version.
for page in kem.6 kem.5 kem-play.6 kem-check.1; do
    name=${page%.*}
    section=${page##*.}
    found=$(MANPATH=$root/share/man man -w "$section" "$name") || fail "man -w $section $name"
    [ "$found" = "$root/share/man/man$section/$page.gz" ] || fail "man finds $found"
    sh "$source_dir/tests/install/check_man.sh" "$found" "$version"
done
zcat "$root/share/man/man6/kem.6.gz" | grep -q "^kem $prefix/share/kem/demo\$" ||
    fail "kem(6) does not name the installed demo $prefix/share/kem/demo"
checkChangelog "$root/share/doc/kem/changelog.gz" "$version"

# Uninstalled: kem's files and folders gone, the other program's kept.
DESTDIR=$dest sh "$source_dir/tools/install.sh" uninstall "$prefix" >"$work/uninstall.log" ||
    fail "uninstall: $(cat "$work/uninstall.log")"
left=$(cd "$dest" && find . -type f | sort | tr '\n' ' ')
[ "$left" = "./${prefix#/}/bin/other ./${prefix#/}/share/man/man6/other.6.gz " ] ||
    fail "after uninstall these are left: $left"
for folder in share/kem share/doc/kem; do
    [ ! -e "$root/$folder" ] || fail "uninstall leaves $folder"
done
for folder in share/empty games bin share/man/man6; do
    [ -d "$root/$folder" ] || fail "uninstall removes $folder, which was there before"
done
status=0
DESTDIR=$dest sh "$source_dir/tools/install.sh" uninstall "$prefix" 2>"$work/err" || status=$?
[ "$status" = 1 ] || fail "a second uninstall exits with $status"
grep -q "kem is not installed" "$work/err" || fail "a second uninstall says: $(cat "$work/err")"
