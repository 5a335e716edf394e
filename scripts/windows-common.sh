# Shared by the Windows scripts (sourced, from the clone's top folder): installing what the cross build
# and wine need, building the whole program for Windows, and a private wine prefix.

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

windows_install() { # packages...: installs those that are missing
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "windows: installing ${missing[*]}" >&2
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

# Debian's wine64 package ships the loader outside PATH unless the "wine" wrapper is installed too.
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
wineserver=$(command -v wineserver || true)
[ -n "$wineserver" ] || wineserver=/usr/lib/wine/wineserver64

# Where the compiler's own DLLs are (the C++ runtime, winpthreads), which Qt and the programs load.
mingw_runtime=(/usr/lib/gcc/x86_64-w64-mingw32/*-posix /usr/x86_64-w64-mingw32/lib)

# build_windows_program <build folder> [cmake options...]: the application, quendle.exe, the tests and
# the benchmarks cross-built against the libraries of scripts/windows-deps.sh.
build_windows_program() {
  local build=$1
  shift
  local prefixes
  prefixes="$(bash scripts/windows-deps.sh | tail -n1)"
  # pkg-config's answers stay in CMake's cache: libraries rebuilt into other folders start it afresh.
  if [ -f "$build/CMakeCache.txt" ] && ! grep -qxF "CMAKE_PREFIX_PATH:UNINITIALIZED=$prefixes" "$build/CMakeCache.txt"; then
    rm "$build/CMakeCache.txt"
  fi
  local launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_PREFIX_PATH="$prefixes" -DQT_HOST_PATH=/usr -DCMAKE_BUILD_TYPE=Release \
    -DULVEK_WERROR=ON -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" "${launcher[@]}" "$@" >/dev/null
  nice cmake --build "$build" --parallel "${ULVEK_JOBS:-$(nproc)}"
}

# wine_prefix <folder> <graphics driver>: a private, quiet wine prefix, made once.
wine_prefix() {
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEPREFIX="$1"
  export WINESERVER="$wineserver"
  export WINEARCH=win64
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "windows: making the wine prefix $WINEPREFIX" >&2
    mkdir -p "$WINEPREFIX"
    if ! timeout 300 "$wine" wineboot --init >"$WINEPREFIX.log" 2>&1; then
      cat "$WINEPREFIX.log" >&2
      rm -rf "$WINEPREFIX" # half-made: start over next time
      echo "windows: wineboot failed" >&2
      return 1
    fi
    "$wineserver" -w
  fi
  if ! grep -q "\"Graphics\"=\"$2\"" "$WINEPREFIX/user.reg"; then
    "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d "$2" /f >/dev/null 2>&1
    "$wineserver" -w
  fi
}

winepath_of() { # a Unix path as the Windows programs under wine see it
  echo "Z:${1//\//\\}"
}

windows_qt() { # the cross-built Qt's folder
  bash scripts/windows-deps.sh | tail -n1 | tr ';' '\n' | grep '/qt-'
}

# wine_qt_environment <program build folder>: the headless prefix of the tests, Qt's DLLs and the
# program's, the offscreen platform with a font folder (Windows has no fontconfig), and the zone the
# tests expect (Qt on Windows takes it from the system, which wine takes from TZ).
wine_qt_environment() {
  unset DISPLAY WAYLAND_DISPLAY
  # Wine gives its programs the zone that TZ names when it starts its server.
  export TZ=America/New_York
  # Without a display wine's null graphics driver still makes real top-level windows.
  wine_prefix "$PWD/build-windows/wine-prefix" null
  local fonts="$PWD/$1/test-fonts"
  mkdir -p "$fonts"
  cp /usr/share/fonts/truetype/dejavu/DejaVuSans*.ttf "$fonts/"
  WINEPATH="$(winepath_of "$(windows_qt)/bin");$(winepath_of "$PWD/$1/app")"
  local runtime
  for runtime in "${mingw_runtime[@]}"; do
    WINEPATH+=";$(winepath_of "$runtime")"
  done
  export WINEPATH
  export WINEQT_QPA_PLATFORM=offscreen WINEQT_QPA_FONTDIR="$(winepath_of "$fonts")" WINEQT_FORCE_STDERR_LOGGING=1
  # A running server and one finished process first: otherwise ctest waits on pipes the server inherited.
  # A server of an earlier run that is still going away is waited for, or it refuses the new one.
  "$wineserver" -w
  "$wineserver" -p
  "$wine" cmd /c exit
}
