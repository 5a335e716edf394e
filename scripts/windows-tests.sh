#!/usr/bin/env bash
# Cross-compiles the Win32 layer and its test program with mingw-w64 and runs it under wine,
# headless, in a private wine prefix under build-windows/. Exits non-zero when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-windows
started=$SECONDS

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

packages=(cmake ninja-build g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64)
# The runner's icon is made at build time by a small Qt program of the build machine.
packages+=(qt6-base-dev)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "windows-tests: installing ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
installed=$SECONDS

cmake -S tests/platform/windows -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$build" --parallel
built=$SECONDS

# Debian's wine64 package ships the loader outside PATH unless the "wine" wrapper is installed too.
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
wineserver=$(command -v wineserver || true)
[ -n "$wineserver" ] || wineserver=/usr/lib/wine/wineserver64

# Headless and quiet: no display, no debug channels, and no offers to install Mono or Gecko.
unset DISPLAY WAYLAND_DISPLAY
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX="$PWD/$build/wine-prefix"
export WINESERVER="$wineserver"
export WINEARCH=win64

# Also ends what the tests leave running in the prefix, such as the explorer.exe the shell starts.
stop_wine() { "$wineserver" -k 2>/dev/null || true; }
trap stop_wine EXIT

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "windows-tests: making the wine prefix"
  mkdir -p "$WINEPREFIX"
  if ! timeout 300 "$wine" wineboot --init >"$build/wineboot.log" 2>&1; then
    cat "$build/wineboot.log" >&2
    rm -rf "$WINEPREFIX" # half-made: start over next time
    echo "windows-tests: wineboot failed" >&2
    exit 1
  fi
  "$wineserver" -w
fi
# No display here: wine's null graphics driver still lets the runner's tests make real top-level
# windows, minimise and restore them.
if ! grep -q '"Graphics"="null"' "$WINEPREFIX/user.reg"; then
  "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  "$wineserver" -w
fi
prepared=$SECONDS

status=0
timeout 300 "$wine" "$build/ulvek_windows_tests.exe" || status=$?
finished=$SECONDS

echo "windows-tests: install $((installed - started)) s, build $((built - installed)) s," \
  "wine prefix $((prepared - built)) s, tests $((finished - prepared)) s"
exit "$status"
