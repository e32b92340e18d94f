#!/usr/bin/env bash
# Ten thousand checks in one process against a private Dovecot; memory and descriptors every thousand.
# Usage: bench/soak.sh [checks] [build dir]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
install_packages dovecot-pop3d
build_bench "${2:-build-bench}" check_bench
"$root/${2:-build-bench}/bench/check_bench" soak "${1:-10000}"
