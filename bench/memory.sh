#!/usr/bin/env bash
# Peak memory (VmHWM) of Tindrell and of a bare Qt 6 tray program (bare_tray.cpp), each settled for a few
# seconds: offscreen, and under Xvfb with trayer as the notification area. Usage: bench/memory.sh [build dir]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
install_packages xvfb trayer xdotool
build=${1:-build-bench}
build_bench "$build" tindrell bare_tray
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null; rm -rf "$work"' EXIT
store="$work/config/Tindrell/registry/HKEY_CLASSES_ROOT/Tindrell"
for kv in POPAddress=127.0.0.1 Port=1 Interval=5; do
  mkdir -p "$store/${kv%%=*}"; printf %s "${kv#*=}" > "$store/${kv%%=*}/@"
done
cp "$root/$build/tindrell" "$root/$build/bench/bare_tray" "$work/"

# Peak memory of a program run for three seconds with the given environment.
peak() {
  env "$@" XDG_CONFIG_HOME="$work/config" PULSE_SERVER="unix:$work/none" > "$work/out" 2>&1 &
  local pid=$!
  sleep 3
  awk '/VmHWM/ {print $2}' "/proc/$pid/status"
  kill "$pid"; wait "$pid" 2>/dev/null || true
}

echo "| Program | Platform | VmHWM kB |"
echo "|---|---|---|"
echo "| Tindrell | offscreen (headless) | $(peak -u DISPLAY -u WAYLAND_DISPLAY "$work/tindrell") |"
echo "| bare Qt tray | offscreen | $(peak -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$work/bare_tray") |"

exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp > /dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
display=":$(cat "$work/display")"
DISPLAY=$display trayer --edge top --align right --widthtype pixel --width 96 --heighttype pixel --height 24 \
  > /dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do DISPLAY=$display xdotool search --onlyvisible --class trayer >/dev/null 2>&1 && break; sleep 0.05; done
echo "| Tindrell | X11, trayer | $(peak -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS DISPLAY="$display" "$work/tindrell") |"
grep -q '^tray:' "$work/out" && echo "(Tindrell found no notification area under X11)" >&2
echo "| bare Qt tray | X11, trayer | $(peak -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS DISPLAY="$display" "$work/bare_tray") |"
