#!/usr/bin/env bash
# How long the real console takes from its start to its first poll on the line, with a large
# kelvra.ini whose keys below COM_PORT are all missing, so that every lookup reads the whole file:
# 1 MB of short lines, one 10 MB line, 100 MB of short lines. The line is a pseudo-terminal; the
# window is drawn offscreen.
# Usage: bash tools/bench-startup.sh BUILD_DIR [SIZES]
#   SIZES: the cases to run, any of 1M 10M-line 100M (default: all three)
set -euo pipefail

build=${1:?usage: bash tools/bench-startup.sh BUILD_DIR [SIZES]}
shift
cases=("$@")
((${#cases[@]})) || cases=(1M 10M-line 100M)
[ -x "$build/console/kelvra" ] || { echo "bench-startup.sh: $build/console/kelvra is missing: build first" >&2; exit 2; }

source "$(dirname "${BASH_SOURCE[0]}")/background.sh"
export QT_QPA_PLATFORM=offscreen

python3 - "$build/console/kelvra" "$work" "${cases[@]}" <<'EOF'
import os, select, subprocess, sys, time, tty

kelvra, work, cases = sys.argv[1], sys.argv[2], sys.argv[3:]
head = b"[Default]\r\nCOM_PORT=1\r\n"
filler = b"; a comment line the lookups read past, as long as a preset line\r\n"

def content(case):
    if case == "1M":
        return head + filler * (1_000_000 // len(filler))
    if case == "10M-line":
        return head + b"x" * 10_000_000
    if case == "100M":
        return head + filler * (100_000_000 // len(filler))
    sys.exit(f"bench-startup.sh: unknown case {case}")

for case in cases:
    folder = os.path.join(work, case)
    os.mkdir(folder)
    data = content(case)
    with open(os.path.join(folder, "kelvra.ini"), "wb") as ini:
        ini.write(data)
    master, slave = os.openpty()
    tty.setraw(slave)
    os.symlink(os.ttyname(slave), os.path.join(folder, "com1"))
    start = time.monotonic()
    console = subprocess.Popen([kelvra, "--folder", folder], stderr=subprocess.DEVNULL)
    polled = None
    while polled is None and console.poll() is None and time.monotonic() - start < 600:
        if select.select([master], [], [], 0.05)[0] and b"C" in os.read(master, 64):
            polled = time.monotonic() - start
    console.terminate()
    console.wait()
    os.close(master)
    os.close(slave)
    if polled is None:
        sys.exit(f"bench-startup.sh: {case}: no poll from the console")
    print(f"{case:>9}: {len(data) / 1e6:6.1f} MB, first poll after {polled:7.3f} s "
          f"({polled / (len(data) / 1e6):.3f} s per MB)")
EOF
