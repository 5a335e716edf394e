#!/usr/bin/env bash
# Installs what is needed, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# runs the whole test suite and the Windows layer's tests under wine, then runs the benchmarks once,
# briefly, from an optimised build.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

# The layers, before anything is built.
bash scripts/check_layers.sh

build=build-test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DULVEK_SANITIZE=ON -DULVEK_WERROR=ON -DULVEK_TESTS=ON -DULVEK_BENCHMARKS=ON
cmake --build "$build" --parallel

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions="$PWD/tests/support/lsan.supp"
(cd "$build" && ctest --output-on-failure --parallel "$(nproc)" --timeout 300)

# The Windows layer, cross-compiled and run under wine.
bash scripts/windows-tests.sh

bash scripts/bench.sh --benchmark_min_time=0.01
