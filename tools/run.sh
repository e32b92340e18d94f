#!/usr/bin/env bash
# Sets up a fresh machine, builds the program and runs it (only what that needs: no test packages).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh --program-only
cmake -S . -B build-release -G Ninja -DBUILD_TESTING=OFF >/dev/null
cmake --build build-release --target tindrell
exec build-release/tindrell
