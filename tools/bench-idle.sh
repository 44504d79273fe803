#!/usr/bin/env bash
# The console's CPU use while it polls an idle simulated controller: runs the real executable
# under a virtual X server of its own for SECONDS (default 60) and reads its CPU time from /proc.
# Usage: bash tools/bench-idle.sh BUILD_DIR [SECONDS]
#   (needs xvfb; BUILD_DIR holds console/kelvra and tools/simulator/kelvra-sim)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:?usage: bash tools/bench-idle.sh BUILD_DIR [SECONDS]}
seconds=${2:-60}
[[ $seconds =~ ^[1-9][0-9]*$ ]] || { echo "bench-idle.sh: SECONDS must be a whole number above 0" >&2; exit 2; }
for f in "$build/console/kelvra" "$build/tools/simulator/kelvra-sim"; do
    [ -x "$f" ] || { echo "bench-idle.sh: $f is missing: build first" >&2; exit 2; }
done

source "$(dirname "${BASH_SOURCE[0]}")/background.sh"

cp "$build/console/kelvra" "$work/kelvra"
cp "$root/tools/demo/kelvra.ini" "$work/kelvra.ini"
"$build/tools/simulator/kelvra-sim" --folder "$work" --port 1 --quiet &
pids+=($!)
start_xvfb 1024x768x24 || { echo "bench-idle.sh: Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
for _ in $(seq 200); do [ -L "$work/com1" ] && break; sleep 0.05; done
[ -L "$work/com1" ] || { echo "bench-idle.sh: the simulator made no com1 link" >&2; exit 1; }

"$work/kelvra" &
console=$!
pids+=("$console")
sleep 2 # start-up and the first paint are not part of the idle figure
kill -0 "$console" 2>/dev/null || { echo "bench-idle.sh: the console ended at start-up" >&2; exit 1; }

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; } # user + system time, in clock ticks
hz=$(getconf CLK_TCK)
before=$(ticks "$console")
sleep "$seconds"
after=$(ticks "$console")
awk -v a="$after" -v b="$before" -v hz="$hz" -v s="$seconds" 'BEGIN {
    cpu = (a - b) / hz
    printf "console CPU while polling an idle controller: %.2f s in %d s = %.2f%% of one core\n", cpu, s, 100 * cpu / s
}'
