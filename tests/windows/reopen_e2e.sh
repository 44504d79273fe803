#!/usr/bin/env bash
# Reopen_Port=1 under Wine: the real kelvra.exe from the zip, on the simulator's pseudo-terminal
# mapped as COM3 of a private prefix, outlives the adapter being pulled (the simulator's unplug)
# and opens COM3 again when it is plugged back in, cycle after cycle, while remote clients stay
# connected and are told the truth. Without the key, the same unplug is error 8022 and the end.
#
# Usage: bash tests/windows/reopen_e2e.sh PACKAGES LINUX_BUILD
#   PACKAGES     the folder with kelvra-1.0-win64.zip (tools/windows/build.sh makes it)
#   LINUX_BUILD  a Linux build folder; its kelvra-sim plays the controller
#   KELVRA_REOPEN_CYCLES  unplug and replug cycles (default 10); the time from each replug to the
#                         first poll on the new line is printed, with the least, median and most
# Needs: wine64, xvfb, twm, xdotool, unzip, libhamlib-utils (rotctl). Exits non-zero on a
# failure. Works as root or as an ordinary user, with no display and no stdin; as root it runs
# everything once more as the ordinary user nobody.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
packages=$(cd "${1:?usage: reopen_e2e.sh PACKAGES LINUX_BUILD}" && pwd)
linux=$(cd "${2:?usage: reopen_e2e.sh PACKAGES LINUX_BUILD}" && pwd)
zip=$packages/kelvra-1.0-win64.zip
sim=$linux/tools/simulator/kelvra-sim
cycles=${KELVRA_REOPEN_CYCLES:-10}
start=$SECONDS

source "$here/../../tools/background.sh"
source "$here/wine_prefix.sh"
trap 'stop_wine; cleanup' EXIT
fail() {
    echo "FAIL: $*" >&2
    echo "-- the console said:" >&2
    cat "$work/console.log" >&2 2>/dev/null || true
    exit 1
}
ok() { echo "ok: $*"; }

for file in "$zip" "$sim"; do [[ -f $file ]] || fail "missing $file"; done
command -v rotctl >/dev/null || fail "no rotctl (Debian package libhamlib-utils)"
find_wine || fail "no Wine (Debian package wine64)"
export XDG_DATA_HOME=$work/xdg-data XDG_CONFIG_HOME=$work/xdg-config

start_xvfb 1280x1024x24 || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
# A window manager, so that the error box at the end takes the key that closes it.
printf '%s\n' RandomPlacement 'UsePPosition "on"' NoGrabServer 'TitleFont "fixed"' >"$work/twmrc"
twm -f "$work/twmrc" >"$work/twm.log" 2>&1 &
pids+=($!)
make_prefix "$work/prefix" "$work" || fail "the Wine prefix could not be made"

# The controller on a pseudo-terminal as COM3; an unplug points its link at nothing and a replug
# at a new line.
simulator_as_com3 "$sim" || fail "the simulator made no com3 link"

wait_for() { # up to 20 s until "$@" succeeds
    for _ in $(seq 400); do "$@" && return 0; sleep 0.05; done
    return 1
}
has_window() { [[ -n $(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) ]]; }
received_since() { tail -c +$(($1 + 1)) "$received"; }
size_of_received() { stat -c %s "$received"; }
polls_since() { [[ $(received_since "$1" | tr -cd C | wc -c) -ge $2 ]]; }
sent_since() { received_since "$1" | grep -q "$2"; }
said() { grep -c -- "$1" "$work/console.log" || true; } # how many lines of standard error say it
says_more() { [[ $(said "$1") -gt $2 ]]; }
running() { kill -0 "$console_pid" 2>/dev/null; }
ended() { ! running; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
past_ms() { (($(now_ms) - $1 >= $2)); } # START MS: at least MS milliseconds since START

unzip -q "$zip" -d "$work/zip"
program=$work/zip/kelvra-1.0-win64
[[ -f $program/kelvra.exe ]] || fail "the zip has no kelvra-1.0-win64/kelvra.exe"
caption='Sterownik rotora "KELVRA"'
console_pid=
start_console() { # SETTINGS: kelvra.ini, then kelvra.exe in the background; waits for polls
    printf '%s' "$1" >"$program/kelvra.ini"
    local mark
    mark=$(size_of_received)
    (cd "$program" && exec "$wine" ./kelvra.exe) </dev/null >"$work/console.log" 2>&1 &
    console_pid=$!
    wait_for has_window "$caption" || fail "no console window"
    wait_for polls_since "$mark" 2 || fail "no polls from the console"
}

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
start_console $'[Default]\r\nCOM_PORT=3\r\nReopen_Port=1\r\nNet_Port='"$port"$'\r\n'
ok "kelvra.exe polls COM3, with Reopen_Port=1 and its rotctld server on port $port"

# A client that stays connected through every cycle, asking in the server's own words.
exec 8<>"/dev/tcp/127.0.0.1/$port"
tells_azimuth() { [[ $(ask p) =~ ^[0-9] ]]; }
ask() { # REQUEST: one line to the held connection; prints the first line of the reply
    local reply=''
    printf '%s\n' "$1" >&8
    IFS= read -r -t 5 reply <&8 || fail "no reply to '$1' on the held connection"
    # A position is two lines, azimuth and elevation; anything else one.
    [[ $1 != p || $reply == RPRT* ]] || IFS= read -r -t 5 _ <&8 || fail "no elevation after p"
    printf '%s' "$reply"
}
# Hamlib's rotctl, a new connection each time, its trace on: the reply's bytes, and what rotctl
# makes of them (RPRT -5 is its "Communication timed out").
rotctl_run() { # COMMAND...: its output in rotctl.out, its trace in rotctl.trace
    timeout 20 rotctl -vvvvv -m 2 -r "127.0.0.1:$port" "$@" >"$work/rotctl.out" 2>"$work/rotctl.trace" || true
}
position_told() { grep -qE '^-?[0-9]+(\.[0-9]+)?$' "$work/rotctl.out"; } # its azimuth and elevation lines
told_lost() { # COMMAND...
    rotctl_run "$@"
    grep -q 'RPRT -5\.' "$work/rotctl.trace" && cat "$work"/rotctl.{out,trace} | grep -q 'Communication timed out' ||
        fail "rotctl $*, port lost: not RPRT -5: $(grep -A 3 'write_block' "$work/rotctl.trace" | tail -n 8)"
    ! position_told || fail "rotctl $* printed a position: $(cat "$work/rotctl.out")"
}
[[ $(ask p) =~ ^[0-9] ]] || fail "p on the held connection gave no azimuth"
rotctl_run p
position_told || fail "rotctl p printed no position with the port open: $(cat "$work/rotctl.out")"

# Leaks, counted: the console process's descriptors (it keeps its own copy of the line's), and
# the pseudo-terminals that the prefix's server holds (the line's device is a server object; a
# handle left open would keep an old line there). The server's other descriptors serve every
# program of the prefix and come and go with them. Its working folder is named after the
# prefix's device and inode (where that folder sits depends on the Wine build).
console_process=$console_pid # the subshell's exec: wine, then the program itself
[[ $(tr '\0' ' ' </proc/$console_process/cmdline) == *kelvra.exe* ]] || fail "no kelvra.exe process at $console_process"
server_dir=$(printf 'server-%x-%x' "$(stat -c %d "$WINEPREFIX")" "$(stat -c %i "$WINEPREFIX")")
server_process=
for cwd in /proc/[0-9]*/cwd; do
    [[ $(readlink "$cwd" 2>/dev/null) == */"$server_dir" ]] || continue
    server_process=${cwd#/proc/}
    server_process=${server_process%/cwd}
done
[[ -n $server_process ]] || fail "no wineserver in $server_dir"
console_descriptors() { find /proc/$console_process/fd -mindepth 1 | wc -l; }
server_lines() { find /proc/$server_process/fd -mindepth 1 -lname '/dev/pts/*' | wc -l; }
memory_kib() { awk '/^VmRSS:/ { print $2 }' /proc/$console_process/status; }

# --- unplug and replug, cycle after cycle
delays=() # from the replug to the first poll on the new line, ms
losses=() # from the unplug to "port 3 lost", ms (the 50 ms steps of wait_for included)
for cycle in $(seq "$cycles"); do
    lost=$(said 'port 3 lost, trying to reopen')
    reopened=$(said 'port 3 reopened')
    unplugged_at=$(now_ms)
    kill -USR1 "$sim_pid"
    wait_for says_more 'port 3 lost, trying to reopen' "$lost" || fail "cycle $cycle: no 'port 3 lost, trying to reopen'"
    losses+=($(($(now_ms) - unplugged_at)))
    running || fail "cycle $cycle: the console ended at the unplug"
    has_window "$caption" || fail "cycle $cycle: the window went at the unplug"
    [[ $(ask p) == "RPRT -5" ]] || fail "cycle $cycle: p while lost"
    [[ $(ask 'P 90 0') == "RPRT -5" ]] || fail "cycle $cycle: P 90 0 while lost"
    [[ $(ask S) == "RPRT -5" ]] || fail "cycle $cycle: S while lost"
    if ((cycle == 1)); then
        told_lost p
        told_lost P 90 0
        told_lost S
        ok "unplugged: 'port 3 lost, trying to reopen', the console runs on, rotctl p, P 90 0 and S get RPRT -5, no position"
    fi
    # The adapter stays out about 3 s, through a few reopening attempts that find nothing. The
    # replug falls at another point of the once-a-second attempts each cycle (3.0 s to 4.0 s),
    # so that the delays measured spread over all of them.
    wait_for past_ms "$unplugged_at" $((3000 + cycle * 317 % 1000))
    running || fail "cycle $cycle: the console ended while the port was lost"

    mark=$(size_of_received)
    plugged=$(now_ms)
    kill -USR2 "$sim_pid"
    for _ in $(seq 1000); do # up to 10 s, by steps of 10 ms
        [[ $(size_of_received) -gt $mark ]] && break
        sleep 0.01
    done
    [[ $(size_of_received) -gt $mark ]] || fail "cycle $cycle: nothing reached the new line within 10 s of the replug"
    delays+=($(($(now_ms) - plugged)))
    wait_for says_more 'port 3 reopened' "$reopened" || fail "cycle $cycle: no 'port 3 reopened'"
    wait_for polls_since "$mark" 5 || fail "cycle $cycle: polls did not resume"
    # What waited while the port was lost (P 90 0, S) is gone: polls alone until a new command.
    [[ $(received_since "$mark") =~ ^C+$ ]] || fail "cycle $cycle: not only polls on the new line: $(received_since "$mark")"
    ((${delays[-1]} <= 1500)) || fail "cycle $cycle: the first poll came ${delays[-1]} ms after the replug, not within 1.5 s"
    mark=$(size_of_received)
    [[ $(ask 'P 45 0') == "RPRT 0" ]] || fail "cycle $cycle: P 45 0 after the replug"
    wait_for sent_since "$mark" M45 || fail "cycle $cycle: P 45 0 sent no M45: $(received_since "$mark")"
    # The move's own takes may run an answer into the next one: wait for a complete answer.
    wait_for tells_azimuth || fail "cycle $cycle: p gave no azimuth after the replug"
    if ((cycle == 1)); then
        rotctl_run p
        position_told || fail "rotctl p printed no position after the replug: $(cat "$work/rotctl.out")"
    fi
    if ((cycle == 1)); then
        first_descriptors=$(console_descriptors)
        first_memory=$(memory_kib)
    fi
    lines=$(server_lines)
    ((lines == 1)) || fail "cycle $cycle: the prefix's server holds $lines pseudo-terminals, not the new line alone"
    ((cycle == 1)) &&
        ok "replugged after 3 s: 'port 3 reopened', the first poll ${delays[-1]} ms after the replug, polls alone until P 45 0 sent M45"
done
last_descriptors=$(console_descriptors)
last_memory=$(memory_kib)
((last_descriptors <= first_descriptors)) ||
    fail "the console's descriptors: $first_descriptors after cycle 1, $last_descriptors after cycle $cycles"
((last_memory - first_memory <= 2048)) ||
    fail "the console's memory grew from $first_memory KiB after cycle 1 to $last_memory KiB after cycle $cycles"
mapfile -t sorted < <(printf '%s\n' "${delays[@]}" | sort -n)
ok "$cycles cycles on one held connection; the console's descriptors $first_descriptors and $last_descriptors," \
    "its memory $first_memory and $last_memory KiB after the first and the last; one line in the server each time"
echo "replug to first poll, ms: ${delays[*]}; least ${sorted[0]}, median ${sorted[$((cycles / 2))]}, most ${sorted[-1]}"
echo "unplug to 'port 3 lost', ms: ${losses[*]}"
exec 8>&-
kill "$console_pid" 2>/dev/null || true
wait "$console_pid" 2>/dev/null || true
wait_for ended || fail "the console did not end"

# --- without the key: the unplug is error 8022, its box, and the end
start_console $'[Default]\r\nCOM_PORT=3\r\n'
kill -USR1 "$sim_pid"
wait_for says_more 'error 8022' 0 || fail "no error 8022 at the unplug without Reopen_Port"
[[ $(said 'trying to reopen') -eq 0 ]] || fail "reopening without Reopen_Port"
wait_for has_window '^KELVRA$' || fail "no error box for 8022"
box=$(xdotool search --onlyvisible --name '^KELVRA$' | head -n 1)
# The report tells how to have the console wait for the port instead, and in which file.
grep -q 'wait for the port .*Reopen_Port=1' "$work/console.log" && grep -q 'kelvra: settings file: .*kelvra.ini' "$work/console.log" ||
    fail "error 8022 does not tell of Reopen_Port=1 and the settings file: $(cat "$work/console.log")"
xdotool mousemove --window "$box" 20 20
xdotool key Return
wait_for ended || fail "the console did not end after the error box"
status=0
wait "$console_pid" || status=$?
[[ $status -ne 0 ]] || fail "exit status 0 after error 8022"
ok "without Reopen_Port: $(grep -m 1 'error 8022' "$work/console.log" | cut -c 1-80)..., told of Reopen_Port=1, exit status $status"
kill -USR2 "$sim_pid"

# Users are not root: as root, the whole run once more as an ordinary user (nobody).
if [[ $(id -u) -eq 0 && -z ${KELVRA_E2E_ORDINARY:-} ]]; then
    again_as_nobody reopen_e2e.sh "$zip" -- tools/simulator/kelvra-sim || fail "the run as an ordinary user failed"
fi

echo "== Windows reopening tests took $((SECONDS - start)) s"
echo "All Windows reopening tests passed"
