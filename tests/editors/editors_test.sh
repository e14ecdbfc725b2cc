#!/bin/sh
# Real editors on kem-check lsp: Neovim's built-in client (headless) and
# Emacs with eglot (batch), each on a game of its own with a trap in it.
# Usage: editors_test.sh nvim|emacs KEM_CHECK SOURCE_DIR
set -eu
editor=$1
check=$2
source_dir=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/game" "$work/home"
printf '.set lamp\n.name Hall\n.list\n.opt Down\n.go celar\n.tpo\n.lend\n' > "$work/game/start.kem"
printf '.name Cellar\n.list\n.opt Win\n.if lamp\n.win\n.fi\n.tpo\n.opt Back\n.go start\n.tpo\n.lend\n' \
    > "$work/game/cellar.kem"
export HOME="$work/home" XDG_STATE_HOME="$work/home/state" XDG_CONFIG_HOME="$work/home/config"
export XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache"
export KEM_GAME="$work" KEM_EDITORS="$source_dir/editors" KEM_CHECK="$check"
case $editor in
nvim)
    timeout 120 nvim --headless -u NONE -i NONE -n \
        -c "luafile $source_dir/tests/editors/nvim_test.lua" </dev/null
    ;;
emacs)
    timeout 120 emacs -Q --batch \
        --eval "(setq package-directory-list '(\"/usr/share/emacs/site-lisp/elpa\"))" \
        -l "$source_dir/tests/editors/emacs_test.el"
    ;;
esac
