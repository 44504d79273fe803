#!/usr/bin/env bash
# Runs the real kelvra executable from a fresh program folder on an X server of its own, with
# the controller simulator on the serial line, and checks what a user would see; the last case
# runs under the twm window manager beside xlogo.
# Needs: xvfb, xdotool, x11-utils (xwininfo), twm, x11-apps (xlogo).
# Usage: window_e2e.sh KELVRA KELVRA_SIM
set -euo pipefail

kelvra=$1
sim=$2
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/background.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }

# An X server of our own; it tells which display it took.
start_xvfb 1280x1024x24 || fail "Xvfb did not start: $(cat "$work/xvfb.log")"

# Waits up to 15 s for a window whose title matches; prints its id.
wait_window() {
    local id
    for _ in $(seq 150); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) && [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}

client_size() { xwininfo -id "$1" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}'; }

# A program folder as a user would have it: the executable, kelvra.ini and the com1 link.
program=$work/program
mkdir "$program"
cp "$kelvra" "$program/kelvra"
"$sim" --folder "$program" --port 1 --quiet >"$work/sim.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -L "$program/com1" ] && break; sleep 0.05; done
[ -L "$program/com1" ] || fail "the simulator made no com1 link"

caption='Sterownik rotora "KELVRA"'

# Checks the error box of the console PID: its line on standard error (LOG), then closes the box
# and expects a non-zero exit status. Usage: expect_error_box PID LOG 'error NNNN' WHAT
expect_error_box() {
    local box status=0
    box=$(wait_window '^KELVRA$') || fail "no error box for $4"
    # xdotool matches titles in any letter case: the product's name exactly.
    [ "$(xdotool getwindowname "$box")" = KELVRA ] || fail "the error box is titled '$(xdotool getwindowname "$box")'"
    grep -q "$3" "$2" || fail "no '$3' line on standard error for $4: $(cat "$2")"
    # No window manager here: give the box the input focus directly, then press Enter on its OK.
    xdotool windowfocus --sync "$box"
    xdotool key Return
    wait "$1" || status=$?
    # 1 is the failure's exit; an abort on the way out (134) is no pass.
    [ "$status" -eq 1 ] || fail "exit status $status, not 1, after $4"
    echo "ok: $4 reported, exit status $status"
}

run_console() { # settings, expected client size
    printf '%s' "$1" >"$program/kelvra.ini"
    "$program/kelvra" >"$work/console.log" 2>&1 &
    local pid=$!
    local id
    id=$(wait_window "$caption") || { cat "$work/console.log" >&2; fail "no console window"; }
    local size
    # The size once it has settled, not the first one the window reports on being mapped.
    for _ in $(seq 100); do
        size=$(client_size "$id")
        [ "$size" = "$2" ] && break
        sleep 0.05
    done
    [ "$size" = "$2" ] || fail "window is $size, expected $2"
    xwininfo -id "$id" | grep -q 'Map State: IsViewable' || fail "window not viewable"
    # The pictures and the icon reach the window without Qt's image plugins or the JPEG library.
    ! grep -E '/imageformats/|libjpeg' "/proc/$pid/maps" || fail "image plugins loaded by the shown window"
    if [ -n "${SCREENSHOT_DIR:-}" ]; then import -window root "$SCREENSHOT_DIR/console-$2.png" || true; fi
    kill "$pid"
    wait "$pid" || true
    echo "ok: console window $size"
}

run_console $'[Default]\r\nCOM_PORT=1\r\nMem_1=Europe\r\nMem_1_a=45\r\n' 733x436
run_console $'[Default]\r\nCOM_PORT=1\r\nMini_Okno=1\r\n' 515x436

# A missing COM_PORT: an error box instead of the window, and a non-zero exit once it is closed.
printf '[Default]\r\n' >"$program/kelvra.ini"
"$program/kelvra" >"$work/console.log" 2>&1 &
pid=$!
wait_window '^KELVRA$' >/dev/null || fail "no error box"
xdotool search --onlyvisible --name "$caption" >/dev/null 2>&1 && fail "the console window opened despite the error"
expect_error_box "$pid" "$work/console.log" 'error 8002' "a start-up failure"
grep -qF "kelvra: settings file: $program/kelvra.ini" "$work/console.log" ||
    fail "the start-up failure does not name the settings file in full: $(cat "$work/console.log")"

# The controller's adapter unplugged while the console runs: the window goes, the error box
# comes, and the program ends with a non-zero status once the box is closed.
vanishing=$work/vanishing
mkdir "$vanishing"
cp "$kelvra" "$vanishing/kelvra"
printf '[Default]\r\nCOM_PORT=1\r\n' >"$vanishing/kelvra.ini"
"$sim" --folder "$vanishing" --port 1 --quiet --fault vanish=2 >"$work/sim2.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -L "$vanishing/com1" ] && break; sleep 0.05; done
"$vanishing/kelvra" >"$work/console2.log" 2>&1 &
pid=$!
wait_window "$caption" >/dev/null || fail "no console window on the vanishing line"
expect_error_box "$pid" "$work/console2.log" 'error 8022' "a lost line"
# The report says how to have the console wait for the port, and in which file.
grep -q 'wait for the port .*Reopen_Port=1' "$work/console2.log" &&
    grep -qF "kelvra: settings file: $vanishing/kelvra.ini" "$work/console2.log" ||
    fail "error 8022 does not tell of Reopen_Port=1 in $vanishing/kelvra.ini: $(cat "$work/console2.log")"
# Under a window manager with the focus following the pointer (twm's default), beside another
# program: with Auto START ticked, the scroll bar focused and the target empty after an arrival,
# moving the pointer to the other program and back gives the bar the focus again, but that is the
# window coming back, not the operator moving the focus: nothing but polls reaches the line.
focus=$work/focus
mkdir "$focus"
cp "$kelvra" "$focus/kelvra"
printf '[Default]\r\nCOM_PORT=1\r\nAuto_Start=1\r\n' >"$focus/kelvra.ini"
received=$work/received
"$sim" --folder "$focus" --port 1 --quiet --record "$received" >"$work/sim3.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -L "$focus/com1" ] && break; sleep 0.05; done
[ -L "$focus/com1" ] || fail "the simulator made no com1 link for the focus case"
# New windows placed without asking; the one font an X server always has, so that no font
# package is needed.
printf '%s\n' RandomPlacement 'UsePPosition "on"' NoGrabServer 'TitleFont "fixed"' 'ResizeFont "fixed"' \
    'MenuFont "fixed"' 'IconFont "fixed"' 'IconManagerFont "fixed"' >"$work/twmrc"
twm -f "$work/twmrc" >"$work/twm.log" 2>&1 &
pids+=($!)
xlogo -geometry 200x200+1000+50 >"$work/xlogo.log" 2>&1 &
pids+=($!)
"$focus/kelvra" >"$work/console3.log" 2>&1 &
pid=$!
pids+=($pid)
console=$(wait_window "$caption") || { cat "$work/console3.log" >&2; fail "no console window under twm"; }
logo=$(wait_window '^xlogo$') || fail "no xlogo window"

# Waits up to 10 s until the command "$@" succeeds.
wait_for() {
    for _ in $(seq 200); do "$@" && return 0; sleep 0.05; done
    return 1
}
focused_on() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
not_focused_on() { ! focused_on "$1"; }
# At least $2 polls were received after byte offset $1.
polls_after() { [ "$(tail -c +$(($1 + 1)) "$received" 2>/dev/null | tr -cd C | wc -c)" -ge "$2" ]; }
has_move_zero() { grep -q M0 "$received" 2>/dev/null; }

xdotool mousemove --window "$console" 360 120
wait_for focused_on "$console" || fail "the console did not get the focus under the pointer"
# Shift+Tab from the dial moves the focus to the scroll bar: the operator's move, which writes 0
# into the empty target and sends M0. Two ticks later the antenna, at 0, has arrived.
xdotool key shift+Tab
wait_for has_move_zero || fail "Shift+Tab to the scroll bar sent no M0: $(cat "$received")"
after_move=$(grep -bo M0 "$received" | tail -n 1 | cut -d: -f1)
wait_for polls_after "$after_move" 3 || fail "no polls after M0"

mark=$(stat -c %s "$received")
xdotool mousemove --window "$logo" 100 100
wait_for not_focused_on "$console" || fail "the console kept the focus with the pointer on xlogo"
# Qt takes a focus that comes back within 400 ms as never lost; the pointer stays away for five
# ticks of the console (a second), counted on the line.
away=$(stat -c %s "$received")
wait_for polls_after "$away" 5 || fail "no polls while the pointer was on xlogo"
xdotool mousemove --window "$console" 360 120
wait_for focused_on "$console" || fail "the console did not get the focus back"
wait_for polls_after "$mark" 5 || fail "no polls after the console got the focus back"
since=$(tail -c +$((mark + 1)) "$received")
[ -z "$(printf '%s' "$since" | tr -d C)" ] || fail "the focus coming back sent more than polls: $since"
echo "ok: the window coming back under the pointer sent only polls ($since)"
kill "$pid"
wait "$pid" || true

echo "1 passed, 0 failed"
