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
windows_install cmake ninja-build g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 qt6-base-dev \
  fonts-dejavu-core fonts-material-design-icons-iconfont
installed=$SECONDS

cmake -S tests/platform/windows -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$build" --parallel
build_windows_program "$program_build"
built=$SECONDS

# Headless: no display.
unset DISPLAY WAYLAND_DISPLAY
# Also ends what the tests leave running in the prefix, such as the explorer.exe the shell starts.
stop_wine() { "$wineserver" -k 2>/dev/null || true; }
trap stop_wine EXIT
# No display here: wine's null graphics driver still lets the runner's tests make real top-level
# windows, minimise and restore them.
wine_prefix "$PWD/$build/wine-prefix" null
prepared=$SECONDS

status=0
timeout 300 "$wine" "$build/ulvek_windows_tests.exe" || status=$?
layer_done=$SECONDS

# Qt's DLLs, a font folder for the offscreen platform (Windows has no fontconfig), and the zone the
# tests expect: Qt on Windows takes it from the system, which wine takes from TZ.
fonts="$PWD/$program_build/test-fonts"
mkdir -p "$fonts"
cp /usr/share/fonts/truetype/dejavu/DejaVuSans*.ttf "$fonts/"
export WINEPATH="$(winepath_of "$windows_qt/bin")"
export WINEQT_QPA_PLATFORM=offscreen WINEQT_QPA_FONTDIR="$(winepath_of "$fonts")" WINEQT_FORCE_STDERR_LOGGING=1
export TZ=America/New_York
# A running server and one finished process first: otherwise ctest waits on pipes the server inherited.
"$wineserver" -p
"$wine" cmd /c exit
(cd "$program_build" && ctest --output-on-failure --parallel "${ULVEK_JOBS:-$(nproc)}" --timeout 1500) || status=$?
finished=$SECONDS

echo "windows-tests: install $((installed - started)) s, build $((built - installed)) s," \
  "wine prefix $((prepared - built)) s, Win32 layer tests $((layer_done - prepared)) s," \
  "program tests $((finished - layer_done)) s"
exit "$status"
