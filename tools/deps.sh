#!/bin/sh
# Installs the Debian packages that building and testing kem need, only
# those that are missing. Run as root; otherwise it prints the command.
set -e
# emscripten and node-acorn build the web player; chromium runs its tests;
# man-db checks the manual pages; dpkg-dev, file and lintian make and check
# the Debian package; clang-format keeps the layout of the sources;
# libcpp-httplib-dev serves kem-check preview; nlohmann-json3-dev speaks
# kem-check lsp's JSON-RPC; neovim, emacs-nox and elpa-eglot are the real
# editors its tests drive; zip packs the VS Code extension (make vsix) and
# unzip reads it back in its test; libgraphviz-dev draws kem-check map
# --svg in one step.
packages="cmake ninja-build make g++ clang libclang-rt-14-dev pkg-config
libncurses-dev libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev locales
graphviz emscripten node-acorn chromium
man-db groff-base gzip dpkg-dev file lintian time
ncurses-term clang-format libcpp-httplib-dev libgraphviz-dev
nlohmann-json3-dev neovim emacs-nox elpa-eglot zip unzip"
missing=""
for p in $packages; do
    if ! dpkg -s "$p" >/dev/null 2>&1 || ! dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed'; then
        missing="$missing $p"
    fi
done
# Any node and npm will do (emscripten and the browser tests need them);
# Debian's come only where there are none, so another node is left alone.
command -v node >/dev/null 2>&1 || missing="$missing nodejs"
command -v npm >/dev/null 2>&1 || missing="$missing npm"
if [ -n "$missing" ]; then
    if [ "$(id -u)" = 0 ]; then
        echo "installing:$missing"
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
    else
        echo "kem needs these packages; install them with:" >&2
        echo "  sudo apt-get install -y$missing" >&2
        exit 1
    fi
fi
# A locale whose collation is not byte order, so the tests can show that
# directory listings keep byte order under it.
if [ "$(id -u)" = 0 ] && ! locale -a 2>/dev/null | grep -qi '^en_US\.utf-\?8$'; then
    localedef -i en_US -f UTF-8 en_US.UTF-8 >/dev/null 2>&1 || true
fi
# The browser tests' npm packages (puppeteer-core, which brings no browser:
# the tests drive Debian's chromium; axe-core, the accessibility checks), as
# locked in tests/web.
web_tests="$(cd "$(dirname "$0")/../tests/web" && pwd)"
if [ ! -f "$web_tests/node_modules/.package-lock.json" ] ||
    [ "$web_tests/package-lock.json" -nt "$web_tests/node_modules/.package-lock.json" ]; then
    (cd "$web_tests" && npm ci --no-audit --no-fund --loglevel=error)
fi
# The grammar test's npm packages (vscode-textmate and vscode-oniguruma, the
# TextMate engine of VS Code), as locked in tests/editors.
editor_tests="$(cd "$(dirname "$0")/../tests/editors" && pwd)"
if [ ! -f "$editor_tests/node_modules/.package-lock.json" ] ||
    [ "$editor_tests/package-lock.json" -nt "$editor_tests/node_modules/.package-lock.json" ]; then
    (cd "$editor_tests" && npm ci --no-audit --no-fund --loglevel=error)
fi
# The VS Code extension's one npm package (vscode-languageclient), as locked
# in editors/vscode, which make vsix packs and its test checks.
extension="$(cd "$(dirname "$0")/../editors/vscode" && pwd)"
if [ ! -f "$extension/node_modules/.package-lock.json" ] ||
    [ "$extension/package-lock.json" -nt "$extension/node_modules/.package-lock.json" ]; then
    (cd "$extension" && npm ci --omit=dev --no-audit --no-fund --loglevel=error)
fi
