# Shared by the bench commands: the peers installed without starting any service, and the bench build.
# The build needs the packages of the README's setup (Qt 6, libsodium, libpulse, Dovecot).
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

# Builds the named bench targets in the given build folder (relative to the source root).
build_bench() {
  local build=$1; shift
  cmake -S "$root" -B "$root/$build" -G Ninja -DTINDRELL_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$root/$build" --target "$@" >/dev/null
}
