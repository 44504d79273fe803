#!/usr/bin/env bash
# Ctrl+C, kill and a closed terminal end the console at once while start-up still reads a huge
# settings file, before any window: exit status 128 + n, and nothing sent on the line.
# The file is sparse, COM_PORT on its first lines and then a terabyte of holes, so that the first
# preset lookup reads on for far longer than the test waits; the signal goes once the console has
# the file open in that lookup.
# Usage: startup_signal_e2e.sh KELVRA
set -euo pipefail

kelvra=$(realpath "${1:?usage: startup_signal_e2e.sh KELVRA}")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../../tools/background.sh"
export QT_QPA_PLATFORM=offscreen

python3 - "$kelvra" "$work" <<'EOF'
import os, select, signal, subprocess, sys, time, tty

kelvra, work = sys.argv[1], sys.argv[2]
for name, number in (("SIGINT", signal.SIGINT), ("SIGTERM", signal.SIGTERM), ("SIGHUP", signal.SIGHUP)):
    folder = os.path.join(work, name)
    os.mkdir(folder)
    ini = os.path.join(folder, "kelvra.ini")
    with open(ini, "wb") as f:
        f.write(b"[Default]\r\nCOM_PORT=1\r\n")
        f.truncate(1 << 40)
    master, slave = os.openpty()
    tty.setraw(slave)
    os.symlink(os.ttyname(slave), os.path.join(folder, "com1"))
    console = subprocess.Popen([kelvra, "--folder", folder], stderr=subprocess.PIPE)

    def read_offset():
        """How far the console has read kelvra.ini, or None while it has it not open. One look
        at each descriptor: start-up opens and closes others meanwhile, on other threads too."""
        offset = None
        try:
            fds = os.listdir(f"/proc/{console.pid}/fd")
        except OSError:
            return None
        for fd in fds:
            try:
                if os.readlink(f"/proc/{console.pid}/fd/{fd}") != ini:
                    continue
                with open(f"/proc/{console.pid}/fdinfo/{fd}") as info:
                    pos = int(info.readline().split()[1])
            except (OSError, ValueError, IndexError):
                continue
            offset = max(offset or 0, pos)
        return offset

    def failed(why):
        if console.poll() is None:
            console.kill()
        _, error = console.communicate()
        status = console.returncode
        ended = f"signal {-status}" if status < 0 else f"status {status}"
        tail = "\n".join(error.decode(errors="replace").splitlines()[-5:])
        sys.exit(f"FAIL: {name}: {why} (ended by {ended}); the end of its stderr:\n{tail}")

    # Start-up opens the file briefly before the long lookup that reads the holes; only a read
    # position past the first MiB shows the console inside that lookup.
    deadline = time.monotonic() + 60
    while console.poll() is None and time.monotonic() < deadline:
        offset = read_offset()
        if offset is not None and offset > 1 << 20:
            break
        time.sleep(0.02)
    else:
        failed("the console ended before it read far into its settings" if console.poll() is not None
               else "the console did not read past the first MiB of its settings within 60 s")
    console.send_signal(number)
    try:
        _, error = console.communicate(timeout=20)
    except subprocess.TimeoutExpired:
        console.kill()
        console.wait()
        sys.exit(f"FAIL: {name} during start-up did not end the console")
    if console.returncode != 128 + number:
        sys.exit(f"FAIL: after {name} the exit status is {console.returncode}, not {128 + number}: "
                 f"{error.decode()}")
    if select.select([master], [], [], 0)[0]:
        sys.exit(f"FAIL: after {name} the line got {os.read(master, 64)!r}")
    print(f"ok: {name} during start-up ends the console with status {console.returncode}, nothing sent")
    os.close(slave)
    os.close(master)
    os.remove(ini)
EOF
echo "1 passed, 0 failed"
