#!/usr/bin/env bash
# Builds the whole suite with AddressSanitizer and UndefinedBehaviorSanitizer and runs it.
# Usage: tools/sanitize.sh [build dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build-asan}")
cmake -S "$root" -B "$build" -G Ninja -DTINDRELL_SANITIZE=ON -DTINDRELL_WERROR=ON >/dev/null
cmake --build "$build"
# Children (the real executable, launched scripts) inherit these.
export LSAN_OPTIONS="suppressions=$root/tools/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$build"
# The early-signal runs time SIGTERM against the libraries' set-up before main, which the sanitizer
# makes many times slower than the moments they pick; the normal suite runs them.
ctest --output-on-failure --timeout 300 -j"$(nproc)" -E '^EarlySignals\.'
