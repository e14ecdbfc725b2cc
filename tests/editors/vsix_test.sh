#!/bin/sh
# make vsix's package: a zip in the layout VS Code installs, whose manifest
# and package.json agree on a version VS Code takes (three numbers), with
# the grammar, the client and the client's library in it.
#   vsix_test.sh SOURCE_DIR VERSION
set -eu
source_dir=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "vsix test: $*" >&2
    exit 1
}
sh "$source_dir/tools/vsix.sh" "$work/out" "$version" >"$work/log" 2>&1 || fail "$(cat "$work/log")"
vsix=$work/out/kem.vsix
unzip -Z1 "$vsix" >"$work/list" || fail "not a zip"
for entry in '[Content_Types].xml' extension.vsixmanifest extension/package.json \
    extension/extension.js extension/language-configuration.json \
    extension/syntaxes/kem.tmLanguage.json extension/node_modules/vscode-languageclient/node.js; do
    grep -qxF "$entry" "$work/list" || fail "no $entry in the package"
done
unzip -p "$vsix" extension/package.json >"$work/package.json"
node -e '
const p = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
if (!/^\d+\.\d+\.\d+$/.test(p.version)) throw new Error("version " + p.version);
if (p.contributes.grammars[0].path !== "./syntaxes/kem.tmLanguage.json") throw new Error("grammar path");
if (p.main !== "./extension.js") throw new Error("main");
console.log(p.version);
' "$work/package.json" >"$work/version" || fail "package.json: $(cat "$work/version")"
unzip -p "$vsix" extension.vsixmanifest | grep -q "Version=\"$(cat "$work/version")\"" ||
    fail "the manifest and package.json differ in version"
