#!/usr/bin/env bash
# Redraws assets/icon/ulvek.png from draw_icon.cpp. Needs g++ and qt6-base-dev (scripts/setup.sh).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/../.."
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# shellcheck disable=SC2046
g++ -std=c++20 -O2 -fPIC "$here/draw_icon.cpp" -o "$work/draw_icon" $(pkg-config --cflags --libs Qt6Gui)
QT_QPA_PLATFORM=offscreen "$work/draw_icon" "$root/assets/icon/ulvek.png"
echo "wrote assets/icon/ulvek.png"
