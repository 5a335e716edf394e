#!/usr/bin/env bash
# Installs what is needed, builds an optimised copy of Ulvek in build-app/ and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=build-app
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DULVEK_TESTS=OFF -DULVEK_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --parallel
exec "$build/runner/quendle" "$@"
