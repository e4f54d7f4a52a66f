#!/usr/bin/env bash
# Configures (once) and builds the station, its tools and its tests into build/ with Ninja.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VANDRELIX_BUILD_DIR:-$root/build}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja ${VANDRELIX_CMAKE_ARGS:-}
fi
cmake --build "$build" --parallel "${VANDRELIX_JOBS:-2}"
