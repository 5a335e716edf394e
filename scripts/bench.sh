#!/usr/bin/env bash
# Builds an optimised copy (Release, no sanitizers, no tests) in build-bench/ and runs every benchmark
# program with the arguments given, e.g. --benchmark_filter=BM_Watch or --benchmark_min_time=0.01.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DULVEK_SANITIZE=OFF -DULVEK_WERROR=ON -DULVEK_TESTS=OFF \
  -DULVEK_BENCHMARKS=ON
cmake --build "$build" --parallel

programs=(db_bench care_bench reports_bench stores_bench screens_bench sync_bench update_bench)
for program in "${programs[@]}"; do
  "$build/bench/$program" "$@"
done
