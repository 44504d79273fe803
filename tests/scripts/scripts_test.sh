#!/usr/bin/env bash
# Runs every shell script of the repository at least once, so that the commands the README gives
# cannot rot: each script must start with a bash line, say how to run it and pass bash -n; the
# cheap ones also run for real, briefly (the demo without a display, ended by Ctrl+C and by a
# plain kill; the idle CPU figure over 2 seconds; five poll intervals; the screenshot; the set-up script's refusals).
# Usage: bash tests/scripts/scripts_test.sh SOURCE_DIR BUILD_DIR
#   (ctest runs it as scripts_run_briefly; needs xvfb, xdotool, x11-utils and imagemagick)
set -euo pipefail

root=$(cd "${1:?usage: scripts_test.sh SOURCE_DIR BUILD_DIR}" && pwd)
build=$(cd "${2:?usage: scripts_test.sh SOURCE_DIR BUILD_DIR}" && pwd)
work=$(mktemp -d)
chmod 755 "$work"
cleanup() {
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
passed=0
failed=0
ok() {
    echo "ok: $*"
    passed=$((passed + 1))
}
bad() {
    echo "FAIL: $*" >&2
    failed=$((failed + 1))
}

# --- every script: a bash line, a usage line in its header, valid syntax
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
    mapfile -t scripts < <(git -C "$root" ls-files '*.sh' .ci/run)
else
    mapfile -t scripts < <(cd "$root" && find . -path ./build\* -prune -o \( -name '*.sh' -o -path ./.ci/run \) -type f -print | sed 's|^\./||')
fi
[ ${#scripts[@]} -ge 5 ] || bad "found only ${#scripts[@]} scripts in $root"
for s in "${scripts[@]}"; do
    f=$root/$s
    if [ "$(head -n 1 "$f")" != '#!/usr/bin/env bash' ]; then
        bad "$s: first line is '$(head -n 1 "$f")', not #!/usr/bin/env bash"
    elif ! head -n 12 "$f" | grep -E '^#' | grep -qF -e 'Usage:' -e "bash $s"; then
        bad "$s: its header says nowhere how to run it (a '# Usage:' line or 'bash $s ...')"
    elif ! err=$(bash -n "$f" 2>&1); then
        bad "$s: $err"
    else
        ok "$s: header and syntax"
    fi
done

# --- tools/kelvra-dev.sh: its usage, and a clear refusal where it cannot install
status=0
out=$(bash "$root/tools/kelvra-dev.sh" 2>&1) || status=$?
if [ "$status" -eq 2 ] && grep -q 'usage: bash tools/kelvra-dev.sh run|test|bench' <<<"$out"; then
    ok "kelvra-dev.sh without a command prints its usage"
else
    bad "kelvra-dev.sh without a command: status $status, output: $out"
fi

# An ordinary user on a machine without sudo, with a package missing: a PATH of the few tools the
# script needs before it installs, and a dpkg-query that knows of no package.
bin=$work/bin
mkdir "$bin"
for tool in bash dirname nproc grep id sed; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
printf '#!/bin/sh\nexit 1\n' >"$bin/dpkg-query"
mkdir "$work/tools"
cp "$root/tools/kelvra-dev.sh" "$work/tools/"
chmod -R a+rX "$work"
as_user=()
[ "$(id -u)" -ne 0 ] || as_user=("$(command -v setpriv)" --reuid=65534 --regid=65534 --clear-groups)
status=0
out=$("${as_user[@]}" env -i -C "$work" PATH="$bin" "$bin/bash" "$work/tools/kelvra-dev.sh" run 2>&1) || status=$?
if [ "$status" -ne 0 ] && grep -q 'installing needs root, and sudo is not installed' <<<"$out" &&
    ! grep -q 'command not found' <<<"$out"; then
    ok "kelvra-dev.sh as an ordinary user without sudo says it needs root"
else
    bad "kelvra-dev.sh as an ordinary user without sudo: status $status, output: $out"
fi

# --- tools/demo.sh without a display: starts a virtual one, and ending the script ends the
# console, the simulator and the virtual X server. Usage: demo_case NAME SIGNAL TARGET STATUS
# where TARGET is "group" (Ctrl+C in the terminal reaches every process of the group) or
# "script" (a plain kill of the script alone, as timeout does).
demo_case() {
    local name=$1 signal=$2 target=$3 expected=$4
    local program=$work/demo-$name log=$work/demo-$name.log
    # Job control gives the script a process group of its own and leaves Ctrl+C to it, as a
    # terminal does (without it a background job ignores SIGINT).
    set -m
    env -u DISPLAY -u WAYLAND_DISPLAY bash "$root/tools/demo.sh" "$build" "$program" >"$log" 2>&1 &
    local pid=$!
    set +m
    local display="" window=""
    for _ in $(seq 150); do
        display=$(grep -o 'DISPLAY=:[0-9]*' "$log" | head -n 1 | cut -d= -f2) || true
        [ -n "$display" ] && window=$(DISPLAY=$display xdotool search --onlyvisible --name 'Sterownik rotora' 2>/dev/null | head -n 1) || true
        [ -n "$window" ] && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$window" ]; then
        kill -TERM -- "-$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        bad "demo.sh ($name): no console window on a virtual display: $(cat "$log")"
        return
    fi
    grep -q "import -window root" "$log" && command -v import >/dev/null ||
        bad "demo.sh ($name): does not say how to take a look with a tool that is installed"
    local started
    started=$(pgrep -g "$pid" | grep -vx "$pid" | tr '\n' ' ')
    if [ "$target" = group ]; then kill "-$signal" -- "-$pid"; else kill "-$signal" "$pid"; fi
    local status=0
    wait "$pid" || status=$?
    local left="" p
    for _ in $(seq 50); do # what the script ended may take a moment to go
        left=""
        for p in $started; do kill -0 "$p" 2>/dev/null && left+="$p,"; done
        [ -z "$left" ] && [ ! -e "/tmp/.X${display#:}-lock" ] && [ ! -L "$program/com1" ] && break
        sleep 0.1
    done
    if [ "$status" -ne "$expected" ]; then
        bad "demo.sh ($name): exit status $status, expected $expected"
    elif [ -n "$left" ]; then
        bad "demo.sh ($name): still running after the script ended: $(ps -o pid=,args= -p "${left%,}")"
        kill -- ${left//,/ } 2>/dev/null || true
    elif [ -e "/tmp/.X${display#:}-lock" ]; then
        bad "demo.sh ($name): the virtual X server on $display is still there"
    elif [ -L "$program/com1" ]; then
        bad "demo.sh ($name): the simulator left its com1 link"
    else
        ok "demo.sh ($name) ends the console, the simulator and the virtual X server"
    fi
}
demo_case ctrl-c INT group 130
demo_case kill TERM script 143

# --- tools/build-hamlib46.sh: its stamp, and a cache whose stamp matches reused as it is (the real
# build runs in tools/kelvra-dev.sh test)
stamp=$(bash "$root/tools/build-hamlib46.sh" --print-stamp 2>/dev/null) || true
mkdir -p "$work/hamlib/bin"
printf '#!/bin/sh\necho stand-in rotctl\n' >"$work/hamlib/bin/rotctl"
chmod +x "$work/hamlib/bin/rotctl"
printf '%s\n' "$stamp" >"$work/hamlib/kelvra-hamlib.stamp"
out=$(bash "$root/tools/build-hamlib46.sh" "$work/hamlib" 2>&1 >"$work/hamlib.out") || true
if grep -q '^hamlib 4\.6\.' <<<"$stamp" && grep -q -- '--without-cxx-binding' <<<"$stamp" &&
    [ "$(cat "$work/hamlib.out")" = "$work/hamlib" ] && grep -q reusing <<<"$out"; then
    ok "build-hamlib46.sh names its source and options, and reuses a matching cache"
else
    bad "build-hamlib46.sh: stamp '$stamp', output '$(cat "$work/hamlib.out")', messages: $out"
fi

# --- tools/bench-idle.sh: a short measurement, and a refusal of a bad duration
out=$(bash "$root/tools/bench-idle.sh" "$build" 2 2>&1) || true
if grep -qE '^console CPU while polling an idle controller: [0-9.]+ s in 2 s = [0-9.]+% of one core$' <<<"$out"; then
    ok "bench-idle.sh measures for 2 seconds"
else
    bad "bench-idle.sh 2: $out"
fi
status=0
bash "$root/tools/bench-idle.sh" "$build" 2s >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] && ok "bench-idle.sh refuses a duration of 2s" || bad "bench-idle.sh 2s: status $status"

# --- tools/bench-startup.sh: the smallest case
out=$(bash "$root/tools/bench-startup.sh" "$build" 1M 2>&1) || true
if grep -q '1M: .* first poll after' <<<"$out"; then
    ok "bench-startup.sh times the start with 1 MB of settings"
else
    bad "bench-startup.sh 1M: $out"
fi

# --- tools/bench-poll.sh: a short measurement, and a refusal of a bad count
out=$(bash "$root/tools/bench-poll.sh" "$build" 5 2>&1) || true
if grep -qE '^5 poll intervals: min [0-9.]+ ms, max [0-9.]+ ms, mean [0-9.]+ ms, sd [0-9.]+ ms$' <<<"$out"; then
    ok "bench-poll.sh measures 5 poll intervals"
else
    bad "bench-poll.sh 5: $out"
fi
status=0
bash "$root/tools/bench-poll.sh" "$build" 5x >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] && ok "bench-poll.sh refuses a count of 5x" || bad "bench-poll.sh 5x: status $status"

# --- tools/coastline/convert.py: its usage, and offline on its tiny fixture (arcs joined, one
# reversed, points that round together dropped) the committed expected output
if python3 "$root/tools/coastline/convert.py" --help | grep -q 'usage: convert.py'; then
    ok "coastline/convert.py --help prints its usage"
else
    bad "coastline/convert.py --help"
fi
if python3 "$root/tools/coastline/convert.py" "$root/tools/coastline/fixture.json" -o "$work/land.txt" &&
    cmp -s "$work/land.txt" "$root/tools/coastline/fixture.txt"; then
    ok "coastline/convert.py converts its fixture as expected"
else
    bad "coastline/convert.py on its fixture: $(diff "$work/land.txt" "$root/tools/coastline/fixture.txt" 2>&1 | head -5)"
fi

# --- tools/screenshot.sh: a picture of the whole window, not of an empty screen
out=$(bash "$root/tools/screenshot.sh" "$build" "$work/shot.png" 2>&1) || true
size=$(identify -format '%wx%h %k' "$work/shot.png" 2>/dev/null || true)
if [[ $size =~ ^733x436\ ([0-9]+)$ ]] && [ "${BASH_REMATCH[1]}" -gt 100 ]; then
    ok "screenshot.sh makes a picture of the window ($size colours)"
else
    bad "screenshot.sh: picture '$size': $out"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
