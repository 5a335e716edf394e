#!/usr/bin/env bash
# Builds the Windows program and makes build-windows-app/Ulvek, a folder ready to copy to a Windows
# machine: quendle.exe, the application DLL, the Qt and compiler DLLs and Qt plugins they load, the
# assets with the fonts, and the licences of everything in it. Start quendle.exe from there.
#   --picture <folder>: then starts the program from that folder under wine on a virtual X display and
#   saves its start screen as <folder>/windows-start.png, beside the screen tool's pictures.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/windows-common.sh

picture=""
while [ $# -gt 0 ]; do
  case "$1" in
    --picture) picture="$2"; shift 2 ;;
    *) echo "windows-build: unknown argument $1" >&2; exit 2 ;;
  esac
done

windows_install cmake ninja-build g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 qt6-base-dev woff2
[ -z "$picture" ] || windows_install wine64 xvfb imagemagick x11-utils

build=build-windows-app
# Made afresh, so that nothing an earlier build left there is shipped.
rm -rf "$build/assets"
build_windows_program "$build"
windows_qt="$(windows_qt)"

folder="$build/Ulvek"
rm -rf "$folder"
mkdir -p "$folder/licences"
cp "$build/runner/quendle.exe" "$build/app/app.dll" "$folder/"
# Qt's plugins in the folders Qt looks for beside the program: the window system, the image formats
# of attached photos, TLS for the online look-ups, and the native style of Qt's own dialogs.
plugins=(platforms/qwindows.dll imageformats/qjpeg.dll imageformats/qgif.dll imageformats/qico.dll
  tls/qschannelbackend.dll styles/qwindowsvistastyle.dll)
for plugin in "${plugins[@]}"; do
  mkdir -p "$folder/$(dirname "$plugin")"
  cp "$windows_qt/plugins/$plugin" "$folder/$plugin"
done

# Every DLL the program and the plugins load that is not Windows' own, found in Qt's folder or the
# compiler's, with the DLLs those load in turn.
dll_folders=("$windows_qt/bin" "${mingw_runtime[@]}")
imports() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p'; }
pending=("$folder"/*.exe "$folder"/*.dll "$folder"/*/*.dll)
while [ ${#pending[@]} -gt 0 ]; do
  file="${pending[0]}"
  pending=("${pending[@]:1}")
  for dll in $(imports "$file"); do
    [ -e "$folder/$dll" ] && continue
    for dir in "${dll_folders[@]}"; do
      if [ -f "$dir/$dll" ]; then
        cp "$dir/$dll" "$folder/$dll"
        pending+=("$folder/$dll")
        break
      fi
    done
  done
done

# The assets as the build has them: the artwork, and the fonts with their licences.
cp -r "$build/assets" "$folder/assets"

licence() { # name files...
  local name=$1
  shift
  mkdir -p "$folder/licences/$name"
  cp "$@" "$folder/licences/$name/"
}
licence qt /usr/share/doc/libqt6core6/copyright
licence gcc-runtime /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright
licence mingw-w64 /usr/share/doc/mingw-w64-x86-64-dev/copyright
licence michroma assets/fonts/Michroma-OFL.txt
licence montserrat assets/fonts/Montserrat-OFL.txt
licence material-icons assets/fonts/MaterialIcons-OFL.txt
for prefix in $(bash scripts/windows-deps.sh | tail -n1 | tr ';' ' '); do
  [ -d "$prefix/share/licenses" ] && cp -r "$prefix/share/licenses/." "$folder/licences/"
done
echo "windows-build: $folder is ready ($(du -sh "$folder" | cut -f1))"

[ -n "$picture" ] || exit 0
# The real Windows program on a virtual display: wine's X11 driver, no window manager.
mkdir -p "$picture"
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1400x860x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
stop() { "$wineserver" -k 2>/dev/null || true; kill "$xvfb" 2>/dev/null || true; }
trap stop EXIT
export DISPLAY="$display"
wine_prefix "$PWD/build-windows/wine-prefix-x11" x11
# Without a window manager wine would wait for one to take each window.
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
"$wineserver" -w
("$wine" "$folder/quendle.exe" >"$build/quendle-picture.log" 2>&1 &)
# Shown once its first frame is in; then a moment for the carousel's entrance to settle, by the window's
# own drawing rather than by a clock: two equal captures in a row.
for _ in $(seq 1 240); do
  xwininfo -root -tree 2>/dev/null | grep -q '"Ulvek"' && break
  sleep 0.5
done
xwininfo -root -tree | grep -q '"Ulvek"' || { cat "$build/quendle-picture.log" >&2; echo "windows-build: no window" >&2; exit 1; }
previous=""
for _ in $(seq 1 120); do
  import -window root "$picture/windows-start.png"
  current="$(md5sum <"$picture/windows-start.png")"
  [ "$current" = "$previous" ] && break
  previous="$current"
  sleep 1
done
echo "windows-build: $picture/windows-start.png"
