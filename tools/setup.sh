#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need; skips what is there.
# Usage: tools/setup.sh [--program-only]   (only what building and installing the program needs)
# As an ordinary user it asks for root through sudo, and only when something is missing.
# The tests' npm packages go into the checkout, as the user who runs this (never as root into another's).
set -euo pipefail
oauth_dir="$(cd "$(dirname "$0")/.." && pwd)/tests/support/oauth"
npm_packages() {
  [ "${1:-}" != "--program-only" ] && [ -O "$oauth_dir" ] || return 0
  command -v npm >/dev/null || { echo "npm is missing: install Node.js 20 or later with npm" >&2; return 1; }
  # npm ci empties node_modules first: skip it while the installed tree is of this lock file, so that a
  # second set-up (the demo's) never pulls the packages from under a running test.
  cmp -s "$oauth_dir/package-lock.json" "$oauth_dir/node_modules/.installed-lock" 2>/dev/null && return 0
  npm ci --prefix "$oauth_dir" --no-audit --no-fund --ignore-scripts --loglevel=error
  if [ -d "$oauth_dir/node_modules" ]; then cp "$oauth_dir/package-lock.json" "$oauth_dir/node_modules/.installed-lock"; fi
}
packages=(
  cmake ninja-build g++ pkg-config dpkg-dev
  qt6-base-dev qt6-wayland libsodium-dev libpulse-dev libxcb1-dev libssl-dev libsecret-1-dev libcurl4-openssl-dev
)
if [ "${1:-}" != "--program-only" ]; then
  packages+=(
    clang libclang-rt-14-dev libgtest-dev openssl
    g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
    nodejs
    xvfb openbox trayer tint2 xfce4-panel gnome-keyring libsecret-tools xdotool x11-apps x11-utils imagemagick dbus dbus-x11 at-spi2-core
    dovecot-core dovecot-pop3d dovecot-imapd pulseaudio pulseaudio-utils desktop-file-utils lintian iproute2 faketime
    wine wine64 fonts-wine libgnutls30 tesseract-ocr tesseract-ocr-eng wixl msitools zip
    sway waybar grim wtype libwayland-dev
  )
  # Debian's Node.js comes without npm; a Node.js that brings its own conflicts with Debian's npm.
  command -v npm >/dev/null || packages+=(npm)
fi
missing=()
# A package whose triggers run just now (another install on the machine) is there all the same.
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null |
    grep -Eq '^install ok (installed|triggers-awaited|triggers-pending|half-configured)$' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  npm_packages "$@"
  exit 0
fi
SUDO=
if [ "$(id -u)" -ne 0 ]; then
  echo "Installing, as root: ${missing[*]}" >&2
  # sudo when it lets this user in (without a password, or with one typed now); otherwise su asks
  # for root's password, as on a Debian installed with one, where sudo is missing or refuses.
  if command -v sudo >/dev/null && { sudo -n true 2>/dev/null || sudo -v; }; then
    SUDO=sudo
  else
    exec su root -c "bash $(printf '%q ' "$0" "$@")"
  fi
fi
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
npm_packages "$@"
exit 0
