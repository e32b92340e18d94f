#!/usr/bin/env bash
# Refresh-token rotation under SIGKILL: the program killed at a random moment of its refresh, again and again,
# against the tests' local authorization server; counts of each outcome, the window's width. Bounded: it
# stops after the runs or the seconds, whichever comes first, and exits 1 on any broken promise.
# Usage: bench/rotation.sh [runs] [seconds at most] [build dir]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
install_packages strace
[ -d "$root/tests/support/oauth/node_modules" ] || (cd "$root/tests/support/oauth" && npm ci --no-audit --no-fund >/dev/null)
build_bench "${3:-build-bench}" rotation_bench
in_setting headless "$root/${3:-build-bench}/bench/rotation_bench" "${1:-200}" "${2:-600}"
