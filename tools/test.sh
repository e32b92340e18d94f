#!/usr/bin/env bash
# Sets up a fresh machine, builds everything (also the Windows cross-build) and runs the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -G Ninja
cmake --build build
bash tools/build-windows.sh build
# Every fuzz target for a few seconds, the suite under ASan and UBSan, then the suite itself.
bash bench/fuzz.sh 5 build-fuzz
bash tools/sanitize.sh build-asan
cd build
ctest --output-on-failure --timeout 120 -j"$(nproc)"
