#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan, UBSan) and runs every one, side by side, for the
# given seconds each, from the committed seeds plus the corpus kept in the build folder.
# Prints one line per target: executions, corpus size, crashes. Exits 1 when any target crashed.
# Usage: bench/fuzz.sh [seconds] [build dir]
set -euo pipefail
seconds=${1:-600}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${2:-$root/build-fuzz}")
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTINDRELL_FUZZ=ON -DTINDRELL_WERROR=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" >/dev/null
targets=(fuzz_pop3_reads fuzz_imap_reads fuzz_stat_scan fuzz_store_values fuzz_password fuzz_wav fuzz_tls_records
  fuzz_stls_steps fuzz_tls_bursts fuzz_header_text fuzz_json_reply)
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/crashes/$t"
  # No display: the layer picks offscreen; no sound server is reached.
  env -u DISPLAY -u WAYLAND_DISPLAY "$build/fuzz/$t" -max_total_time="$seconds" -max_len=16384 -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$build/crashes/$t/" "$build/corpus/$t" "$root/fuzz/seeds/$t" \
    >"$build/$t.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  wait "${pids[$i]}" || failed=1
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$t.log")
  crashes=$(find "$build/crashes/$t" -type f | wc -l)
  printf '%-18s %12s executions in %ss, corpus %s, crashes %s\n' "$t" "${runs:-?}" "$seconds" \
    "$(find "$build/corpus/$t" -type f | wc -l)" "$crashes"
  [ "$crashes" = 0 ] || { failed=1; tail -40 "$build/$t.log"; }
done
exit $failed
