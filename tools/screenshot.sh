#!/usr/bin/env bash
# Makes the README's picture of the console: runs the real executable on the controller simulator
# under a virtual X server of its own, types a target of 135 and presses Enter as an operator
# would, lets the antenna turn a while and takes a picture of the window.
# Usage: bash tools/screenshot.sh BUILD_DIR [OUTPUT_PNG]   (default OUTPUT_PNG: docs/kelvra.png)
#   (needs xvfb, xdotool, x11-utils and imagemagick; bash tools/kelvra-dev.sh test installs them)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:?usage: bash tools/screenshot.sh BUILD_DIR [OUTPUT_PNG]}
output=${2:-$root/docs/kelvra.png}

fail() {
    echo "screenshot.sh: $*" >&2
    exit 1
}
for tool in Xvfb xdotool xwininfo import; do
    command -v "$tool" >/dev/null || fail "$tool is missing (bash tools/kelvra-dev.sh test installs it)"
done

source "$(dirname "${BASH_SOURCE[0]}")/background.sh"

start_xvfb 1024x768x24 || fail "Xvfb did not start: $(cat "$work/xvfb.log")"

cp "$build/console/kelvra" "$work/kelvra"
cp "$root/tools/demo/kelvra.ini" "$work/kelvra.ini"
"$build/tools/simulator/kelvra-sim" --folder "$work" --port 1 --start 60 --speed 20 --quiet >"$work/sim.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -L "$work/com1" ] && break; sleep 0.05; done
[ -L "$work/com1" ] || fail "the simulator made no com1 link"

"$work/kelvra" >"$work/console.log" 2>&1 &
pids+=($!)
window=
for _ in $(seq 150); do
    window=$(xdotool search --onlyvisible --name 'Sterownik rotora' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || fail "no console window: $(cat "$work/console.log")"

# The target box sits at 336, 345 (73 x 34 pixels) in the window. No window manager here: the
# window gets the input focus directly.
xdotool windowfocus --sync "$window"
xdotool mousemove --window "$window" 372 362 click 1
sleep 0.3 # keys sent before the window has taken the focus are lost
xdotool key --delay 100 1 3 5 Return
sleep 2.5 # the antenna turns from 60 towards 135 at 20 degrees a second

mkdir -p "$(dirname "$output")"
import -window "$window" "$output"
echo "screenshot.sh: wrote $output ($(xwininfo -id "$window" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}'))"
