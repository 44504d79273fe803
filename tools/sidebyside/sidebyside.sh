#!/usr/bin/env bash
# Usage: tools/sidebyside/sidebyside.sh [--build DIR] [--runs N] [--seconds S] [--console FILE] [--yardsticks]
#                                      [--wine WINDOWS_BUILD]
#
# Side-by-side benchmark: the console against a bare Qt window (one label), both under one Xvfb,
# run after run, interleaved. For each program and run it takes
#   - exec -> window mapped (kelvra-mapwatch sees the MapNotify),
#   - private memory 3 s after exec (Private_Clean + Private_Dirty of /proc/PID/smaps_rollup;
#     one more bare window stays open all along, so that the Qt libraries' pages count as shared
#     in every run, whatever else runs on the machine),
# and for the console also the CPU per 200 ms tick (all threads, from /proc/PID/task/*/schedstat)
# while the simulated controller stands still and while it turns 1 degree a tick (5 deg/s, the
# target sent through the console's network port). Prints the medians and the three ratios.
# With --yardsticks it also times the bare window with one text entry (a QLineEdit lays out its
# text when it is made, so the font database is loaded before the window maps) and takes the CPU
# a bare label costs when it shows a new number every tick: what Qt itself needs for the two.
#   --build DIR     build folder (default build/); the script builds the programs it needs there
#   --runs N        runs of each program (default 20); --runs 2 is the short smoke run
#   --seconds S     length of each CPU window (default 4)
#   --console FILE  another console executable to measure (default DIR/console/kelvra)
#   --yardsticks    also measure the bare window with a text entry and with a counting label
#   --wine DIR      measure kelvra.exe from DIR/packages/kelvra-1.0-win64.zip against the bare
#                   window built the same way for Windows (DIR/app/tools/sidebyside), both under
#                   Wine in a private prefix, the simulator's line mapped as COM1 (DIR: the folder
#                   tools/windows/build.sh builds in, build-win64; the watcher and the simulator
#                   still come from the Linux build)
# Needs: Xvfb (package xvfb), and to build: libxcb1-dev, pkg-config.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$root/build
runs=20
seconds=4
console=
yardsticks=
wine_build=
while [ $# -gt 0 ]; do
    case $1 in
    --build) build=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --console) console=$2; shift 2 ;;
    --yardsticks) yardsticks=1; shift ;;
    --wine) wine_build=$(cd "$2" && pwd); shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done

cmake --build "$build" --target kelvra kelvra-sim kelvra-bare-window kelvra-mapwatch >/dev/null

work_template=/tmp/sidebyside.XXXXXX
source "$root/tools/background.sh"
trap 'exit 130' INT TERM

netport=$((40000 + $$ % 20000))
mapwatch=$build/tools/sidebyside/kelvra-mapwatch
bare=$build/tools/sidebyside/kelvra-bare-window
program=$work
if [ -z "$wine_build" ]; then
    cp "${console:-$build/console/kelvra}" "$work/kelvra"
fi
{ tr -d '\r' <"$root/tools/demo/kelvra.ini"; echo "Net_Port=$netport"; } | sed 's/$/\r/' >"$work/kelvra.ini"

start_xvfb 1280x1024x24 || { echo "sidebyside.sh: Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
if [ -n "$wine_build" ]; then
    # Both programs in the unpacked zip's folder, beside the same DLLs; each started by a small
    # script that execs Wine, so that the watcher's child is the Windows program's process.
    source "$root/tests/windows/wine_prefix.sh"
    find_wine || { echo "sidebyside.sh: no Wine (Debian package wine64)" >&2; exit 1; }
    trap 'stop_wine; cleanup' EXIT
    unzip -q "$wine_build/packages/kelvra-1.0-win64.zip" -d "$work/zip"
    program=$work/zip/kelvra-1.0-win64
    cp "$wine_build/app/tools/sidebyside/kelvra-bare-window.exe" "$work/kelvra.ini" "$program/"
    export XDG_DATA_HOME=$work/xdg-data XDG_CONFIG_HOME=$work/xdg-config
    make_prefix "$work/prefix" "$work" || exit 1
    printf '#!/usr/bin/env bash\ncd "%s" && exec "%s" ./kelvra.exe "$@"\n' "$program" "$wine" >"$work/kelvra"
    printf '#!/usr/bin/env bash\ncd "%s" && exec "%s" ./kelvra-bare-window.exe "$@"\n' "$program" "$wine" >"$work/bare"
    chmod +x "$work/kelvra" "$work/bare"
    bare=$work/bare
fi
"$bare" >/dev/null 2>&1 &
pids+=($!)

now_ns() { date +%s%N; }
# CPU time of all threads of process $1, in nanoseconds (printed whole: awk's print would write
# a sum past 2^31 in exponent notation).
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f\n", s }'; }
private_kb() { awk '/^Private_(Clean|Dirty):/ { s += $2 } END { print s }' /proc/"$1"/smaps_rollup; }
sleep_until() { local left=$(( $1 - $(now_ns) )); [ $left -gt 0 ] && sleep "$(awk -v n=$left 'BEGIN { printf "%.3f", n / 1e9 }')"; return 0; }
# Microseconds of CPU per tick of process $1 over the next $seconds seconds.
cpu_per_tick() {
    local t0 c0 t1 c1
    t0=$(now_ns); c0=$(cpu_ns "$1")
    sleep "$seconds"
    t1=$(now_ns); c1=$(cpu_ns "$1")
    awk -v c=$((c1 - c0)) -v t=$((t1 - t0)) 'BEGIN { printf "%.1f", (c / 1000) / (t / 1e9 * 5) }'
}

# Starts "$@" under the watcher; sets $pid and $mapped_us, and $launched (ns).
launch() {
    launched=$(now_ns)
    "$mapwatch" "$@" >"$work/watch" 2>"$work/watch.err" &
    watcher=$!
    pids+=("$watcher")
    for _ in $(seq 400); do [ -s "$work/watch" ] && break; sleep 0.025; done
    read -r pid mapped_us <"$work/watch" || { cat "$work/watch.err" >&2; exit 1; }
    : >"$work/watch"
}
finish() {
    kill "$pid" 2>/dev/null || true
    wait "$watcher" 2>/dev/null || true
}

declare -a bare_map bare_mem con_map con_mem idle turn entry_map bare_idle bare_count
for run in $(seq "$runs"); do
    launch "$bare"
    sleep_until $((launched + 3000000000))
    bare_map+=("$mapped_us"); bare_mem+=("$(private_kb "$pid")")
    [ -n "$yardsticks" ] && bare_idle+=("$(cpu_per_tick "$pid")")
    finish
    if [ -n "$yardsticks" ]; then
        launch "$bare" --entry
        entry_map+=("$mapped_us")
        finish
        launch "$bare" --count
        sleep 1
        bare_count+=("$(cpu_per_tick "$pid")")
        finish
    fi

    rm -f "$work/com1"
    "$build/tools/simulator/kelvra-sim" --folder "$work" --port 1 --speed 5 --start 0 --quiet >/dev/null &
    sim=$!
    pids+=("$sim")
    for _ in $(seq 200); do [ -L "$work/com1" ] && break; sleep 0.025; done
    [ -z "$wine_build" ] || ln -sfn "$work/com1" "$WINEPREFIX/dosdevices/com1" # the simulator's own link
    launch "$work/kelvra"
    sleep_until $((launched + 3000000000))
    con_map+=("$mapped_us"); con_mem+=("$(private_kb "$pid")")
    idle+=("$(cpu_per_tick "$pid")")
    exec 4<>"/dev/tcp/127.0.0.1/$netport"
    printf 'P 355 0\n' >&4
    read -r -t 2 _ <&4 || true
    exec 4>&-
    sleep 1
    turn+=("$(cpu_per_tick "$pid")")
    finish
    kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
    printf 'run %2d: mapped %6d / %6d us  private %6d / %6d kB  tick idle %6.1f turning %6.1f us\n' "$run" \
        "${con_map[-1]}" "${bare_map[-1]}" "${con_mem[-1]}" "${bare_mem[-1]}" "${idle[-1]}" "${turn[-1]}"
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
m_bare_map=$(median "${bare_map[@]}"); m_con_map=$(median "${con_map[@]}")
m_bare_mem=$(median "${bare_mem[@]}"); m_con_mem=$(median "${con_mem[@]}")
m_idle=$(median "${idle[@]}"); m_turn=$(median "${turn[@]}")
echo "medians of $runs runs, console / bare window${wine_build:+, both under Wine}:"
awk -v a="$m_con_map" -v b="$m_bare_map" 'BEGIN { printf "  exec -> mapped   %8.1f / %8.1f ms    ratio %.2f\n", a / 1000, b / 1000, a / b }'
awk -v a="$m_con_mem" -v b="$m_bare_mem" 'BEGIN { printf "  private memory   %8d / %8d kB    ratio %.2f\n", a, b, a / b }'
awk -v a="$m_turn" -v b="$m_idle" 'BEGIN { printf "  tick turning / idle %6.1f / %6.1f us   ratio %.2f\n", a, b, a / b }'
if [ -n "$yardsticks" ]; then
    m_entry=$(median "${entry_map[@]}"); m_bare_idle=$(median "${bare_idle[@]}"); m_count=$(median "${bare_count[@]}")
    echo "yardsticks (bare window):"
    awk -v a="$m_entry" -v b="$m_bare_map" 'BEGIN { printf "  with a text entry: exec -> mapped %8.1f ms, ratio %.2f to the bare window\n", a / 1000, a / b }'
    awk -v a="$m_count" -v b="$m_bare_idle" -v t="$m_turn" -v i="$m_idle" 'BEGIN { printf "  a new number in its label: %.1f us a tick over its idle %.1f us; the console turning adds %.1f us\n", a - b, b, t - i }'
fi
