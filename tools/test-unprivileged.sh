#!/usr/bin/env bash
# As root: builds and runs the plain suite once more as a throw-away ordinary user, as the README's
# readers run it, and lists the tests that skipped without root, with their reasons. The user and its
# copy of the sources are removed afterwards. The Windows build's test stays with root's run.
set -euo pipefail
cd "$(dirname "$0")/.."
user=${1:-tindrell-ci}
[ "$(id -u)" -eq 0 ] || { echo "run this as root" >&2; exit 1; }
# Also what a user of that name left in /tmp (Qt's runtime folder when none is set), which a new
# user of the same name could not use.
gone() {
  if id "$user" >/dev/null 2>&1; then find /tmp -maxdepth 1 -user "$user" -exec rm -rf {} + 2>/dev/null || true; fi
  rm -rf "/tmp/runtime-$user"
  userdel -r -f "$user" >/dev/null 2>&1 || true
}
gone
useradd -m -s /bin/bash "$user"
trap gone EXIT
home=$(getent passwd "$user" | cut -d: -f6)
# Its own copy of the sources, without root's build folders.
tar --exclude='./build*' -cf - . | su - "$user" -c "mkdir src && tar -xf - -C src"
status=0
su - "$user" -c 'cd src && cmake -S . -B build -G Ninja -DTINDRELL_WERROR=ON -DBUILD_TESTING=ON >/dev/null &&
  cmake --build build && cd build && ctest --output-on-failure --timeout 120 -j"$(nproc)" -LE wine' || status=$?
[ -f "$home/src/build/Testing/Temporary/LastTest.log" ] && bash tools/skipped.sh "$home/src/build"
exit "$status"
