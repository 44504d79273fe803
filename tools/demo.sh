#!/usr/bin/env bash
# Opens the console on the controller simulator: prepares a program folder under demo/ with the
# example kelvra.ini, starts the simulator there and runs the console. Without a display it
# starts a virtual one and says so.
# Usage: tools/demo.sh BUILD_DIR
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
program=$root/demo

mkdir -p "$program"
cp "$build/console/kelvra" "$program/kelvra"
[ -f "$program/kelvra.ini" ] || cp "$root/tools/demo/kelvra.ini" "$program/kelvra.ini"

pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT

"$build/tools/simulator/kelvra-sim" --folder "$program" --port 1 &
pids+=($!)
for _ in $(seq 100); do [ -L "$program/com1" ] && break; sleep 0.05; done

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: starting a virtual one (Xvfb :77). Take a look with: DISPLAY=:77 import -window root shot.png"
    Xvfb :77 -screen 0 1280x1024x24 -nolisten tcp &
    pids+=($!)
    export DISPLAY=:77
    sleep 1
fi

echo "Console: $program/kelvra (settings: $program/kelvra.ini; simulated controller on port 1)"
"$program/kelvra"
