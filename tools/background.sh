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
