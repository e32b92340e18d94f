#!/usr/bin/env bash
# Sets up a fresh machine, builds everything (also the Windows cross-build) and runs the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -G Ninja
cmake --build build
bash tools/build-windows.sh build
cd build
ctest --output-on-failure --timeout 120 -j"$(nproc)"
