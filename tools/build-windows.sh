#!/usr/bin/env bash
# The Windows build: the program's sources and res/tindrell.rc against the real interfaces,
# with the faces drawn by the Linux build's icon tool.
# Usage: tools/build-windows.sh [linux build dir [cmake options ...]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux_build=$(cd "${1:-build}" && pwd)
shift $(($# > 0 ? 1 : 0))
cmake --build "$linux_build" --target tindrell_resources >/dev/null
cmake -S "$root" -B "$root/build-windows" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/tools/mingw-w64.cmake" \
  -DTINDRELL_ICON_DIR="$linux_build/res" "$@" >/dev/null
cmake --build "$root/build-windows"
echo "Windows build: $root/build-windows/tindrell.exe"
