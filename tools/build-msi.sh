#!/usr/bin/env bash
# The Windows installer and the portable zip from the Windows build (tools/build-windows.sh):
# tindrell-<version>-x64.msi (packaging/windows/tindrell.wxs, through wixl) and
# tindrell-<version>-x64.zip (the program with its README and licence), in build-windows/.
# Usage: tools/build-msi.sh [linux build dir [version [output dir]]]   (the version defaults to the project's)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux_build=$(cd "${1:-build}" && pwd)
version=${2:-$(sed -n 's/^project(Tindrell VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")}
exe=$root/build-windows/tindrell.exe
mkdir -p "${3:-$root/build-windows}"
out=$(cd "${3:-$root/build-windows}" && pwd)
name=tindrell-$version-x64
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
# wixl finds sources by names relative to where it runs.
cp "$exe" "$linux_build/res/idle.ico" "$staging/"
(cd "$staging" && wixl -a x64 -D Version="$version" -D Exe=tindrell.exe -D IconFile=idle.ico \
  -o "$out/$name.msi" "$root/packaging/windows/tindrell.wxs")
mkdir "$staging/Tindrell"
cp "$exe" "$root/LICENSE" "$staging/Tindrell/"
cp "$root/README.md" "$staging/Tindrell/README.txt"
rm -f "$out/$name.zip"
(cd "$staging" && zip -q -X -r "$out/$name.zip" Tindrell)
echo "Windows installer: $out/$name.msi"
echo "Portable zip: $out/$name.zip"
