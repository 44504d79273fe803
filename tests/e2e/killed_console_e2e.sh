#!/usr/bin/env bash
# A console ended by Ctrl+C, kill or kill -9 must not leave the port "in use by another program"
# (error 8005) for the next console of an ordinary user, for whom the line's exclusive mark holds:
#   - on SIGINT and SIGTERM the console ends as closing its window does, and clears the mark:
#     the line's other side, held open all along, can be opened again at once;
#   - the simulator, left running, gives the next console a line it can open, even after a
#     console that was killed outright;
#   - with socat holding the line's other end, the same without the simulator's help, and a
#     second console while the first runs is still refused with 8005.
# Root may open a marked line, so as root the test makes a user of its own and runs as that user.
# Usage: killed_console_e2e.sh KELVRA KELVRA_SIM
set -euo pipefail

kelvra=$(realpath "${1:?usage: killed_console_e2e.sh KELVRA KELVRA_SIM}")
sim=$(realpath "${2:?usage: killed_console_e2e.sh KELVRA KELVRA_SIM}")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "$(id -u)" -eq 0 ]; then
    user=kelvra-e2e-$$
    copy=$(mktemp -d)
    cleanup_user() {
        userdel "$user" 2>/dev/null || true
        rm -rf "$copy"
    }
    trap cleanup_user EXIT
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
    # What the user runs, where the user may read it.
    mkdir -p "$copy/tests/e2e" "$copy/tools"
    cp "$kelvra" "$sim" "$copy/"
    cp "${BASH_SOURCE[0]}" "$copy/tests/e2e/"
    cp "$here/../../tools/background.sh" "$copy/tools/"
    chmod -R a+rX "$copy"
    status=0
    setpriv --reuid="$user" --regid="$user" --init-groups env -i -C "$copy" PATH="$PATH" TMPDIR=/tmp \
        bash "$copy/tests/e2e/$(basename "${BASH_SOURCE[0]}")" "$copy/$(basename "$kelvra")" \
        "$copy/$(basename "$sim")" || status=$?
    exit "$status"
fi

source "$here/../../tools/background.sh"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
echo "as $(id -un) (uid $(id -u))"

# 1. The line held open on its other side, as a test rig or a terminal program would: after
#    SIGINT or SIGTERM the console has ended by its own exit and the line opens again.
python3 - "$kelvra" "$work" <<'EOF'
import os, select, signal, subprocess, sys, time, tty

kelvra, work = sys.argv[1], sys.argv[2]
for name, number in (("SIGINT", signal.SIGINT), ("SIGTERM", signal.SIGTERM)):
    folder = os.path.join(work, name)
    os.mkdir(folder)
    with open(os.path.join(folder, "kelvra.ini"), "wb") as ini:
        ini.write(b"[Default]\r\nCOM_PORT=1\r\n")
    master, slave = os.openpty()
    tty.setraw(slave)
    slave_name = os.ttyname(slave)
    os.symlink(slave_name, os.path.join(folder, "com1"))
    console = subprocess.Popen([kelvra, "--folder", folder], stderr=subprocess.PIPE)
    # The first poll: the console has the port open and marked exclusive.
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        if select.select([master], [], [], 0.1)[0] and b"C" in os.read(master, 64):
            break
    else:
        console.kill()
        sys.exit(f"FAIL: no poll from the console before {name}: {console.communicate()[1].decode()}")
    console.send_signal(number)
    try:
        _, error = console.communicate(timeout=20)
    except subprocess.TimeoutExpired:
        console.kill()
        sys.exit(f"FAIL: the console did not end on {name}")
    if console.returncode != 128 + number:
        sys.exit(f"FAIL: after {name} the exit status is {console.returncode}, not {128 + number} "
                 f"(negative: ended by the signal, not by its own exit): {error.decode()}")
    try:
        os.close(os.open(slave_name, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK))
    except OSError as e:
        sys.exit(f"FAIL: after {name} the line stays marked in use: {e}")
    print(f"ok: {name} ends the console with status {console.returncode}; the line opens again")
    os.close(slave)
    os.close(master)
EOF

# 2. The simulator goes on while consoles come and go, one of them killed outright.
program=$work/program
mkdir "$program"
printf '[Default]\r\nCOM_PORT=1\r\n' >"$program/kelvra.ini"
"$sim" --folder "$program" --port 1 >"$work/sim.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -L "$program/com1" ] && break; sleep 0.05; done
[ -L "$program/com1" ] || fail "the simulator made no com1 link"

count() { grep -c "$1" "$work/sim.log" || true; }
# Waits up to 20 s until the simulator has seen the console open the port N times; fails when
# the console ended first.
wait_opened() { # N PID LOG
    for _ in $(seq 400); do
        [ "$(count 'the console opened the port')" -ge "$1" ] && return 0
        kill -0 "$2" 2>/dev/null || fail "console $1 ended: $(cat "$3")"
        grep -q 'error' "$3" && fail "console $1: $(cat "$3")"
        sleep 0.05
    done
    fail "console $1 did not open the port: $(cat "$3")"
}
wait_closed() { # N
    for _ in $(seq 400); do
        [ "$(count 'the console closed the port')" -ge "$1" ] && return 0
        sleep 0.05
    done
    fail "the simulator did not see console $1 close the port: $(cat "$work/sim.log")"
}

n=0
for how in INT TERM KILL; do
    n=$((n + 1))
    "$kelvra" --folder "$program" >"$work/console$n.log" 2>&1 &
    pid=$!
    wait_opened "$n" "$pid" "$work/console$n.log"
    kill -"$how" "$pid"
    wait "$pid" || true
    wait_closed "$n"
    echo "ok: console $n opened the port, ended by SIG$how"
done
n=$((n + 1))
"$kelvra" --folder "$program" >"$work/console$n.log" 2>&1 &
pid=$!
pids+=("$pid")
wait_opened "$n" "$pid" "$work/console$n.log"
echo "ok: after a console killed outright the next one opens the port"

# 3. socat holds the pseudo-terminal's other end all along, as a network-to-serial bridge would:
#    a console killed outright leaves nothing behind (on a pseudo-terminal the console locks the
#    line with flock, which the kernel drops with the holder, and sets no exclusive mark, which
#    would outlive it), and a second console while the first runs is still refused with 8005.
command -v socat >/dev/null || fail "socat is needed (tools/kelvra-dev.sh installs it)"
python3 - "$kelvra" "$work" <<'EOF'
import os, select, subprocess, sys, time

kelvra, work = sys.argv[1], sys.argv[2]
folder = os.path.join(work, "socat")
os.mkdir(folder)
with open(os.path.join(folder, "kelvra.ini"), "wb") as ini:
    ini.write(b"[Default]\r\nCOM_PORT=1\r\n")
bridge = subprocess.Popen(["socat", f"pty,raw,echo=0,link={folder}/com1", f"pty,raw,echo=0,link={folder}/other"])
consoles = []

def fail(text):
    for process in consoles + [bridge]:
        process.kill()
    sys.exit(f"FAIL: {text}")

deadline = time.monotonic() + 10
while not all(os.path.exists(os.path.join(folder, n)) for n in ("com1", "other")):
    if time.monotonic() > deadline:
        fail("socat made no pseudo-terminal")
    time.sleep(0.05)
other = os.open(os.path.join(folder, "other"), os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)

def start():
    console = subprocess.Popen([kelvra, "--folder", folder], stderr=subprocess.PIPE)
    consoles.append(console)
    return console

# The console's line with "error" on standard error within the time, or "".
def error_line(console, seconds):
    end = time.monotonic() + seconds
    while True:
        if select.select([console.stderr], [], [], 0.1)[0]:
            line = console.stderr.readline().decode()
            if "error" in line or not line:
                return line
        if time.monotonic() > end:
            return ""

def polled(console, name):
    end = time.monotonic() + 20
    while time.monotonic() < end:
        if select.select([other], [], [], 0.1)[0]:
            try:
                if b"C" in os.read(other, 64):
                    return
            except BlockingIOError:
                pass
        refusal = error_line(console, 0)
        if console.poll() is not None or refusal:
            fail(f"{name} did not start: {refusal}")
    fail(f"no poll from {name}")

first = start()
polled(first, "the first console")
second = start()
refusal = error_line(second, 20)
second.kill()
if "error 8005" not in refusal:
    fail(f"a second console while the first runs was not refused with 8005: {refusal!r}")
print("ok: a second console while the first runs is refused: " + refusal.strip())
first.kill()
first.wait()
third = start()
polled(third, "the console after one killed outright")
print("ok: with socat holding the other end, the console after one killed outright opens the port")
third.terminate()
third.wait()
bridge.terminate()
bridge.wait()
EOF
echo "1 passed, 0 failed"
