#!/usr/bin/env bash
# Idle cost: CPU time and wake-ups of the running program over a quiet period with its check timer pending,
# headless, on a desktop with a notification area, and on a display without one (settings in lib.sh).
# Wake-ups are context switches summed over all the program's threads; CPU is the threads' time on a CPU
# from schedstat in nanoseconds, and the process's clock ticks from /proc/<pid>/stat.
# Usage: bench/idle.sh [seconds] [build dir] [setting or all]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
seconds=${1:-60}
build=${2:-build-bench}
setting=${3:-all}
install_packages xvfb trayer xdotool dbus
build_bench "$build" tindrell
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
store="$work/config/Tindrell/registry/HKEY_CLASSES_ROOT/Tindrell"
for kv in POPAddress=127.0.0.1 Port=1 Interval=5; do
  mkdir -p "$store/${kv%%=*}"; printf %s "${kv#*=}" > "$store/${kv%%=*}/@"
done
cp "$root/$build/tindrell" "$work/"

# Threads, wake-ups and nanoseconds on a CPU, summed over the threads there are now; the process's ticks.
sample() {
  local threads=0 switches=0 ns=0 stat
  for task in /proc/"$1"/task/*; do
    threads=$((threads + 1))
    switches=$((switches + $(awk '/ctxt_switches/ {s += $2} END {print s}' "$task/status")))
    ns=$((ns + $(cut -d' ' -f1 "$task/schedstat")))
  done
  stat=($(cut -d' ' -f14,15 "/proc/$1/stat"))
  echo "$threads $switches $ns $((stat[0] + stat[1]))"
}

idle_run() {
  XDG_CONFIG_HOME="$work/config" PULSE_SERVER="unix:$work/none" "$work/tindrell" > "$work/out" 2>&1 &
  local pid=$!
  sleep 3 # start-up and the first (failing) check are over
  local threads sw0 ns0 ticks0 sw1 ns1 ticks1
  read -r threads sw0 ns0 ticks0 <<<"$(sample $pid)"
  sleep "$seconds"
  read -r threads sw1 ns1 ticks1 <<<"$(sample $pid)"
  local shown=area; grep -q '^tray:' "$work/out" && shown=console
  printf '| %s | %s | %d | %d | %d | %.1f | %.3f | %d | %s |\n' "$1" "$shown" "$seconds" "$threads" \
    $((sw1 - sw0)) "$(echo "($sw1 - $sw0) * 60 / $seconds" | bc -l)" "$(echo "($ns1 - $ns0) / 1000000" | bc -l)" \
    $((ticks1 - ticks0)) "$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")"
  kill "$pid"; wait "$pid" 2>/dev/null || true
}

echo "| Setting | Face shown in | Seconds | Threads | Wake-ups | per minute | CPU ms (schedstat) | CPU ticks | VmHWM kB |"
echo "|---|---|---|---|---|---|---|---|---|"
for s in $([ "$setting" = all ] && echo headless desktop no-area || echo "$setting"); do in_setting "$s" idle_run "$s"; done
