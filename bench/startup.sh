#!/usr/bin/env bash
# Cold start to the first face, headless: spawn to the first "tray:" line. Usage: bench/startup.sh [runs] [build dir]
set -euo pipefail
source "$(dirname "$0")/lib.sh"
build_bench "${2:-build-bench}" startup_bench
"$root/${2:-build-bench}/bench/startup_bench" "${1:-50}"
