#!/bin/sh
# make vsix: the VS Code extension of editors/vscode packed as a .vsix (a
# zip in the layout VS Code installs: the extension's files under
# extension/, a manifest and the content types), with its one npm package,
# vscode-languageclient, as locked in editors/vscode/package-lock.json.
#   tools/vsix.sh OUT_DIR VERSION
set -eu
out=$1
# VS Code takes three numbers: 0.1 is 0.1.0.
case $2 in
*.*.*) version=$2 ;;
*.*) version=$2.0 ;;
*) version=$2.0.0 ;;
esac
source_dir=$(cd "$(dirname "$0")/.." && pwd)
extension=$source_dir/editors/vscode
if [ ! -f "$extension/node_modules/.package-lock.json" ] ||
    [ "$extension/package-lock.json" -nt "$extension/node_modules/.package-lock.json" ]; then
    (cd "$extension" && npm ci --omit=dev --no-audit --no-fund --loglevel=error)
fi
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/extension" "$out"
cp -R "$extension/package.json" "$extension/extension.js" "$extension/language-configuration.json" \
    "$extension/syntaxes" "$extension/node_modules" "$stage/extension/"
cp "$source_dir/packaging/copyright" "$stage/extension/LICENSE"
# The extension's version follows the project's.
sed -i "s/\"version\": \"[^\"]*\"/\"version\": \"$version\"/" "$stage/extension/package.json"
cat >"$stage/extension.vsixmanifest" <<MANIFEST
<?xml version="1.0" encoding="utf-8"?>
<PackageManifest Version="2.0.0" xmlns="http://schemas.microsoft.com/developer/vsx-schema/2011">
  <Metadata>
    <Identity Language="en-US" Id="kem" Version="$version" Publisher="kem"/>
    <DisplayName>kem</DisplayName>
    <Description xml:space="preserve">kem game scripts: colours, and kem-check lsp</Description>
    <Categories>Programming Languages,Linters</Categories>
    <Properties>
      <Property Id="Microsoft.VisualStudio.Code.Engine" Value="^1.75.0"/>
    </Properties>
  </Metadata>
  <Installation>
    <InstallationTarget Id="Microsoft.VisualStudio.Code"/>
  </Installation>
  <Dependencies/>
  <Assets>
    <Asset Type="Microsoft.VisualStudio.Code.Manifest" Path="extension/package.json" Addressable="true"/>
    <Asset Type="Microsoft.VisualStudio.Services.Content.License" Path="extension/LICENSE" Addressable="true"/>
  </Assets>
</PackageManifest>
MANIFEST
cat >"$stage/[Content_Types].xml" <<'TYPES'
<?xml version="1.0" encoding="utf-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
  <Default Extension=".json" ContentType="application/json"/>
  <Default Extension=".js" ContentType="application/javascript"/>
  <Default Extension=".vsixmanifest" ContentType="text/xml"/>
  <Default Extension=".md" ContentType="text/markdown"/>
  <Default Extension=".txt" ContentType="text/plain"/>
  <Default Extension=".ts" ContentType="text/plain"/>
  <Default Extension=".map" ContentType="application/json"/>
  <Default Extension="" ContentType="text/plain"/>
</Types>
TYPES
rm -f "$out/kem.vsix"
(cd "$stage" && zip -q -r -X "$out/kem.vsix" "[Content_Types].xml" extension.vsixmanifest extension)
echo "-- Packed: $out/kem.vsix"
