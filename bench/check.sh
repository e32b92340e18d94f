#!/usr/bin/env bash
# One check side by side: Tindrell in a running process, the minimal client, fetchmail -c and mpop -s against
# one private Dovecot with 0, 3 and 10000 messages; round trips and bytes. Headless and on a desktop with a
# notification area (settings in lib.sh). Usage: bench/check.sh [rounds] [build dir] [setting or all]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
install_packages fetchmail mpop dovecot-pop3d xvfb trayer xdotool dbus
build_bench "${2:-build-bench}" check_bench
for s in $([ "${3:-all}" = all ] && echo headless desktop || echo "$3"); do
  echo; echo "## $s"
  in_setting "$s" "$root/${2:-build-bench}/bench/check_bench" compare "${1:-200}"
done
