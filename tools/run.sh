#!/usr/bin/env bash
# Sets up a fresh machine, builds the program and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target tindrell
exec build/tindrell
