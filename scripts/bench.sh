#!/usr/bin/env bash
# Builds an optimised copy (Release, no sanitizers, no tests) in build-bench/ and runs every benchmark
# program with the arguments given, e.g. --benchmark_filter=BM_Watch or --benchmark_min_time=0.01.
# When the Windows program has been built (scripts/windows-tests.sh), the start and the carousel are
# then measured under wine as well and printed beside the Linux figures, with no goal: wine is not
# Windows, but a large gap is worth a look.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DULVEK_SANITIZE=OFF -DULVEK_WERROR=ON -DULVEK_TESTS=OFF \
  -DULVEK_BENCHMARKS=ON
cmake --build "$build" --parallel

programs=(db_bench care_bench reports_bench stores_bench screens_bench car_page_bench sync_bench update_bench)
for program in "${programs[@]}"; do
  "$build/bench/$program" "$@"
done

windows_bench=build-windows-app/bench/screens_bench.exe
[ -f "$windows_bench" ] || exit 0
source scripts/windows-common.sh
stop_wine() { "$wineserver" -k 2>/dev/null || true; }
trap stop_wine EXIT
wine_qt_environment build-windows-app
# One run per benchmark: the CSV output wants the same counters in every row.
: >"$build/linux.csv"
: >"$build/windows.csv"
for benchmark in BM_StartToFirstFrame BM_CarouselFrame BM_CarouselSwipeFrame; do
  compared=(--benchmark_filter="^$benchmark" --benchmark_format=csv "$@")
  "$build/bench/screens_bench" "${compared[@]}" 2>/dev/null | grep '^"' >>"$build/linux.csv"
  "$wine" "$windows_bench" "${compared[@]}" 2>/dev/null | tr -d '\r' | grep '^"' >>"$build/windows.csv"
done
echo "Start and carousel, Linux beside Windows under wine (real time per iteration):"
awk -F, 'NR == FNR { linux[$1] = $3 " " $5; next }
         { printf "  %-36s Linux %14s   Windows (wine) %14s %s\n", $1, linux[$1], $3, $5 }' \
  "$build/linux.csv" "$build/windows.csv"
