#!/ usr / bin / env bash
#The console's CPU use while it polls an idle simulated controller: runs the real executable
#under a virtual X server for SECONDS(default 60) and reads its CPU time from / proc.
#Usage : tools / bench - idle.sh BUILD_DIR[SECONDS]
set -euo pipefail

build=${1:?build directory}
seconds=${2:-60}
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null; rm -rf "$work"' EXIT

cp "$build/console/kelvra" "$work/kelvra"
root=$(cd "$(dirname "${
    BASH_SOURCE[0]}")/.." && pwd)
cp "$root/tools/demo/kelvra.ini" "$work/kelvra.ini"
"$build/tools/simulator/kelvra-sim" --folder "$work" --port 1 --quiet &
pids+=($!)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 200);
do
    [-s "$work/display"] && [-L "$work/com1"] && break;
sleep 0.05;
done DISPLAY = ":$(head -n 1 " $work / display ")"
                                               "$work/kelvra" & console = $ !pids +=
    ("$console")sleep 2 #start - up and first paint are not part of the idle figure

                                        ticks()
{
    awk '{print $14 + $15}' "/proc/$1/stat";
}
hz = $(getconf CLK_TCK) before = $(ticks "$console") sleep "$seconds" after =
    $(ticks "$console") awk - v a =
        "$after" - v b =
            "$before" - v hz =
                "$hz" - v s =
                    "$seconds" 'BEGIN { cpu = (a - b) / hz; printf "console CPU while polling an idle controller: %.2f s in %d s = %.2f%% of one core\n", cpu, s, 100 * cpu / s }'
