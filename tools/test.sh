#!/usr/bin/env bash
# Sets up a fresh machine, builds everything (also the Windows cross-build) and runs the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
# A warning in the project's own code fails the build.
cmake -S . -B build -G Ninja -DTINDRELL_WERROR=ON -DBUILD_TESTING=ON
cmake --build build
# Every parameterised case is named by its generator: a bare index means one is missing.
if ctest --test-dir build -N | grep -E '/[0-9]+$'; then
  echo "parameterised cases above have no name generator" >&2
  exit 1
fi
bash tools/build-windows.sh build -DTINDRELL_WERROR=ON
bash tools/build-msi.sh build
# Every fuzz target for a few seconds, the suite under ASan and UBSan, then the suite itself.
bash bench/fuzz.sh 5 build-fuzz
bash tools/sanitize.sh build-asan
cd build
ctest --output-on-failure --timeout 120 -j"$(nproc)"
