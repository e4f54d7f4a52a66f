#!/usr/bin/env bash
# Installs the dependencies, builds the station and runs it from the build's program folder.
# Arguments are passed to the program (for example --service).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
bin="${VANDRELIX_BUILD_DIR:-$root/build}/bin"
home="${VANDRELIX_HOME:-$bin}"
mkdir -p "$home/data"
export VANDRELIX_HOME="$home"
exec "$bin/vandrelix" "$@"
