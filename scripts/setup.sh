#!/usr/bin/env bash
# Installs every Debian 12 package that building, testing and running Ulvek needs.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config git tzdata
  qt6-base-dev qcoro-qt6-dev
  libsqlite3-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsecret-1-dev libsodium-dev
  # backups are ZIP archives; the tests read them back with the command-line tools
  libzip-dev zip unzip
  # the settings tests run a real Secret Service on a bus of their own
  gnome-keyring dbus-daemon
  # the PDF reports are written with libharu; the tests read them back with the poppler tools
  libhpdf-dev poppler-utils
  # the shipped fonts come from npm as WOFF2 and are unpacked into TrueType at build time
  woff2
)
# the shipped fonts come from npm packages
command -v npm >/dev/null 2>&1 || packages+=(npm)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The shipped fonts (text and icons), at the versions of assets/fonts/package-lock.json; left alone while they are in place.
fonts="$(dirname "$0")/../assets/fonts"
if ! (cd "$fonts" && npm ls --silent >/dev/null 2>&1); then
  (cd "$fonts" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
