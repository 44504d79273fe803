#!/usr/bin/env bash
# Opens the console on the controller simulator: prepares a program folder (default demo/ in the
# repository) with the example kelvra.ini, starts the simulator there and runs the console. Without
# a display it starts a virtual X server on a free display, says how to take a look at it, and
# stops it again at the end.
# Usage: bash tools/demo.sh [BUILD_DIR [PROGRAM_FOLDER]]
#   Close the console's window to end, or press Ctrl+C in this terminal: either ends the console,
#   the simulator and the virtual X server.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
program=${2:-$root/demo}

fail() {
    echo "demo.sh: $*" >&2
    exit 1
}
for f in "$build/console/kelvra" "$build/tools/simulator/kelvra-sim"; do
    [ -x "$f" ] || fail "$f is missing: build first (bash tools/kelvra-dev.sh run does)"
done

mkdir -p "$program"
cp "$build/console/kelvra" "$program/kelvra"
[ -f "$program/kelvra.ini" ] || cp "$root/tools/demo/kelvra.ini" "$program/kelvra.ini"
source "$root/tools/background.sh"
# Ctrl+C reaches this script while it waits below; the console and the others are ended by the
# clean-up on the way out whether or not the signal reached them too.
trap 'exit 130' INT
trap 'exit 143' TERM HUP

"$build/tools/simulator/kelvra-sim" --folder "$program" --port 1 &
pids+=($!)
for _ in $(seq 100); do [ -L "$program/com1" ] && break; sleep 0.05; done
[ -L "$program/com1" ] || fail "the simulator made no com1 link in $program"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    command -v Xvfb >/dev/null || fail "no display and no Xvfb: install xvfb (bash tools/kelvra-dev.sh run does)"
    start_xvfb 1024x768x24 || fail "the virtual X server did not start: $(cat "$work/xvfb.log")"
    echo "No display: the console runs on a virtual one, DISPLAY=$DISPLAY."
    echo "Take a look from another terminal: DISPLAY=$DISPLAY import -window root /tmp/kelvra-shot.png"
fi

echo "Console: $program/kelvra (settings: $program/kelvra.ini; simulated controller on port 1)"
echo "To end: close the console's window, or press Ctrl+C here."
"$program/kelvra" &
console=$!
pids+=("$console")
status=0
wait "$console" || status=$?
exit "$status"
