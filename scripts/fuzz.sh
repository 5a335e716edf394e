#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang in build-fuzz/ and runs them side by side, each
# from its seeds in tests/fuzz/corpus/<name>/ for ULVEK_FUZZ_SECONDS seconds (20 unless set). Fails on
# any crash, leak or time-out; the input that caused it is kept in build-fuzz/findings/.
# Arguments name the targets to run (all of build-fuzz/fuzz_targets.txt by default).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${ULVEK_FUZZ_SECONDS:-20}"
build=build-fuzz
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DCMAKE_CXX_COMPILER=clang++-14 -DULVEK_FUZZ=ON -DULVEK_TESTS=OFF -DULVEK_BENCHMARKS=OFF "${launcher[@]}"
cmake --build "$build" --target fuzz_targets --parallel

if [ $# -gt 0 ]; then targets=("$@"); else mapfile -t targets <"$build/fuzz_targets.txt"; fi
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions="$PWD/tests/support/lsan.supp"
export QT_QPA_PLATFORM=offscreen
mkdir -p "$build/findings" "$build/logs"
pids=()
for target in "${targets[@]}"; do
  # New inputs go to the build folder's corpus; the seeds in the repository are only read.
  mkdir -p "$build/corpus/$target"
  "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build/findings/$target-" -print_final_stats=1 \
    "$build/corpus/$target" "tests/fuzz/corpus/$target" >"$build/logs/$target.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz ${targets[$i]}: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/${targets[$i]}.log" | grep -o '[0-9]*$') runs, nothing found"
  else
    failed=1
    echo "fuzz ${targets[$i]}: FAILED; the log follows ($build/logs/${targets[$i]}.log)"
    tail -n 60 "$build/logs/${targets[$i]}.log"
  fi
done
exit "$failed"
