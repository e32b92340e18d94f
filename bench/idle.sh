#!/usr/bin/env bash
# Idle cost: CPU time and wake-ups (context switches) of a running program over a quiet period
# with its check timer pending. Usage: bench/idle.sh [seconds] [build dir]
set -euo pipefail
seconds=${1:-60}
build=${2:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
[ -x "$root/$build/tindrell" ] || { bash "$root/tools/setup.sh"; cmake -S "$root" -B "$root/$build" -G Ninja >/dev/null; cmake --build "$root/$build" --target tindrell >/dev/null; }
work=$(mktemp -d)
trap 'kill $pid 2>/dev/null || true; rm -rf "$work"' EXIT
store="$work/config/Tindrell/registry/HKEY_CLASSES_ROOT/Tindrell"
for kv in POPAddress=127.0.0.1 Port=1 Interval=5; do
  mkdir -p "$store/${kv%%=*}"; printf %s "${kv#*=}" > "$store/${kv%%=*}/@"
done
cp "$root/$build/tindrell" "$work/"
env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME="$work/config" PULSE_SERVER="unix:$work/none" "$work/tindrell" > "$work/out" &
pid=$!
sleep 2   # start-up and the first (failing) check are over
sample() {
  local stat; stat=($(cut -d' ' -f14,15 "/proc/$pid/stat"))
  local switches; switches=$(awk '/ctxt_switches/ {s += $2} END {print s}' "/proc/$pid/status")
  echo "$((stat[0] + stat[1])) $switches"
}
read -r cpu0 sw0 <<<"$(sample)"
sleep "$seconds"
read -r cpu1 sw1 <<<"$(sample)"
ticks=$(getconf CLK_TCK)
echo "idle for ${seconds}s: CPU $(( (cpu1 - cpu0) * 1000 / ticks )) ms, wake-ups $((sw1 - sw0))"
echo "peak memory: $(awk '/VmHWM/ {print $2, $3}' "/proc/$pid/status")"
