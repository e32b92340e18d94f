#!/usr/bin/env bash
# One check over TLS side by side: Tindrell in a running process (TLS from the first byte, STARTTLS, and TLS
# resuming the session its previous check left), a minimal blocking OpenSSL client, fetchmail --ssl and mpop
# with TLS on, every one verifying Dovecot's certificate
# against a test CA; round trips, bytes and peak memory. Then Tindrell's memory growth from TLS: the peak of
# fresh processes doing a thousand checks each without TLS, with TLS and with STARTTLS, interleaved three times.
# Usage: bench/tls.sh [rounds] [build dir] [setting or all]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
install_packages fetchmail mpop dovecot-pop3d openssl xvfb trayer xdotool dbus
build_bench "${2:-build-bench}" check_bench
bench="$root/${2:-build-bench}/bench/check_bench"

# The last VmHWM of a soak of a thousand checks with the given security.
peak_after_soak() { "$bench" soak 1000 "$1" | tail -n1 | cut -d'|' -f4 | tr -d ' '; }
growth() {
  echo; echo "| Run | Peak kB, no TLS | Peak kB, SSL/TLS | Peak kB, STARTTLS | growth SSL/TLS kB | growth STARTTLS kB |"
  echo "|---|---|---|---|---|---|"
  for run in 1 2 3; do
    local none tls starttls
    none=$(peak_after_soak none); tls=$(peak_after_soak tls); starttls=$(peak_after_soak starttls)
    echo "| $run | $none | $tls | $starttls | $((tls - none)) | $((starttls - none)) |"
  done
}

for s in $([ "${3:-all}" = all ] && echo headless desktop || echo "$3"); do
  echo; echo "## $s"
  in_setting "$s" "$bench" tls "${1:-200}"
  in_setting "$s" growth
done
