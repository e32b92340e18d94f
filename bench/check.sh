#!/usr/bin/env bash
# One check side by side: Tindrell in a running process, the minimal client, fetchmail -c and mpop -s against
# one private Dovecot with 0, 3 and 10000 messages; round trips and bytes. Usage: bench/check.sh [rounds] [build dir]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
install_packages fetchmail mpop dovecot-pop3d
build_bench "${2:-build-bench}" check_bench
"$root/${2:-build-bench}/bench/check_bench" compare "${1:-200}"
