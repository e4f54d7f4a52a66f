#!/usr/bin/env bash
# Installs the dependencies, builds the station and runs it from the build's program folder.
# Arguments go to the program; without any the station opens its window when there is a display, and
# otherwise runs unattended (--service) with its journal on this terminal. With no transceiver plugged in,
# the demo: a database with four sensors and the transceiver emulator on ports/COM1.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
bin="${VANDRELIX_BUILD_DIR:-$root/build}/bin"
home="${VANDRELIX_HOME:-$bin}"
export VANDRELIX_HOME="$home"
mkdir -p "$home/data"

emulator_pid=""
if ! ls /dev/ttyUSB* /dev/ttyACM* >/dev/null 2>&1 && [ ! -e "$home/ports/COM1" ]; then
  echo "No transceiver found: running the demo with the transceiver emulator on $home/ports/COM1"
  python3 "$root/scripts/demo_home.py" "$home" --program-files "$bin" >/dev/null
  "$bin/transceiver-emulator" --link "$home/ports/COM1" --interval 10000 \
    --sensor 101:temperature=4.5,humidity=85,light=40,battery=3.0 \
    --sensor 102:temperature=24,humidity=70,light=2500,battery=2.9 \
    --sensor 103:temperature=18,humidity=55,light=300,battery=3.1 \
    --sensor 104:temperature=21,humidity=45,light=450,battery=3.0 &
  emulator_pid=$!
  trap 'kill "$emulator_pid" 2>/dev/null || true' EXIT
  for _ in $(seq 50); do [ -e "$home/ports/COM1" ] && break; sleep 0.1; done
fi

# With a display the desktop window, else the unattended station with its journal on this terminal.
if [ "$#" -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  set -- --service
fi
"$bin/vandrelix" "$@" &
station_pid=$!
trap 'kill -TERM "$station_pid" 2>/dev/null || true' INT TERM
wait "$station_pid" || true
wait "$station_pid" 2>/dev/null || true
