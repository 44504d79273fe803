#!/usr/bin/env bash
# Shared by the scripts that start programs in the background (a virtual X server, the simulator,
# the console): a scratch folder in $work, and on exit every process listed in $pids ended and
# the folder removed. Not run by itself.
# Usage: source "$root/tools/background.sh"   (from another bash script; a mktemp template in
#   $work_template names the folder, default $TMPDIR/kelvra.XXXXXX)
work=$(mktemp -d "${work_template:-${TMPDIR:-/tmp}/kelvra.XXXXXX}")
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Starts a virtual X server of the script's own at SIZE (e.g. 1280x1024x24; Xvfb takes a free
# display and says which), lists it in $pids and points DISPLAY at it, away from Qt's offscreen
# platform. Fails when no display came within 10 s; Xvfb's own words are in $work/xvfb.log.
start_xvfb() { # SIZE
    # -noreset: by default the server resets each time its last client leaves, and a program
    # connecting meanwhile is refused; between two short clients (xdotool) that is often.
    Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
    [ -s "$work/display" ] || return 1
    export DISPLAY=":$(head -n 1 "$work/display")"
    unset QT_QPA_PLATFORM
    # No session bus belongs to this display. Without an address, the D-Bus library that Qt
    # loads would try to start one by forking from one of the console's threads: under
    # AddressSanitizer that child can hang before its exec, and the attempt leaks, so that the
    # console aborts at its exit. "disabled:" says there is none.
    export DBUS_SESSION_BUS_ADDRESS=${DBUS_SESSION_BUS_ADDRESS:-disabled:}
}
