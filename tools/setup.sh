#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need; skips what is there.
set -euo pipefail
packages=(
  cmake ninja-build g++ pkg-config
  clang libclang-rt-14-dev
  qt6-base-dev libsodium-dev libpulse-dev libxcb1-dev libgtest-dev
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  xvfb trayer xdotool x11-apps x11-utils imagemagick dbus dbus-x11
  dovecot-core dovecot-pop3d pulseaudio pulseaudio-utils desktop-file-utils dpkg-dev lintian iproute2
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=; [ "$(id -u)" -ne 0 ] && SUDO=sudo
# Keep packaged services (dovecot, pulseaudio) from starting at install time.
policy=/usr/sbin/policy-rc.d
made_policy=0
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
  $SUDO chmod 755 "$policy"
  made_policy=1
fi
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
[ "$made_policy" = 1 ] && $SUDO rm -f "$policy"
exit 0
