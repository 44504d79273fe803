#!/usr/bin/env bash
# Runs the real kelvra.exe under Wine on an X server of its own, from the unpacked zip and from
# the installer, with the controller simulator on a pseudo-terminal that the Wine prefix maps as
# COM3, and checks what a user would see and what reaches the line.
#
# Usage: bash tests/windows/console_e2e.sh PACKAGES LINUX_BUILD
#   PACKAGES     the folder with kelvra-1.0-win64.zip and kelvra-1.0-win64-setup.exe
#                (tools/windows/build.sh makes them)
#   LINUX_BUILD  a Linux build folder: its kelvra-sim plays the controller, its kelvra draws the
#                picture that the Windows window is compared with
# Needs: wine64, g++-mingw-w64-x86-64 (objdump), xvfb, twm, xdotool, x11-utils, imagemagick,
# unzip, libhamlib-utils (rotctl), and Hamlib 4.6's rotctl for the PstRotator client
# (bash tools/build-hamlib46.sh; KELVRA_HAMLIB46_ROTCTL, default
# /var/cache/kelvra/hamlib-4.6.2/bin/rotctl).
# SCREENSHOT_DIR, when set, keeps the two pictures and their difference. Exits non-zero on a
# failure. Works as root or as an ordinary user, with no display and no stdin; as root it runs
# everything once more as the ordinary user nobody.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
packages=$(cd "${1:?usage: console_e2e.sh PACKAGES LINUX_BUILD}" && pwd)
linux=$(cd "${2:?usage: console_e2e.sh PACKAGES LINUX_BUILD}" && pwd)
zip=$packages/kelvra-1.0-win64.zip
setup=$packages/kelvra-1.0-win64-setup.exe
sim=$linux/tools/simulator/kelvra-sim
start=$SECONDS

source "$here/../../tools/background.sh"
source "$here/wine_prefix.sh"
trap 'stop_wine; cleanup' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
ok() { echo "ok: $*"; }

for file in "$zip" "$setup" "$sim" "$linux/console/kelvra"; do [[ -f $file ]] || fail "missing $file"; done
find_wine || fail "no Wine (Debian package wine64)"
# Wine writes nothing into the user's own folders either.
export XDG_DATA_HOME=$work/xdg-data XDG_CONFIG_HOME=$work/xdg-config

start_xvfb 1280x1024x24 || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
# Focus follows the pointer under twm, so that typed keys reach the window under it.
printf '%s\n' RandomPlacement 'UsePPosition "on"' NoGrabServer 'TitleFont "fixed"' 'ResizeFont "fixed"' \
    'MenuFont "fixed"' 'IconFont "fixed"' 'IconManagerFont "fixed"' >"$work/twmrc"
twm -f "$work/twmrc" >"$work/twm.log" 2>&1 &
pids+=($!)
make_prefix "$work/prefix" "$work" || fail "the Wine prefix could not be made"
ok "Wine prefix made in $((SECONDS - start)) s"

# The controller: the simulator on a pseudo-terminal as COM3, recording every byte.
simulator_as_com3 "$sim" || fail "the simulator made no com3 link"

wait_for() { # up to 20 s until "$@" succeeds
    for _ in $(seq 400); do "$@" && return 0; sleep 0.05; done
    return 1
}
window_of() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }
has_window() { [[ -n $(window_of "$1") ]]; }
client_size() { xwininfo -id "$1" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}'; }
client_is() { [[ $(client_size "$1") == "$2" ]]; } # WINDOW SIZE
# The top-left corner of the window manager's frame around the client WINDOW: "x y".
frame_corner() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/{ax=$4} /Absolute upper-left Y/{ay=$4}
        /Relative upper-left X/{rx=$4} /Relative upper-left Y/{ry=$4} END{print ax - rx, ay - ry}'
}
received_since() { tail -c +$(($1 + 1)) "$received"; }
size_of_received() { stat -c %s "$received"; }
polls_since() { [[ $(received_since "$1" | tr -cd C | wc -c) -ge $2 ]]; }
sent_since() { received_since "$1" | grep -q "$2"; }

caption='Sterownik rotora "KELVRA"'
console_pid=
start_console() { # PROGRAM_FOLDER SETTINGS: kelvra.ini, then kelvra.exe in the background
    printf '%s' "$2" >"$1/kelvra.ini"
    (cd "$1" && exec "$wine" ./kelvra.exe) </dev/null >"$work/console.log" 2>&1 &
    console_pid=$!
}
stop_console() {
    kill "$console_pid" 2>/dev/null || true
    wait "$console_pid" 2>/dev/null || true
    wait_for not_has_window "$caption" || fail "the console window stayed after its end"
}
not_has_window() { ! has_window "$1"; }

# --- the zip, unpacked as a user would
unzip -q "$zip" -d "$work/zip"
program=$work/zip/kelvra-1.0-win64
[[ -f $program/kelvra.exe ]] || fail "the zip has no kelvra-1.0-win64/kelvra.exe"
grep -q $'^COM_PORT=3\r$' "$program/kelvra.ini" || fail "the zip's kelvra.ini has no COM_PORT=3 line ending in CR LF"
full=$'[Default]\r\nCOM_PORT=3\r\nMem_3=Japan\r\nMem_3_a=38\r\n'

# A GUI-subsystem program (no console window opens beside it) that still answers --version and
# --help on the terminal it was started from.
[[ $(x86_64-w64-mingw32-objdump -p "$program/kelvra.exe" | grep Subsystem) == *"(Windows GUI)"* ]] ||
    fail "kelvra.exe is not a GUI-subsystem program"
[[ $("$wine" "$program/kelvra.exe" --version </dev/null 2>&1 | tr -d '\r') == "kelvra 1.0" ]] ||
    fail "kelvra.exe --version: $("$wine" "$program/kelvra.exe" --version 2>&1)"
[[ $("$wine" "$program/kelvra.exe" --help </dev/null 2>&1) == *"--folder <DIR>"* ]] || fail "kelvra.exe --help printed no usage"
# The help names the folder of kelvra.ini in full, as Windows writes it, and what to set there;
# nothing of Linux.
help=$("$wine" "$program/kelvra.exe" --help </dev/null 2>&1 | tr -d '\r')
windows_program=$("$wine" winepath -w "$program" 2>/dev/null | tr -d '\r')
[[ $help == *"kelvra.ini in the folder $windows_program"* && $help == *"notepad \"$windows_program\\kelvra.ini\""* ]] ||
    fail "kelvra.exe --help does not name $windows_program\\kelvra.ini: $help"
[[ $help == *'Device Manager'*'"Ports (COM & LPT)"'* ]] || fail "kelvra.exe --help does not name Device Manager's ports: $help"
for linux_word in XDG_CONFIG_HOME .config mkdir printf kelvra-sim 'man kelvra' comN /dev/ Linux; do
    [[ $help != *"$linux_word"* ]] || fail "kelvra.exe --help speaks of Linux ($linux_word): $help"
done
# From a Command Prompt, on its console and into a file it redirects to.
[[ $(cd "$program" && "$wine" cmd /c 'kelvra.exe --version' </dev/null 2>&1 | tr -d '\r') == "kelvra 1.0" ]] ||
    fail "cmd /c kelvra.exe --version printed no version"
(cd "$program" && "$wine" cmd /c 'kelvra.exe --version > version.txt' </dev/null >/dev/null 2>&1)
[[ $(tr -d '\r' <"$program/version.txt") == "kelvra 1.0" ]] || fail "kelvra.exe --version > version.txt wrote no version"
rm "$program/version.txt"
ok "a GUI-subsystem program; --version and --help print on the terminal, in cmd and into a file; the help names $windows_program\\kelvra.ini"
# Polish letters in the help (the folder's name) and in the reports on stderr: to a pipe and into
# a file as UTF-8; on a console as its wide text, which shows them right under any code page. The
# console case runs cmd on a pseudo-terminal, where Wine keeps a console whose text it writes to
# the terminal in UTF-8; cmd's chcp 852 (a Polish console's code page) is in force there, as the
# same letters as UTF-8 bytes through cmd's type show, garbled.
polish="$work/zip-pl/Żółta łódź"
mkdir -p "$work/zip-pl"
cp -r "$program" "$polish"
windows_polish="Z:${polish//\//\\}"
on_terminal() { # COMMAND...: run on a new pseudo-terminal, wide enough that no line wraps; prints what it wrote there
    python3 -c '
import fcntl, os, pty, select, struct, sys, termios
pid, fd = pty.fork()
if pid == 0:
    fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 500, 0, 0))
    os.execvp(sys.argv[1], sys.argv[1:])
out = b""
while select.select([fd], [], [], 60)[0]:
    try:
        data = os.read(fd, 65536)
    except OSError:
        break
    if not data:
        break
    out += data
os.waitpid(pid, 0)
sys.stdout.buffer.write(out)' "$@"
}
utf8=(env LC_ALL=C.UTF-8) # the Unix side of Wine's file names and terminal text
piped=$("${utf8[@]}" "$wine" "$polish/kelvra.exe" --help </dev/null 2>/dev/null | tr -d '\r')
[[ $piped == *"kelvra.ini in the folder $windows_polish"$'\n'* ]] ||
    fail "kelvra.exe --help | ... does not name $windows_polish in UTF-8: $piped"
given=$("${utf8[@]}" "$wine" "$program/kelvra.exe" --folder "$windows_polish" --help </dev/null 2>/dev/null | tr -d '\r')
[[ $given == *"kelvra.ini in the folder $windows_polish"$'\n'* ]] || fail "kelvra.exe --folder $windows_polish --help: $given"
(cd "$polish" && "${utf8[@]}" "$wine" cmd /c 'kelvra.exe --help > help.txt' </dev/null >/dev/null 2>&1)
[[ $(tr -d '\r' <"$polish/help.txt") == "$piped" ]] || fail "kelvra.exe --help > help.txt differs from the piped help: $(cat "$polish/help.txt")"
printf 'typed: Żółw\r\n' >"$polish/utf8.txt"
shown=$(cd "$polish" && on_terminal "${utf8[@]}" "$wine" cmd /c 'chcp 852 >nul & kelvra.exe --help & type utf8.txt' </dev/null | tr -d '\r')
[[ $shown == *"kelvra.ini in the folder $windows_polish"* ]] || fail "on a console with code page 852 the help reads: $shown"
[[ $shown == *"typed: "* && $shown != *"typed: Żółw"* ]] || fail "code page 852 was not in force on the console: $shown"
rm "$polish/help.txt" "$polish/utf8.txt"
# A usage error on stderr: the message and the help in the one encoding, UTF-8.
status=0
"${utf8[@]}" "$wine" "$polish/kelvra.exe" --nonsense </dev/null >/dev/null 2>"$work/usage.log" || status=$?
[[ $status -eq 2 ]] && grep -q "^kelvra: Unknown option 'nonsense'" "$work/usage.log" &&
    grep -qF "kelvra.ini in the folder $windows_polish" "$work/usage.log" && iconv -f UTF-8 -t UTF-8 "$work/usage.log" >/dev/null ||
    fail "kelvra.exe --nonsense (exit status $status) wrote no UTF-8 usage error naming $windows_polish: $(cat "$work/usage.log")"
ok "Polish letters in the help (the program's folder, a --folder): UTF-8 to a pipe and into a file, right on a console with code page 852"

# Its resources: the icon group of the window icon's 23 images (a group header: reserved 0,
# type 1, count 23, then 14-byte entries that end in the icon resources' numbers 1 to 23, unlike
# the .ico file's own 16-byte entries), and the version strings Explorer shows.
python3 - "$program/kelvra.exe" <<'PY' || fail "kelvra.exe lacks its icon or version resource"
import struct, sys
exe = open(sys.argv[1], "rb").read()
def icon_group(at):
    return all(struct.unpack_from("<H", exe, at + 6 + 14 * i + 12)[0] == i + 1 for i in range(23))
header = b"\0\0\1\0\x17\0"
groups = [at for at in range(len(exe)) if exe.startswith(header, at) and icon_group(at)]
wide = lambda text: text.encode("utf-16-le")
sys.exit(not (groups and wide("KELVRA rotator console") in exe and wide("ProductVersion") in exe))
PY
ok "kelvra.exe has the 23-image icon and its version information"

# The window, its caption and size, and the DLLs it loads: every one from its own folder is
# shipped, and every shipped one is loaded, at 96 dpi or at 192 dpi (the @2x pictures).
loaded_dlls() { # the DLLs loaded from the program folder, by the log of Wine's loader
    grep -o 'Loaded L"[^"]*"' "$work/console.log" | sed 's/^Loaded L"//; s/"$//' | tr '\\' '/' |
        sed 's|//*|/|g' | grep -i '/kelvra-1.0-win64/.*\.dll$' | sed 's|.*/kelvra-1.0-win64/||' |
        tr 'A-Z' 'a-z' | sort -u
}
for dpi in 96 192; do
    "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
    mark=$(size_of_received)
    WINEDEBUG=+loaddll start_console "$program" "$full"
    wait_for has_window "$caption" || { cat "$work/console.log" >&2; fail "no console window at $dpi dpi"; }
    wait_for polls_since "$mark" 2 || fail "no polls at $dpi dpi"
    id=$(window_of "$caption")
    xdotool getwindowname "$id" | grep -qF "$caption" || fail "caption: $(xdotool getwindowname "$id")"
    # The size once it has settled, not the first one the window manager reports.
    [[ $dpi != 96 ]] || wait_for client_is "$id" 733x436 || fail "window at 96 dpi is $(client_size "$id"), expected 733x436"
    size=$(client_size "$id")
    # At 192 dpi the window (1466 x 872) is wider than the screen (1280): centred it would start
    # at x = -93; its frame's corner, and with it the title bar, stays on the screen (a frame
    # border of twm's may lie off it).
    read -r frame_x frame_y < <(frame_corner "$id")
    [[ $frame_x -ge -4 && $frame_y -ge 0 ]] || fail "at $dpi dpi the window's frame starts at $frame_x, $frame_y, off the screen"
    ok "window '$(xdotool getwindowname "$id")' at $dpi dpi, $size, its frame at $frame_x, $frame_y"
    loaded_dlls >>"$work/loaded"
    stop_console
done
"$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
sort -u "$work/loaded" -o "$work/loaded"
(cd "$program" && find . -iname '*.dll' | sed 's|^\./||' | tr 'A-Z' 'a-z' | sort) >"$work/shipped"
diff "$work/shipped" "$work/loaded" >"$work/dll.diff" ||
    fail "shipped DLLs (<) and loaded ones (>) differ: $(cat "$work/dll.diff")"
ok "the zip ships exactly the $(wc -l <"$work/shipped") DLLs the console loads"

start_console "$program" $'[Default]\r\nCOM_PORT=3\r\nMini_Okno=1\r\n'
wait_for has_window "$caption" || fail "no compact window"
wait_for client_is "$(window_of "$caption")" 515x436 || fail "compact window is $(client_size "$(window_of "$caption")"), expected 515x436"
size=$(client_size "$(window_of "$caption")")
ok "compact window $size"
stop_console

# --- the picture: the Windows window and the Linux one, in the same state (antenna at 0, no
# target), on the same screen. The layout is the same; the text differs where Wine's fonts
# differ from fontconfig's, so up to 6 % of the pixels may differ (the figure is printed).
picture() { # PNG: the console window's content, the pointer away from it, after 3 polls
    local id mark
    wait_for has_window "$caption" || { cat "$work/console.log" >&2; fail "no window for the picture"; }
    mark=$(size_of_received)
    wait_for polls_since "$mark" 3 || fail "no polls before the picture"
    id=$(window_of "$caption")
    xdotool mousemove 0 0
    import -window "$id" "$1"
}
start_console "$program" "$full"
picture "$work/windows.png"
stop_console
# The Linux console on a line of its own: it keeps a line it has had exclusive (TIOCEXCL), which
# only root could open again while the simulator holds the other end.
linux_line=$work/linux-line
mkdir "$linux_line"
printf '%s' "$full" >"$linux_line/kelvra.ini"
"$sim" --folder "$linux_line" --port 3 --quiet --record "$work/linux-received" >"$work/sim2.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -L $linux_line/com3 ]] && break; sleep 0.05; done
received_main=$received
received=$work/linux-received # the picture waits for polls on this line
"$linux/console/kelvra" --folder "$linux_line" </dev/null >"$work/linux.log" 2>&1 &
console_pid=$!
picture "$work/linux.png"
stop_console
received=$received_main
wsize=$(identify -format '%wx%h' "$work/windows.png")
lsize=$(identify -format '%wx%h' "$work/linux.png")
[[ $wsize == "$lsize" ]] || fail "the Windows window is $wsize, the Linux one $lsize"
differing=$(compare -metric AE -fuzz 15% "$work/windows.png" "$work/linux.png" "$work/difference.png" 2>&1 >/dev/null || true)
percent=$(awk -v d="$differing" -v s="$wsize" 'BEGIN { split(s, a, "x"); printf "%.1f", 100 * d / (a[1] * a[2]) }')
if [[ -n ${SCREENSHOT_DIR:-} ]]; then cp "$work"/{windows,linux,difference}.png "$SCREENSHOT_DIR/"; fi
awk -v p="$percent" 'BEGIN { exit !(p <= 6) }' || fail "$percent % of the pixels differ from the Linux window (at most 6 %)"
ok "the picture matches the Linux window's: $wsize, $percent % of the pixels differ (fonts)"
# START and STOP in their own colours, solid, in both windows: beside the caption and just inside
# the two-pixel bevel (a style's gradient, lightened from the colour, matches neither).
pixel() { convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- | tail -n 1 | grep -o '#[0-9A-F]\{6\}'; } # PNG X Y
for shot in windows linux; do
    for spot in "START 300 400 #008000" "START 298 386 #008000" "STOP 388 400 #FF0000" "STOP 386 386 #FF0000"; do
        read -r button x y colour <<<"$spot"
        [[ $(pixel "$work/$shot.png" "$x" "$y") == "$colour" ]] ||
            fail "$button's face in the $shot window is $(pixel "$work/$shot.png" "$x" "$y") at $x, $y, not $colour"
    done
done
ok "START's face is 008000 and STOP's FF0000 in both windows"

# --- the wire: polls five times a second, a typed target, STOP, a preset and START
start_console "$program" "$full"
wait_for has_window "$caption" || { cat "$work/console.log" >&2; fail "no console window for the wire cases"; }
id=$(window_of "$caption")
mark=$(size_of_received)
wait_for polls_since "$mark" 1 || fail "no polls"
first=$(date +%s%N)
mark=$(size_of_received)
wait_for polls_since "$mark" 10 || fail "fewer than 10 polls in 20 s"
rate=$(awk -v ns="$(($(date +%s%N) - first))" 'BEGIN { printf "%.1f", 10 / (ns / 1e9) }')
# The figure is printed; the check only tells a poll cycle from a wrong one (1/s, 10/s).
awk -v r="$rate" 'BEGIN { exit !(r >= 3 && r <= 6) }' || fail "polls at $rate a second, not 5"
ok "polls at $rate a second"

# Places in the window (its layout in pixels at 96 dpi): the target box, START, STOP, preset 3.
target_box=(372 361)
start_button=(328 400)
stop_button=(416 400)
preset_3=(71 115)
click() { xdotool mousemove --window "$id" "$1" "$2" click 1; }

mark=$(size_of_received)
click "${target_box[@]}"
xdotool type --delay 30 135
xdotool key Return
wait_for sent_since "$mark" M135 || fail "a typed 135 and Enter sent no M135: $(received_since "$mark")"
ok "typed target and Enter: M135"
# Return and keypad Enter press a focused START (the next tab stop after the box) or STOP.
for key in Tab+Return KP_Enter; do
    mark=$(size_of_received)
    xdotool key ${key/+/ }
    wait_for sent_since "$mark" M135 || fail "$key on START sent no M135: $(received_since "$mark")"
done
ok "Return and keypad Enter on the focused START: M135"
mark=$(size_of_received)
click "${stop_button[@]}"
wait_for sent_since "$mark" S || fail "STOP sent no S: $(received_since "$mark")"
ok "STOP: S"
mark=$(size_of_received)
click "${preset_3[@]}"
click "${start_button[@]}"
wait_for sent_since "$mark" M38 || fail "preset 3 and START sent no M38: $(received_since "$mark")"
ok "preset 3 (Japan, 38) and START: M38"
# STOP, clicked, has the focus: Return and keypad Enter press it too.
mark=$(size_of_received)
click "${stop_button[@]}"
wait_for sent_since "$mark" S || fail "STOP sent no S: $(received_since "$mark")"
for key in Return KP_Enter; do
    mark=$(size_of_received)
    xdotool key "$key"
    wait_for sent_since "$mark" S || fail "$key on STOP sent no S: $(received_since "$mark")"
done
ok "Return and keypad Enter on the focused STOP: S"
stop_console

# --- Hamlib's Linux rotctl against the console's rotctld server on a free loopback port
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
start_console "$program" $'[Default]\r\nCOM_PORT=3\r\nNet_Port='"$port"$'\r\n'
wait_for has_window "$caption" || fail "no console window with the server"
rotctl_ok() { timeout 10 rotctl -m 2 -r "127.0.0.1:$port" "$@" >"$work/rotctl.out" 2>&1; }
wait_for rotctl_ok p || fail "rotctl p: $(cat "$work/rotctl.out")"
head -n 1 "$work/rotctl.out" | grep -qE '^[0-9]+(\.[0-9]+)?$' || fail "rotctl p: $(cat "$work/rotctl.out")"
ok "rotctl p: $(head -n 1 "$work/rotctl.out" | tr -d '\n')"
mark=$(size_of_received)
rotctl_ok P 90 0 || fail "rotctl P 90 0: $(cat "$work/rotctl.out")"
wait_for sent_since "$mark" M90 || fail "rotctl P 90 0 sent no M90: $(received_since "$mark")"
mark=$(size_of_received)
rotctl_ok S || fail "rotctl S: $(cat "$work/rotctl.out")"
wait_for sent_since "$mark" S || fail "rotctl S sent no S: $(received_since "$mark")"
ok "rotctl P 90 0: M90, S: S"
stop_console

# --- Hamlib 4.6's Linux rotctl -m 3 against the console's PST server. Hamlib takes the replies on
# UDP port 12001 whatever port it sends to, hence Pst_Port=12000.
rotctl46=${KELVRA_HAMLIB46_ROTCTL:-/var/cache/kelvra/hamlib-4.6.2/bin/rotctl}
[[ -x $rotctl46 ]] || fail "no Hamlib 4.6 rotctl at $rotctl46 (bash tools/build-hamlib46.sh builds it)"
start_console "$program" $'[Default]\r\nCOM_PORT=3\r\nNet_Port='"$port"$'\r\nPst_Port=12000\r\nPark_Azimuth=200\r\n'
wait_for has_window "$caption" || fail "no console window with the PST server"
wait_for rotctl_ok p || fail "rotctl p with the PST server on: $(cat "$work/rotctl.out")"
# The antenna stands where the last stop left it; rotctld's p says where, and only the PST
# server's reply can tell a fresh rotctl -m 3 the same, in whole degrees.
standing=$(printf '%.0f.00' "$(head -n 1 "$work/rotctl.out")")
pst_reads() { # AZIMUTH: asks every 0.2 s, up to 20 s, until rotctl -m 3 reads it
    (for _ in $(seq 100); do
        echo p
        sleep 0.2
        sed 's/^\(Rotator command: \)*//' "$work/rotctl46.out" | grep -qx "Azimuth: $1" && break
    done
    echo q) | timeout 30 "$rotctl46" -m 3 -r 127.0.0.1:12000 >"$work/rotctl46.out" 2>&1 || true
    sed 's/^\(Rotator command: \)*//' "$work/rotctl46.out" | grep -qx "Azimuth: $1"
}
pst_reads "$standing" || fail "rotctl -m 3 never read $standing: $(grep Azimuth "$work/rotctl46.out" | sort -u | tr '\n' ' ')"
# One command, then rotctl -m 3 is kept open until the line carries TEXT: Hamlib 4.6.2 crashes
# when it closes before its reply thread has started, as right after a single command.
pst_sends() { # COMMAND TEXT
    local mark
    mark=$(size_of_received)
    (echo "$1"; wait_for sent_since "$mark" "$2" || true; echo q) |
        timeout 30 "$rotctl46" -m 3 -r 127.0.0.1:12000 >"$work/rotctl46.out" 2>&1 || true
    sent_since "$mark" "$2"
}
pst_sends "P 123 0" M123 || fail "rotctl -m 3 P 123 0 sent no M123: $(cat "$work/rotctl46.out")"
mark=$(size_of_received)
printf '<PST><STOP>1</STOP></PST>' >/dev/udp/127.0.0.1/12000
wait_for sent_since "$mark" S || fail "<STOP>1</STOP> sent no S: $(received_since "$mark")"
pst_sends K SM200 || fail "rotctl -m 3 K sent no park: $(cat "$work/rotctl46.out")"
ok "Hamlib 4.6's rotctl -m 3: p reads $standing, P 123 0: M123; <STOP>1</STOP>: S; K: S M200"
stop_console

# --- a kelvra.ini without COM_PORT: the error box with its number and text; the line untouched
mark=$(size_of_received)
start_console "$program" $'[Default]\r\nMini_Okno=0\r\n'
wait_for has_window '^KELVRA$' || { cat "$work/console.log" >&2; fail "no error box"; }
has_window "$caption" && fail "the console window opened despite the error"
grep -q 'error 8002: .*COM_PORT' "$work/console.log" || fail "no error 8002 naming COM_PORT: $(cat "$work/console.log")"
xdotool mousemove --window "$(window_of '^KELVRA$')" 20 20
xdotool key Return
status=0
wait "$console_pid" || status=$?
[[ $status -ne 0 ]] || fail "exit status 0 after the error box"
[[ $(size_of_received) -eq $mark ]] || fail "bytes reached the line: $(received_since "$mark")"
ok "missing COM_PORT: error box, exit status $status, nothing on the line; $(grep -m 1 'error 8002' "$work/console.log" | cut -c 1-100)..."

# --- from a folder with Polish letters, a kelvra.ini as Notepad saves it (UTF-8, CR LF) with no
# [Default] line: the report asks for that line above the keys and shows the first lines as they
# should read; its path and letters on stderr in UTF-8 alone (the description and the settings
# file's line alike); the box titled with the product's name
printf 'COM_PORT=3\r\nMem_1=Północ\r\n' >"$polish/kelvra.ini"
(cd "$polish" && exec "${utf8[@]}" "$wine" ./kelvra.exe) </dev/null >"$work/console.log" 2>&1 &
console_pid=$!
wait_for has_window '^KELVRA$' || { cat "$work/console.log" >&2; fail "no error box from $polish"; }
[[ $(xdotool getwindowname "$(window_of '^KELVRA$')") == KELVRA ]] ||
    fail "the error box is titled '$(xdotool getwindowname "$(window_of '^KELVRA$')")', not KELVRA"
grep -qF "kelvra: error 8002: $windows_polish\kelvra.ini has no line COM_PORT" "$work/console.log" &&
    grep -qF "kelvra: settings file: $windows_polish\kelvra.ini" "$work/console.log" &&
    iconv -f UTF-8 -t UTF-8 "$work/console.log" >/dev/null ||
    fail "the report does not name $windows_polish\kelvra.ini in UTF-8 alone: $(cat "$work/console.log")"
[[ $(tr -d '\r' <"$work/console.log" | grep -A 3 -F 'put [Default] on a line of its own above the keys' | tail -n 3) == \
    $'[Default]\nCOM_PORT=3\nMem_1=Północ' ]] || fail "the report shows no first lines with [Default]: $(cat "$work/console.log")"
xdotool mousemove --window "$(window_of '^KELVRA$')" 20 20
xdotool key Return
wait "$console_pid" || true
ok "from $windows_polish, no [Default] line: error 8002 shows the first lines with it, on stderr in UTF-8; the box titled KELVRA"

# --- the first start on a machine without the example's COM3: error 8012, its advice whole, the
# settings file named in full, and "Open in Notepad" opens it
notepad='^kelvra.ini - Notepad$'
open_in_notepad() { # on the error box: Notepad shows kelvra.ini and the box goes; then Notepad is closed
    xdotool mousemove --window "$(window_of '^KELVRA$')" 20 20
    xdotool key alt+o
    wait_for has_window "$notepad" || fail "Open in Notepad showed no Notepad with kelvra.ini"
    wait_for not_has_window '^KELVRA$' || fail "the error box stayed after Open in Notepad"
    xdotool mousemove --window "$(window_of "$notepad")" 40 40
    xdotool key alt+F4
    wait_for not_has_window "$notepad" || fail "Notepad did not close"
}
rm "$WINEPREFIX/dosdevices/com3"
start_console "$program" $'[Default]\r\nCOM_PORT=3\r\n'
wait_for has_window '^KELVRA$' || { cat "$work/console.log" >&2; fail "no error box for the missing COM3"; }
grep -qF 'error 8012: ' "$work/console.log" && grep -qF 'Device Manager shows under "Ports (COM & LPT)".' "$work/console.log" ||
    fail "no whole error 8012: $(cat "$work/console.log")"
grep -qF "kelvra: settings file: $windows_program\\kelvra.ini" "$work/console.log" ||
    fail "the report does not name $windows_program\\kelvra.ini: $(cat "$work/console.log")"
open_in_notepad
status=0
wait "$console_pid" || status=$?
[[ $status -ne 0 ]] || fail "exit status 0 after the error box"
ln -sfn "$line/com3" "$WINEPREFIX/dosdevices/com3"
ok "no COM3: error 8012 naming $windows_program\\kelvra.ini; Open in Notepad opens it"

# --- the installer, silent, per user; the installed console; the uninstaller
"$wine" "$setup" /S </dev/null >"$work/setup.log" 2>&1 || fail "the installer failed: $(cat "$work/setup.log")"
user_dir=$("$wine" cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')
installed=$("$wine" winepath -u "$user_dir\\Programs\\KELVRA" 2>/dev/null)
[[ -f $installed/kelvra.exe && -f $installed/Uninstall.exe ]] || fail "nothing installed in $installed"
menu=$("$wine" winepath -u "$("$wine" cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')\\Microsoft\\Windows\\Start Menu\\Programs\\KELVRA" 2>/dev/null)
[[ -f $menu/KELVRA.lnk ]] || fail "no Start-menu entry in $menu"
grep -q $'^COM_PORT=3\r$' "$installed/kelvra.ini" || fail "the installer made no kelvra.ini from its example"
ok "installed per user into $user_dir\\Programs\\KELVRA, with a Start-menu entry"
desktop=$("$wine" winepath -u "$("$wine" cmd /c 'echo %USERPROFILE%' 2>/dev/null | tr -d '\r')\\Desktop" 2>/dev/null)
[[ -d $desktop && ! -e $desktop/KELVRA.lnk ]] || fail "a silent install without /DESKTOP made a desktop shortcut in $desktop"
# Our icon in setup.exe and Uninstall.exe: every image of kelvra.ico, as it stands in the file.
python3 - "$here/../../console/dial/kelvra.ico" "$setup" "$installed/Uninstall.exe" <<'PY' ||
import struct, sys
ico = open(sys.argv[1], "rb").read()
images = [struct.unpack_from("<II", ico, 6 + 16 * i + 8) for i in range(struct.unpack_from("<H", ico, 4)[0])]
for exe in sys.argv[2:]:
    data = open(exe, "rb").read()
    sys.exit(not all(ico[offset:offset + size] in data for size, offset in images))
PY
    fail "setup.exe or Uninstall.exe lacks the images of kelvra.ico"
# What Windows' list of programs shows: the folder, and the size in KiB (within a tenth of what
# the folder holds); setup.exe's version information; the project's own licence beside Qt's.
uninstall_value() {
    "$wine" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\KELVRA' /v "$1" 2>/dev/null |
        tr -d '\r' | awk -v key="$1" '$1 == key { sub(/^ *[^ ]+ +[^ ]+ +/, ""); print }'
}
[[ $(uninstall_value InstallLocation) == "$user_dir\\Programs\\KELVRA" ]] ||
    fail "InstallLocation is '$(uninstall_value InstallLocation)', not $user_dir\\Programs\\KELVRA"
estimated=$(($(uninstall_value EstimatedSize)))
held=$(du -sk "$installed" | cut -f 1)
((estimated * 10 >= held * 9 && estimated * 10 <= held * 11)) || fail "EstimatedSize is $estimated KiB, the folder holds $held"
python3 - "$setup" <<'PY' || fail "setup.exe has no version information"
import sys
exe = open(sys.argv[1], "rb").read()
wide = lambda text: text.encode("utf-16-le")
sys.exit(not all(wide(t) in exe for t in ("ProductVersion", "FileVersion", "KELVRA rotator console", "Kwintor")))
PY
grep -q 'All rights reserved' "$installed/LICENSE.txt" && [[ -f $installed/Qt-NOTICE.txt && -f $installed/Qt-LGPL-3.txt ]] ||
    fail "the installer ships no LICENSE.txt of the project's own or no Qt notice"
grep -q 'Permission is hereby granted' "$installed/cty-LICENSE.txt" && [[ -s $installed/cty.dat ]] ||
    fail "the installer ships no country file cty.dat, or not its licence"
nsi=$packages/_CPack_Packages/win64/NSIS/project.nsi # present beside a fresh build
if [[ -f $nsi ]]; then
    grep -q 'MUI_PAGE_LICENSE ".*/LICENSE.txt"' "$nsi" || fail "the licence page does not show LICENSE.txt: $(grep MUI_PAGE_LICENSE "$nsi")"
    # Our pictures on the pages: the header's, the uninstaller's header and the welcome page's.
    for define in MUI_HEADERIMAGE_BITMAP MUI_HEADERIMAGE_UNBITMAP MUI_WELCOMEFINISHPAGE_BITMAP; do
        picture=$(sed -n "s/^!define $define \"\(.*\)\"\r*$/\1/p" "$nsi")
        [[ $picture == */pictures/*.bmp && -f $picture ]] || fail "no picture of ours as $define: $(grep "$define" "$nsi")"
    done
fi
ok "uninstall entry: InstallLocation, EstimatedSize $estimated KiB; setup.exe's version information and icon; LICENSE.txt on the licence page; no desktop shortcut unasked"
printf '%s' "$full" >"$installed/kelvra.ini"
(cd "$installed" && exec "$wine" ./kelvra.exe) </dev/null >"$work/console.log" 2>&1 &
console_pid=$!
wait_for has_window "$caption" || { cat "$work/console.log" >&2; fail "the installed console showed no window"; }
mark=$(size_of_received)
wait_for polls_since "$mark" 2 || fail "the installed console sends no polls"
ok "the installed console runs"

# --- a new install over the running console, which holds kelvra.exe and the DLLs open. Silent:
# exit code 2 and nothing changed (every file keeps its old time; none comes or goes).
find "$installed" -type f -exec touch -d 2001-01-01 {} +
listing() { (cd "$installed" && find . | sort); }
before=$(listing)
status=0
"$wine" "$setup" /S </dev/null >"$work/setup-over.log" 2>&1 || status=$?
[[ $status -eq 2 ]] || fail "the silent installer over a running console exited $status, not 2"
[[ $(listing) == "$before" && -z $(find "$installed" -type f -newermt 2002-01-01) ]] ||
    fail "the silent installer over a running console changed files: $(find "$installed" -newermt 2002-01-01)"
ok "silent install over a running console: exit code 2, nothing changed"

# Interactive: Enter through the pages; before copying anything the installer asks to close the
# console (Retry or Cancel). The console closed, Retry installs; the last page starts the console,
# which on a machine without COM3 shows its first-start report, and Open in Notepad opens the file.
"$wine" "$setup" </dev/null >"$work/setup-interactive.log" 2>&1 &
setup_pid=$!
setup_window() { window_of '^KELVRA Setup *$'; }
message_box() { # the installer's question, the small one of its windows
    local w
    for w in $(xdotool search --onlyvisible --name '^KELVRA Setup *$' 2>/dev/null); do
        [[ $(xwininfo -id "$w" | awk '/Height:/{print $2}') -lt 200 ]] && { echo "$w"; return 0; }
    done
    return 1
}
press_enter_on() { xdotool mousemove --window "$1" 20 20 && xdotool key Return; }
for _ in $(seq 30); do
    message_box >/dev/null && break
    wait_for has_window '^KELVRA Setup *$' || fail "no installer window"
    press_enter_on "$(setup_window)"
    sleep 1 # the next page
done
box=$(message_box) || fail "the installer did not ask to close the running console"
[[ -z $(find "$installed" -type f -newermt 2002-01-01) ]] || fail "files were replaced before the question"
stop_console
rm "$WINEPREFIX/dosdevices/com3"
press_enter_on "$box" # Retry
for _ in $(seq 30); do
    kill -0 "$setup_pid" 2>/dev/null || break
    sleep 1 # the files, then the last page, whose Return is Finish with "Run KELVRA" ticked
    window=$(setup_window) && press_enter_on "$window"
done
status=0
wait "$setup_pid" || status=$?
[[ $status -eq 0 ]] || fail "the interactive installer exited $status"
for file in kelvra.exe Qt6Core.dll; do
    [[ -n $(find "$installed/$file" -newermt 2002-01-01) ]] || fail "the interactive installer left the old $file"
done
ok "interactive install over a running console: asked to close it, then replaced kelvra.exe and Qt6Core.dll"
[[ ! -e $desktop/KELVRA.lnk ]] || fail "the interactive install made a desktop shortcut, which is off unless ticked"
wait_for has_window '^KELVRA$' || fail "the installer's last page started no console, or it showed no report"
grep -qF "kelvra: settings file: $user_dir\\Programs\\KELVRA\\kelvra.ini" "$work/setup-interactive.log" ||
    fail "the first start's report does not name the installed kelvra.ini: $(cat "$work/setup-interactive.log")"
open_in_notepad
ln -sfn "$line/com3" "$WINEPREFIX/dosdevices/com3"
ok "the first start after installing: error 8012 naming $user_dir\\Programs\\KELVRA\\kelvra.ini, opened in Notepad"

# --- uninstalling while the console runs: nothing removed. Silent and in place, as README.txt
# tells a script to run it (so that its exit code is the uninstaller's own): exit code 2.
# Interactive, in Polish under a Polish locale and in English otherwise: Retry or Cancel (Wine
# traces the box's text); Cancel removes nothing, Retry with the console closed removes all but
# kelvra.ini, and the desktop shortcut a silent /DESKTOP install made.
printf '%s' "$full" >"$installed/kelvra.ini"
start_installed() {
    (cd "$installed" && exec "$wine" ./kelvra.exe) </dev/null >"$work/console.log" 2>&1 &
    console_pid=$!
    wait_for has_window "$caption" || { cat "$work/console.log" >&2; fail "the installed console showed no window"; }
}
start_installed
find "$installed" -type f -exec touch -d 2001-01-01 {} +
before=$(listing)
unchanged() { [[ $(listing) == "$before" && -z $(find "$installed" -type f -newermt 2002-01-01) && -f $menu/KELVRA.lnk ]]; }
status=0
"$wine" "$installed/Uninstall.exe" /S "_?=$user_dir\\Programs\\KELVRA" </dev/null >"$work/uninstall-over.log" 2>&1 || status=$?
[[ $status -eq 2 ]] || fail "the silent uninstaller beside a running console exited $status, not 2"
unchanged || fail "the silent uninstaller beside a running console changed files: $(find "$installed" -newermt 2002-01-01)"
# Run plainly, /S returns at once (0) and works on from a copy of itself (~nsuN.tmp\Un.exe in
# the temporary folder); once this prefix's copy has ended, nothing is removed either.
copy_runs() {
    local pid
    for pid in $(pgrep -f 'nsu[^ ]*\\Un\.exe'); do
        tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
    done
    return 1
}
not_copy_runs() { ! copy_runs; }
"$wine" "$installed/Uninstall.exe" /S </dev/null >"$work/uninstall-plain.log" 2>&1 || fail "Uninstall.exe /S failed at once"
wait_for not_copy_runs || fail "the uninstaller's copy did not end"
unchanged || fail "Uninstall.exe /S beside a running console changed files: $(find "$installed" -newermt 2002-01-01)"
ok "silent uninstall beside a running console: in place exit code 2, plainly (from its copy) too nothing removed"

small_window() { # TITLE: the visible window of that title lower than 200 pixels (a message box)
    local w
    for w in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
        [[ $(xwininfo -id "$w" | awk '/Height:/{print $2}') -lt 200 ]] && { echo "$w"; return 0; }
    done
    return 1
}
asks() { grep -qF "MSGBOX_OnInit L\"$1" "$2"; } # TEXT LOG: the box with that text was shown
uninstall_asking() { # LOCALE TITLE QUESTION: the uninstaller's question, its confirmation page passed
    LC_ALL=$1 WINEDEBUG=-all,+msgbox "$wine" "$installed/Uninstall.exe" </dev/null >"$work/uninstall-$1.log" 2>&1 &
    wait_for has_window "^$2 *\$" || fail "no uninstaller window '$2'"
    press_enter_on "$(window_of "^$2 *\$")"
    wait_for asks "$3" "$work/uninstall-$1.log" || fail "the uninstaller ($1) did not ask '$3': $(cat "$work/uninstall-$1.log")"
    wait_for small_window "^$2 *\$" >/dev/null || fail "no question box of the uninstaller ($1)"
}
close_uninstaller() { # TITLE: Enter on its last page (Close) until it is gone
    for _ in $(seq 30); do
        window=$(window_of "^$1 *\$") || return 0
        press_enter_on "$window"
        sleep 1
    done
    fail "the uninstaller window '$1' stayed"
}
uninstall_asking pl_PL.UTF-8 'Deinstalator KELVRA' 'Konsola KELVRA jest uruchomiona. Zamknij jej okno i kliknij Pon'
xdotool mousemove --window "$(small_window '^Deinstalator KELVRA *$')" 20 20 && xdotool key Escape # Cancel
close_uninstaller 'Deinstalator KELVRA'
unchanged || fail "Cancel in the uninstaller changed files: $(find "$installed" -newermt 2002-01-01)"
uninstall_asking C.UTF-8 'KELVRA Uninstall' 'The KELVRA console is running. Close its window, then click Retry.'
stop_console
press_enter_on "$(small_window '^KELVRA Uninstall *$')" # Retry
close_uninstaller 'KELVRA Uninstall'
uninstalled_but_settings() { [[ $(cd "$installed" && find . -mindepth 1) == ./kelvra.ini && ! -e $menu ]]; }
wait_for uninstalled_but_settings || fail "Retry in the uninstaller left $(cd "$installed" && find . -mindepth 1 | tr '\n' ' ')"
ok "interactive uninstall beside a running console: asked in Polish and in English; Cancel removed nothing, Retry all but kelvra.ini"

"$wine" "$setup" /S /DESKTOP </dev/null >"$work/setup.log" 2>&1 || fail "the installer with /DESKTOP failed: $(cat "$work/setup.log")"
[[ -f $desktop/KELVRA.lnk ]] || fail "a silent install with /DESKTOP made no desktop shortcut in $desktop"
python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); sys.exit(not (b"kelvra.exe" in d or "kelvra.exe".encode("utf-16-le") in d))' \
    "$desktop/KELVRA.lnk" || fail "the desktop shortcut does not lead to kelvra.exe"
ok "silent install with /DESKTOP: a desktop shortcut to kelvra.exe"

# --- the uninstaller run in place, as README.txt tells for a script: its two command lines, each
# run by cmd from a batch file as a user's script would. The first returns when the uninstaller is
# done, so what it leaves is checked once, at its return: itself and kelvra.ini, and no Start-menu
# entry. The second deletes the uninstaller.
grep -E '^ +(start /wait|del) ' "$installed/README.txt" | sed 's/^ *//' >"$work/uninstall-lines"
[[ $(wc -l <"$work/uninstall-lines") -eq 2 ]] || fail "README.txt has no start /wait and del lines: $(cat "$work/uninstall-lines")"
run_line() { # N: README.txt's Nth line of the two, from a batch file
    sed -n "${1}p" "$work/uninstall-lines" >"$work/line$1.bat"
    "$wine" cmd /c "$("$wine" winepath -w "$work/line$1.bat" 2>/dev/null | tr -d '\r')" </dev/null >"$work/line$1.log" 2>&1
}
run_line 1 || fail "README.txt's waiting uninstall failed: $(cat "$work/line1.log")"
left=$(cd "$installed" && find . -mindepth 1 | sort | tr '\n' ' ')
[[ $left == "./Uninstall.exe ./kelvra.ini " && ! -e $menu ]] ||
    fail "at the waiting uninstaller's return: left $left; Start menu $(ls "$menu" 2>&1)"
run_line 2 || fail "README.txt's del failed: $(cat "$work/line2.log")"
[[ $(cd "$installed" && find . -mindepth 1) == ./kelvra.ini ]] || fail "README.txt's del left $(ls "$installed"): $(cat "$work/line2.log")"
[[ ! -e $desktop/KELVRA.lnk ]] || fail "the uninstaller left the desktop shortcut"
ok "README.txt's start /wait Uninstall.exe /S _?=...: done at its return, the desktop shortcut gone; del removes the uninstaller"
"$wine" "$setup" /S </dev/null >"$work/setup.log" 2>&1 || fail "the installer failed again: $(cat "$work/setup.log")"
"$wine" "$installed/Uninstall.exe" /S </dev/null >"$work/uninstall.log" 2>&1 || fail "the uninstaller failed"
# The uninstaller runs on from a copy of itself in the temporary folder and removes its files
# and the Start-menu entry in its own order: wait until all of it is gone, not the first of it.
only_settings_left() { [[ $(cd "$installed" && find . -mindepth 1) == ./kelvra.ini ]]; }
uninstalled() { only_settings_left && [[ ! -e $menu ]]; }
if ! wait_for uninstalled; then
    only_settings_left || fail "left after uninstalling: $(cd "$installed" && find . -mindepth 1 | tr '\n' ' ')"
    fail "the Start-menu entry is left"
fi
cmp -s "$installed/kelvra.ini" <(printf '%s' "$full") || fail "the uninstaller changed kelvra.ini"
ok "uninstalled: only the user's kelvra.ini is left"

# Users are not root: as root, the whole run once more as an ordinary user (nobody).
if [[ $(id -u) -eq 0 && -z ${KELVRA_E2E_ORDINARY:-} ]]; then
    again_as_nobody console_e2e.sh "$zip" "$setup" -- tools/simulator/kelvra-sim console/kelvra ||
        fail "the run as an ordinary user failed"
fi

echo "== Windows end-to-end tests took $((SECONDS - start)) s"
echo "All Windows end-to-end tests passed"
