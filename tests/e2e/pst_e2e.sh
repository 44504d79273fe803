#!/usr/bin/env bash
# Hamlib 4.6's own PstRotator client (rotctl -m 3) against the real console on the controller
# simulator, on an X server of its own: the azimuth read back, a turn, a stop, a park, each
# checked on the simulator's line; then Debian's rotctl (Hamlib 4.5, model 2) parks through the
# rotctld server. Hamlib 4.6 takes its replies on UDP port 12001 whatever port it sends to, so
# the console listens on 12000 (ctest runs no other test on these ports meanwhile).
# Needs: xvfb, python3, libhamlib-utils, and Hamlib 4.6's rotctl (bash tools/build-hamlib46.sh).
# Usage: pst_e2e.sh KELVRA KELVRA_SIM ROTCTL_4_6
set -euo pipefail

kelvra=$1
sim=$2
rotctl46=$3
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/background.sh"
fail() {
    echo "FAIL: $*" >&2
    for f in "$work"/console.log "$work"/rotctl.out "$work"/rotctl.err; do
        [ -s "$f" ] && { echo "--- $f" >&2; tail -n 20 "$f" >&2; }
    done
    exit 1
}

[ -x "$rotctl46" ] || fail "no Hamlib 4.6 rotctl at $rotctl46: build it with bash tools/build-hamlib46.sh"
"$rotctl46" --version | grep -q 'Hamlib 4\.6' || fail "$rotctl46 is not Hamlib 4.6's"
command -v rotctl >/dev/null || fail "Debian's rotctl is missing (package libhamlib-utils)"
# Both ports must be free: 12000 for the console, 12001 for Hamlib's replies.
python3 - <<'EOF' || fail "UDP port 12000 or 12001 on 127.0.0.1 is taken by another program"
import socket
for port in (12000, 12001):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", port))
    s.close()
EOF

start_xvfb 1024x768x24 || fail "Xvfb did not start: $(cat "$work/xvfb.log")"

program=$work/program
mkdir "$program"
cp "$kelvra" "$program/kelvra"
line=$work/line # every byte the console sends to the controller
: >"$line"
"$sim" --folder "$program" --port 1 --quiet --start 42 --speed 30 --record "$line" >"$work/sim.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -L "$program/com1" ] && break; sleep 0.05; done
[ -L "$program/com1" ] || fail "the simulator made no com1 link"

net_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf '[Default]\r\nCOM_PORT=1\r\nPst_Port=12000\r\nNet_Port=%s\r\nPark_Azimuth=200\r\n' "$net_port" \
    >"$program/kelvra.ini"
"$program/kelvra" >"$work/console.log" 2>&1 &
pids+=($!)
# The servers open together at the end of start-up: once rotctld's port takes a connection, the
# PST socket is bound too.
for _ in $(seq 150); do (exec 3<>"/dev/tcp/127.0.0.1/$net_port") 2>/dev/null && break; sleep 0.1; done
(exec 3<>"/dev/tcp/127.0.0.1/$net_port") 2>/dev/null || fail "the console does not listen"

# rotctl reads its commands from a pipe, as typed, and answers into a file.
mkfifo "$work/commands"
"$rotctl46" -m 3 -r 127.0.0.1:12000 <"$work/commands" >>"$work/rotctl.out" 2>"$work/rotctl.err" &
pids+=($!)
exec 7>"$work/commands"

# rotctl's answers, a line each, without the prompt that rotctl without readline writes before
# each of them.
answers() { sed 's/^\(Rotator command: \)*//' "$work/rotctl.out"; }
# How often the line has carried the text so far.
times_on_line() { { grep -oF -- "$1" "$line" || true; } | wc -l; }
# Waits up to 10 s for the line to carry the text.
line_carries() {
    for _ in $(seq 100); do grep -qF -- "$1" "$line" && return 0; sleep 0.1; done
    return 1
}
# Asks rotctl for the position every 0.2 s, up to 10 s, until it reads the azimuth. Hamlib's p
# sends AZ? and returns what the replies have told it so far.
reads() {
    for _ in $(seq 50); do
        echo p >&7
        sleep 0.2
        answers | grep -qx "Azimuth: $1" && return 0
    done
    return 1
}

# Only the console's reply can tell Hamlib the simulator's 42.
reads 42.00 || fail "rotctl -m 3 never read the azimuth 42"
echo "ok: rotctl -m 3: p reads the console's azimuth, 42"

: >"$work/rotctl.out"
echo "P 123 0" >&7
line_carries M123 || fail "P 123 0 put no M123 on the line: $(cat "$line")"
reads 123.00 || fail "rotctl -m 3 never read 123 after the turn"
# On the way the readings came from the turning antenna, not from Hamlib's own record of its
# request (which says 123 at once).
answers | grep -E '^Azimuth: ' | awk '{ if ($2 > 42 && $2 < 123) n++ } END { exit n ? 0 : 1 }' ||
    fail "no reading between 42 and 123 while the antenna turned: $(grep Azimuth "$work/rotctl.out" | tr '\n' ' ')"
echo "ok: rotctl -m 3: P 123 0 turns the antenna (M123 on the line), p follows it to 123"

# Hamlib 4.6's model 3 has no stop of its own (its S answers "Feature not available" and sends
# nothing); the stop goes as PstRotator's other clients send it, in the middle of a turn.
before=$(times_on_line S)
echo "P 300 0" >&7
line_carries M300 || fail "P 300 0 put no M300 on the line"
echo S >&7
printf '<PST><STOP>1</STOP></PST>' >/dev/udp/127.0.0.1/12000
for _ in $(seq 100); do [ "$(times_on_line S)" -gt "$before" ] && break; sleep 0.1; done
[ "$(times_on_line S)" -gt "$before" ] || fail "<STOP>1</STOP> put no S on the line"
grep -q 'Feature not available' "$work/rotctl.out" "$work/rotctl.err" ||
    fail "rotctl -m 3's S did not say its backend cannot stop"
echo "ok: <PST><STOP>1</STOP></PST> stops the turn (S on the line)"

echo K >&7
line_carries SM200 || fail "K put no stop and move to 200 on the line: $(tail -c 200 "$line")"
echo "ok: rotctl -m 3: K parks (S, then M200, on the line)"
echo q >&7
exec 7>&-

# Debian's Hamlib 4.5 through the rotctld server.
parks=$(times_on_line SM200)
out=$(timeout 20 rotctl -m 2 -r "127.0.0.1:$net_port" K 2>&1) || fail "rotctl -m 2 K failed: $out"
for _ in $(seq 100); do [ "$(times_on_line SM200)" -gt "$parks" ] && break; sleep 0.1; done
[ "$(times_on_line SM200)" -gt "$parks" ] || fail "rotctl -m 2 K put no park on the line"
echo "ok: rotctl -m 2 (Hamlib 4.5): K parks through the rotctld server"
