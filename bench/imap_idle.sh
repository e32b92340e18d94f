#!/usr/bin/env bash
# Delivery to face for an IMAP account that idles: Tindrell in-process on a private Dovecot, a Maildir delivery
# timed to the face; then the wake-ups of 16 accounts idling for five minutes.
# Usage: bench/imap_idle.sh [deliveries] [build dir] [setting]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build_bench "${2:-build-bench}" idle_latency_bench
for setting in ${3:-headless desktop}; do
  echo "== $setting"
  in_setting "$setting" "$root/${2:-build-bench}/bench/idle_latency_bench" "${1:-100}"
  in_setting "$setting" "$root/${2:-build-bench}/bench/idle_latency_bench" idle 16 300
done
