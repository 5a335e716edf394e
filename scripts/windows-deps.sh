#!/usr/bin/env bash
# Cross-builds the libraries the Windows program links (Qt, SQLite, zlib, libzip, libharu, QCoro,
# nlohmann-json, GoogleTest, Google Benchmark) from Debian 12's source packages, once, into a cache
# outside the clone. Each library has a folder of its own, named by its version and build options, so
# a change to one rebuilds only that one. Prints the folders as a CMake prefix path on its last line.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

cache="${ULVEK_WINDOWS_CACHE:-/var/cache/ulvek-windows}"
jobs="${ULVEK_JOBS:-$(nproc)}"
toolchain="$here/cmake/mingw-w64-x86_64.cmake"
triple=x86_64-w64-mingw32

# Pinned: the versions of Debian 12's source packages and of the vendored QCoro.
qt_version=6.4.2+dfsg-10
sqlite_version=3.40.1-2+deb12u2
zlib_version=1:1.2.13.dfsg-1
libzip_version=1.7.3-1
libharu_version=2.3.0+dfsg-1
benchmark_version=1.7.1-1
json_version=3.11.2-2
# QCoro's source comes from the shared vendor folder beside the clone (beside the main checkout, for a
# git worktree): Debian's archive here does not serve its source package.
qcoro_tarball=""
for vendor in "${ULVEK_VENDOR_DIR:-}" "$here/../shared/vendor" \
  "$(cd "$here" && cd "$(git rev-parse --git-common-dir 2>/dev/null || echo .)/.." && pwd)/../shared/vendor"; do
  if [ -n "$vendor" ] && [ -f "$vendor/qcoro-0.8.0.tar.gz" ]; then
    qcoro_tarball="$vendor/qcoro-0.8.0.tar.gz"
    break
  fi
done
qcoro_sha256=49b9e04c88e035edac571f18ba23a6cb3cf575de3b798894f320d9414d5c6d40
# GoogleTest comes from the build machine's googletest package, /usr/src/googletest.
gtest_version=1.12.1-0.2

log() { echo "windows-deps: $*" >&2; }
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

packages=(cmake ninja-build dpkg-dev g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  binutils-mingw-w64-x86-64 qt6-base-dev googletest tcl make pkg-config)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
sources=/etc/apt/sources.list.d/ulvek-windows-src.sources
if [ ! -f "$sources" ]; then
  as_root tee "$sources" >/dev/null <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  sources_added=1
fi
if [ ${#missing[@]} -gt 0 ] || [ -n "${sources_added:-}" ]; then
  log "installing ${missing[*]:-nothing, reading the source lists}"
  as_root apt-get update -qq
  [ ${#missing[@]} -eq 0 ] ||
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
compiler_id="$("$triple-g++-posix" --version | head -n1)"

# One run at a time: a second one waits, then finds the libraries made.
mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9

# The folder of one library: <name>-<version>-<hash of its options, the compiler and what it links>.
folder() {
  local name=$1 version=$2
  shift 2
  local key
  key="$(printf '%s\n' "$compiler_id" "$(cat "$toolchain")" "$@" | sha256sum | cut -c1-12)"
  echo "$cache/$name-${version//[:+~]/_}-$key"
}

# Runs "build_<name> <prefix> <work>" unless the prefix is already complete; a half-made one is redone.
built() {
  local name=$1 prefix=$2
  if [ ! -f "$prefix/.complete" ]; then
    local work="$cache/work/$name"
    rm -rf "$prefix" "$work"
    mkdir -p "$prefix" "$work"
    log "building $name into $prefix"
    local started=$SECONDS
    "build_$name" "$prefix" "$work"
    touch "$prefix/.complete"
    rm -rf "$work"
    # What other versions or options made before is of no further use.
    find "$cache" -mindepth 1 -maxdepth 1 -name "$name-*" ! -path "$prefix" -exec rm -rf {} +
    log "built $name in $((SECONDS - started)) s"
  fi
  prefixes+=("$prefix")
}

fetch_source() { # package version work: unpacks the Debian source package, patches applied
  (cd "$3" && apt-get source -qq --only-source "$1=$2" >/dev/null)
  find "$3" -mindepth 1 -maxdepth 1 -type d | head -n1
}

cmake_build() { # source prefix options...: a Release cross-build installed into prefix
  local source=$1 prefix=$2
  shift 2
  nice cmake -S "$source" -B "$source/build-windows" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" "${launcher[@]}" "$@" >"$source/configure.log" ||
    { tail -n 40 "$source/configure.log" >&2; return 1; }
  nice cmake --build "$source/build-windows" --parallel "$jobs" >"$source/build.log" ||
    { grep -m 20 -B 2 -A 8 "error" "$source/build.log" >&2 || tail -n 40 "$source/build.log" >&2; return 1; }
  cmake --install "$source/build-windows" >/dev/null
}

# A static library's pkg-config file names what it links itself: no shared copy exists to carry that.
static_pkg_config() { # file
  local private
  private="$(sed -n 's/^Libs.private: *//p' "$1")"
  sed -i -e "s|^\(Libs: .*\)$|\1 $private|" -e '/^Libs.private:/d' "$1"
}

licence() { # prefix name files...: the licences the Windows folder ships
  local prefix=$1 name=$2
  shift 2
  mkdir -p "$prefix/share/licenses/$name"
  cp "$@" "$prefix/share/licenses/$name/"
}

prefixes=()

build_zlib() {
  local source
  source="$(fetch_source zlib "$zlib_version" "$2")"
  # Debian's source leaves out the Windows makefiles; the library is its top-level C files.
  mkdir -p "$1/include" "$1/lib"
  (cd "$2" && nice "$triple-gcc-posix" -O2 -c "$source"/*.c && "$triple-ar" rcs "$1/lib/libz.a" ./*.o)
  cp "$source/zlib.h" "$source/zconf.h" "$1/include/"
  licence "$1" zlib "$source/LICENSE"
}
zlib="$(folder zlib "$zlib_version" static)"
built zlib "$zlib"

libzip_options=(-DBUILD_SHARED_LIBS=OFF -DCMAKE_PREFIX_PATH="$zlib" -DZLIB_USE_STATIC_LIBS=ON -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF
  -DENABLE_ZSTD=OFF -DENABLE_GNUTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF
  -DENABLE_WINDOWS_CRYPTO=ON -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF)
build_libzip() {
  local source
  source="$(fetch_source libzip "$libzip_version" "$2")"
  cmake_build "$source" "$1" "${libzip_options[@]}"
  static_pkg_config "$1/lib/pkgconfig/libzip.pc"
  sed -i "s|^\(Libs: .*\) -lz\b|\1 -L$zlib/lib -lz|" "$1/lib/pkgconfig/libzip.pc"
  licence "$1" libzip "$source/LICENSE"
}
libzip="$(folder libzip "$libzip_version" "${libzip_options[@]}")"
built libzip "$libzip"

# Only the orig tarball: the archive here does not serve this package's Debian diff, which changes
# nothing the Windows build uses. The reports embed no PNG images, so no libpng.
libharu_options=(-DLIBHPDF_SHARED=OFF -DLIBHPDF_STATIC=ON -DLIBHPDF_EXAMPLES=OFF -DCMAKE_PREFIX_PATH="$zlib"
  -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON)
build_libharu() {
  (cd "$2" && apt-get source -qq --download-only --tar-only --only-source "libharu=$libharu_version" >/dev/null)
  tar -xf "$2"/libharu_*.orig.tar.* -C "$2"
  local source
  source="$(find "$2" -mindepth 1 -maxdepth 1 -type d | head -n1)"
  cmake_build "$source" "$1" "${libharu_options[@]}"
  licence "$1" libharu "$source/README"
}
libharu="$(folder libharu "$libharu_version" "${libharu_options[@]}")"
built libharu "$libharu"

# Debian's own compile-time options, so that both systems run the same SQLite.
sqlite_flags=(-O2 -fno-strict-aliasing -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA
  -DSQLITE_ENABLE_FTS3 -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_RTREE=1 -DSQLITE_SOUNDEX=1
  -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_OMIT_LOOKASIDE=1 -DSQLITE_ENABLE_DBSTAT_VTAB
  -DSQLITE_ALLOW_ROWID_IN_VIEW -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1 -DSQLITE_ENABLE_LOAD_EXTENSION
  -DSQLITE_ENABLE_JSON1 -DSQLITE_LIKE_DOESNT_MATCH_BLOBS -DSQLITE_THREADSAFE=1
  -DSQLITE_ENABLE_FTS3_TOKENIZER=1 -DSQLITE_USE_URI=1 -DSQLITE_MAX_SCHEMA_RETRY=25
  -DSQLITE_ENABLE_PREUPDATE_HOOK -DSQLITE_ENABLE_SESSION -DSQLITE_ENABLE_STMTVTAB
  -DSQLITE_MAX_VARIABLE_NUMBER=250000
  # and what its configure adds: FTS4, FTS5 and the math functions
  -DSQLITE_ENABLE_FTS4 -DSQLITE_ENABLE_FTS5 -DSQLITE_ENABLE_MATH_FUNCTIONS)
build_sqlite() {
  local source
  source="$(fetch_source sqlite3 "$sqlite_version" "$2")"
  # Debian's source has no amalgamation; its build makes one with tclsh.
  (cd "$source" && ./configure >configure.log && nice make -j "$jobs" sqlite3.c >build.log)
  mkdir -p "$1/include" "$1/lib/pkgconfig"
  nice "$triple-gcc-posix" "${sqlite_flags[@]}" -c "$source/sqlite3.c" -o "$2/sqlite3.o"
  "$triple-ar" rcs "$1/lib/libsqlite3.a" "$2/sqlite3.o"
  cp "$source/sqlite3.h" "$source/sqlite3ext.h" "$1/include/"
  local version
  version="$(sed -n 's/^#define SQLITE_VERSION *"\(.*\)"/\1/p' "$source/sqlite3.h")"
  cat >"$1/lib/pkgconfig/sqlite3.pc" <<PC
prefix=$1
Name: SQLite
Description: SQL database engine
Version: $version
Libs: -L\${prefix}/lib -lsqlite3
Cflags: -I\${prefix}/include
PC
  mkdir -p "$1/share/licenses/sqlite"
  echo "SQLite is in the public domain: https://www.sqlite.org/copyright.html" >"$1/share/licenses/sqlite/COPYRIGHT"
}
sqlite="$(folder sqlite "$sqlite_version" "${sqlite_flags[@]}")"
built sqlite "$sqlite"

json_options=(-DJSON_BuildTests=OFF -DJSON_Install=ON)
build_json() {
  local source
  source="$(fetch_source nlohmann-json3 "$json_version" "$2")"
  cmake_build "$source" "$1" "${json_options[@]}"
  licence "$1" nlohmann-json "$source/LICENSE.MIT"
}
json="$(folder json "$json_version" "${json_options[@]}")"
built json "$json"

gtest_options=(-DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON)
build_gtest() {
  cp -r /usr/src/googletest "$2/googletest"
  cmake_build "$2/googletest" "$1" "${gtest_options[@]}"
}
gtest="$(folder gtest "$gtest_version" "${gtest_options[@]}")"
built gtest "$gtest"

# Debian's source takes its version from the build, not from git.
benchmark_options=(-DGIT_VERSION="${benchmark_version%-*}" -DBUILD_SHARED_LIBS=OFF -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF
  -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_LTO=OFF -DBENCHMARK_INSTALL_DOCS=OFF)
build_benchmark() {
  local source
  source="$(fetch_source benchmark "$benchmark_version" "$2")"
  cmake_build "$source" "$1" "${benchmark_options[@]}"
}
benchmark="$(folder benchmark "$benchmark_version" "${benchmark_options[@]}")"
built benchmark "$benchmark"


qt_options=(-DBUILD_SHARED_LIBS=ON -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
  -DFEATURE_gui=ON -DFEATURE_widgets=ON -DFEATURE_network=ON -DFEATURE_concurrent=ON -DFEATURE_testlib=ON
  -DFEATURE_schannel=ON -DFEATURE_openssl=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF -DFEATURE_freetype=ON -DFEATURE_harfbuzz=ON
  -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_vulkan=OFF -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF -DFEATURE_xml=OFF
  -DFEATURE_dbus=OFF -DFEATURE_tabletevent=OFF)
build_qt() {
  local source
  source="$(fetch_source qt6-base "$qt_version" "$2")"
  cmake_build "$source" "$1" "${qt_options[@]}"
}
qt="$(folder qt "$qt_version" "${qt_options[@]}")"
built qt "$qt"

qcoro_options=(-DBUILD_SHARED_LIBS=OFF -DCMAKE_PREFIX_PATH="$qt" -DUSE_QT_VERSION=6 -DBUILD_TESTING=OFF
  -DQCORO_BUILD_EXAMPLES=OFF -DQCORO_WITH_QTDBUS=OFF -DQCORO_WITH_QTNETWORK=ON -DQCORO_WITH_QTWEBSOCKETS=OFF
  -DQCORO_WITH_QTQUICK=OFF -DQCORO_WITH_QML=OFF)
build_qcoro() {
  [ -n "$qcoro_tarball" ] || { log "no qcoro-0.8.0.tar.gz in the shared vendor folder"; return 1; }
  echo "$qcoro_sha256  $qcoro_tarball" | sha256sum --check --quiet
  tar -xzf "$qcoro_tarball" -C "$2"
  local source
  source="$(find "$2" -mindepth 1 -maxdepth 1 -type d | head -n1)"
  cmake_build "$source" "$1" "${qcoro_options[@]}"
  licence "$1" qcoro "$source/LICENSE"
}
qcoro="$(folder qcoro 0.8.0 "${qcoro_options[@]}" "$qt")"
built qcoro "$qcoro"

printf '%s\n' "${prefixes[@]}" | paste -sd ';'
