#!/usr/bin/env bash
# Installs what it needs (clang, libFuzzer), builds the fuzz targets with
# clang into build-fuzz/ and runs each of them for SECONDS (default 600) with
# JOBS processes (default 2), all at once. PARVEX12_WERROR=ON makes compiler
# warnings errors. The exit code is 1 when a target found a failing input.
#   fuzz/run.sh [SECONDS [JOBS]]
# Each target starts from its seeds in fuzz/corpus/ and grows a working corpus
# in build-fuzz/work/<target>/corpus; a failing input lands in
# build-fuzz/work/<target>/artifacts/. Paths are absolute because the
# targets work in a scratch directory of their own.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
jobs="${2:-2}"
top="$PWD"
# The project's own build packages, then clang and libFuzzer.
scripts/install-deps.sh
scripts/install-deps.sh fuzz
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DPARVEX12_FUZZ=ON -DPARVEX12_WERROR="${PARVEX12_WERROR:-OFF}" >/dev/null
cmake --build build-fuzz --target fuzzers

declare -A max_len=([conversions]=300 [drop_file]=12000 [user_record]=4096)
pids=()
for target in conversions drop_file user_record; do
  work="$top/build-fuzz/work/$target"
  # What an earlier run found or logged is not this run's.
  rm -rf "$work/artifacts" "$work"/fuzz-*.log
  mkdir -p "$work/corpus" "$work/artifacts"
  cp "$top/fuzz/corpus/$target/"* "$work/corpus/"
  (cd "$work" &&
    "$top/build-fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" \
      -max_len="${max_len[$target]}" -jobs="$jobs" -workers="$jobs" \
      -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/run.log" 2>&1) &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

for target in conversions drop_file user_record; do
  work="$top/build-fuzz/work/$target"
  runs=0
  for log in "$work"/fuzz-*.log; do
    n=$(grep -ao 'Done [0-9]* runs' "$log" | awk '{print $2}' || true)
    runs=$((runs + ${n:-0}))
  done
  found=$(ls "$work/artifacts" | wc -l)
  echo "$target: $runs executions, $found failing inputs in $work/artifacts"
  ((found == 0)) || status=1
done
exit "$status"
