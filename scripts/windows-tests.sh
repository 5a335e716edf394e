#!/usr/bin/env bash
# Cross-compiles the Win32 layer's test program and the whole program with its tests for Windows with
# mingw-w64 and runs them under wine, headless, in a private wine prefix under build-windows/. Exits
# non-zero when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/windows-common.sh

build=build-windows
program_build=build-windows-app
started=$SECONDS

# The runner's icon is made at build time by a small Qt program of the build machine, which also lends
# the cross build of Qt its tools.
windows_install cmake ninja-build g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 qt6-base-dev woff2 \
  fonts-dejavu-core
installed=$SECONDS

cmake -S tests/platform/windows -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$build" --parallel
build_windows_program "$program_build"
built=$SECONDS

# Also ends what the tests leave running in the prefix, such as the explorer.exe the shell starts.
stop_wine() { "$wineserver" -k 2>/dev/null || true; }
trap stop_wine EXIT
wine_qt_environment "$program_build"
prepared=$SECONDS

status=0
timeout 300 "$wine" "$build/ulvek_windows_tests.exe" || status=$?
layer_done=$SECONDS

# A program that does not finish within ten minutes is tried once more: under wine with every program
# at once on a busy machine, a wait can still run out. (A program that stopped for good after its last
# test, in the C++ runtime's teardown, no longer does: the test main ends the process itself.)
(cd "$program_build" && ctest --output-on-failure --parallel "${ULVEK_JOBS:-$(nproc)}" --timeout 600 \
  --repeat until-pass:2) || status=$?
finished=$SECONDS

echo "windows-tests: install $((installed - started)) s, build $((built - installed)) s," \
  "wine prefix $((prepared - built)) s, Win32 layer tests $((layer_done - prepared)) s," \
  "program tests $((finished - layer_done)) s"
exit "$status"
