#!/usr/bin/env bash
# How evenly the console polls: runs the real executable under a virtual X server of its own on
# a pseudo-terminal that answers every poll at once, stamps each poll byte as it arrives, and
# prints the spread of TICKS intervals (default 500) between them.
# Usage: bash tools/bench-poll.sh BUILD_DIR [TICKS]
#   (needs xvfb and python3; BUILD_DIR holds console/kelvra)
set -euo pipefail

build=${1:?usage: bash tools/bench-poll.sh BUILD_DIR [TICKS]}
ticks=${2:-500}
[[ $ticks =~ ^[1-9][0-9]*$ ]] || { echo "bench-poll.sh: TICKS must be a whole number above 0" >&2; exit 2; }
[ -x "$build/console/kelvra" ] || { echo "bench-poll.sh: $build/console/kelvra is missing: build first" >&2; exit 2; }

source "$(dirname "${BASH_SOURCE[0]}")/background.sh"

cp "$build/console/kelvra" "$work/kelvra"
printf '[Default]\r\nCOM_PORT=1\r\n' >"$work/kelvra.ini"
start_xvfb 1024x768x24 || { echo "bench-poll.sh: Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }

# The line: the master side stamps each poll and answers 0 at once; the console opens com1.
python3 - "$work" "$ticks" "$work/kelvra" <<'EOF'
import os, select, statistics, subprocess, sys, time, tty

work, ticks, kelvra = sys.argv[1], int(sys.argv[2]), sys.argv[3]
master, slave = os.openpty()
tty.setraw(slave)
os.symlink(os.ttyname(slave), os.path.join(work, "com1"))
os.close(slave)
console = subprocess.Popen([kelvra], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
stamps = []
try:
    while len(stamps) < ticks + 1:
        ready, _, _ = select.select([master], [], [], 5)
        if not ready:
            sys.exit("bench-poll.sh: no poll for 5 s")
        try:
            data = os.read(master, 4096)
        except OSError:
            time.sleep(0.01)  # the console has not opened the line yet
            continue
        now = time.monotonic()
        for byte in data:
            if byte == ord("C"):
                stamps.append(now)
                os.write(master, b"0\r\n")
finally:
    console.terminate()
    console.wait()
gaps = [(b - a) * 1000 for a, b in zip(stamps, stamps[1:])]
print(f"{len(gaps)} poll intervals: min {min(gaps):.2f} ms, max {max(gaps):.2f} ms, "
      f"mean {statistics.mean(gaps):.2f} ms, sd {statistics.pstdev(gaps):.2f} ms")
EOF
