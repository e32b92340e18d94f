#!/usr/bin/env bash
# Lists the tests of the last ctest run in a build folder that were skipped, each with its reason.
# Usage: tools/skipped.sh [build dir]
set -euo pipefail
log="${1:-build}/Testing/Temporary/LastTest.log"
awk '/: Skipped$/ { getline reason; next }
     /^\[  SKIPPED \] [^ ]+ \(/ { print "skipped: " $4 ": " (reason == "" ? "(no reason given)" : reason); reason = "" }' "$log"
