#!/usr/bin/env bash
# Ten thousand checks in one process against a private Dovecot; memory and descriptors every thousand.
# Headless and on a desktop with a notification area, where every check changes the face twice (settings in
# lib.sh). Usage: bench/soak.sh [checks] [build dir] [setting or all]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
install_packages dovecot-pop3d xvfb trayer xdotool dbus
build_bench "${2:-build-bench}" check_bench
for s in $([ "${3:-all}" = all ] && echo headless desktop || echo "$3"); do
  echo; echo "## $s"
  in_setting "$s" "$root/${2:-build-bench}/bench/check_bench" soak "${1:-10000}"
done
