#!/usr/bin/env bash
# Sixteen accounts against sixteen Dovecot users: a round of checks beside the slowest single check, CPU per
# account-check beside the minimal client, memory per extra account and over many rounds.
# Usage: bench/accounts.sh [rounds] [soak rounds] [build dir] [setting or all]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
install_packages dovecot-pop3d xvfb trayer xdotool dbus
build_bench "${3:-build-bench}" accounts_bench
for s in $([ "${4:-all}" = all ] && echo headless desktop || echo "$4"); do
  echo; echo "## $s"
  in_setting "$s" "$root/${3:-build-bench}/bench/accounts_bench" "${1:-20}" "${2:-1000}"
done
