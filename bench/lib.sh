# Shared by the bench commands: the peers installed without starting any service, the bench build, and the
# settings users run the program in. The build needs the packages of the README's setup (Qt 6, libsodium,
# libpulse, Dovecot).
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Installs the Debian packages that are missing; a policy-rc.d that refuses keeps their services from starting.
install_packages() {
  local missing=()
  for package in "$@"; do dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package"); done
  [ ${#missing[@]} -eq 0 ] && return
  local guard=""
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d && chmod 755 /usr/sbin/policy-rc.d && guard=1
  fi
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  [ -n "$guard" ] && rm -f /usr/sbin/policy-rc.d
  return 0
}

# Builds the named bench targets in the given build folder (relative to the source root). A folder that is
# configured already is used as it is, never reconfigured; it must have the benches switched on.
build_bench() {
  local build=$1; shift
  if [ ! -f "$root/$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$root/$build" -G Ninja -DTINDRELL_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
  elif ! grep -q '^TINDRELL_BENCH:BOOL=ON$' "$root/$build/CMakeCache.txt"; then
    echo "$build is configured without TINDRELL_BENCH=ON; give a bench build folder" >&2
    return 1
  fi
  cmake --build "$root/$build" --target "$@" >/dev/null
}

# The settings: "headless" (no display, no session bus), "desktop" (a private X server with trayer as its
# notification area and a private session bus), "no-area" (the same without a notification area).
# Runs a command (or a function of the script) in a setting; everything started for it is stopped when it ends.
in_setting() (
  setting=$1; shift
  case $setting in
    headless) unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS; "$@"; exit ;;
    desktop | no-area) ;;
    *) echo "unknown setting: $setting (headless, desktop, no-area)" >&2; exit 2 ;;
  esac
  dir=$(mktemp -d)
  pids=()
  trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null; rm -rf "$dir"' EXIT
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3> "$dir/display" > /dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do [ -s "$dir/display" ] && break; sleep 0.05; done
  [ -s "$dir/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$dir/display")"
  unset WAYLAND_DISPLAY
  dbus-daemon --session --nofork --nopidfile --print-address=3 3> "$dir/bus" > /dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do [ -s "$dir/bus" ] && break; sleep 0.05; done
  [ -s "$dir/bus" ] || { echo "dbus-daemon did not start" >&2; exit 1; }
  export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$dir/bus")
  if [ "$setting" = desktop ]; then
    trayer --edge top --align right --widthtype pixel --width 96 --heighttype pixel --height 24 > /dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 200); do xdotool search --onlyvisible --class trayer > /dev/null 2>&1 && break; sleep 0.05; done
  fi
  "$@"
)
