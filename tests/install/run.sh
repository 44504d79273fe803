#!/usr/bin/env bash
# Builds the Debian package, installs it as a user would, checks what it installed and runs the
# installed console on the installed controller simulator under Xvfb, then the README's recipe
# for trying it without hardware as a new user would, then removes the package. The package is
# removed again whatever happens (trap), so a failed run leaves nothing installed. Runs as root
# or as a user who may use sudo (for apt-get and the test's own user only), with no display and
# no input needed.
# Usage: bash tests/install/run.sh [BUILD_DIR]   (default: build-deb; a build of its own, configured
#        there for /usr without the tests)
# Needs: desktop-file-utils appstream lintian dpkg-dev file xvfb xdotool (and the build's packages).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(realpath -m "${1:-$root/build-deb}")
id=pl.kwintor.Kelvra
fail() { echo "FAIL: $*" >&2; exit 1; }
as_root() { # command...: as root, through sudo for an ordinary user
    if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}
[ "$(id -u)" = 0 ] || sudo -n true 2>/dev/null ||
    fail "run as root, or as a user who may use sudo: the test installs and removes the kelvra package"

work_template=/tmp/kelvra-install-XXXXXX
source "$root/tools/background.sh"
installed_here=0
new_user=
remove_package() {
    for p in "${pids[@]}"; do as_root kill "$p" 2>/dev/null || true; done
    if [ "$installed_here" = 1 ]; then
        as_root apt-get remove -y -o DPkg::Lock::Timeout=600 kelvra >"$work/remove.log" 2>&1 ||
            { echo "could not remove the package:" >&2; cat "$work/remove.log" >&2; }
    fi
    as_root rm -f /usr/bin/kelvra.ini # made only by a console that took /usr/bin for its own folder
    [ -z "$new_user" ] || as_root userdel "$new_user" 2>/dev/null || true
    [ -z "$new_user" ] || as_root rm -rf "$work/home"
    cleanup
}
trap remove_package EXIT
# A signal (a CI time-out, ^C) ends the script through exit, so that the cleanup runs then too.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
if dpkg-query -W -f '${Status}' kelvra 2>/dev/null | grep -q 'ok installed'; then
    fail "kelvra is installed already; remove it first (apt-get remove kelvra)"
fi
[ ! -e /usr/bin/kelvra.ini ] || fail "/usr/bin/kelvra.ini exists; remove it first"

# The package, from a build of the current tree.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DBUILD_TESTING=OFF -DKELVRA_BENCHMARKS=OFF >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log" >&2; fail "cmake failed"; }
cmake --build "$build" -j8 >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; fail "build failed"; }
rm -f "$build"/kelvra_*.deb
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$build"/kelvra_*.deb)
[ "${#debs[@]}" = 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single kelvra_*.deb"
deb=${debs[0]}
echo "ok: built $(basename "$deb")"

# lintian: no errors and no warnings.
lintian "$deb" >"$work/lintian.log" 2>&1 || true
! grep -E '^[EW]:' "$work/lintian.log" || fail "lintian complains"
echo "ok: lintian clean"

installed_here=1
as_root apt-get install -y -o DPkg::Lock::Timeout=600 "$deb" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "apt-get install failed"; }
echo "ok: installed"

for file in /usr/bin/kelvra /usr/bin/kelvra-sim; do [ -x "$file" ] || fail "$file is not installed"; done
desktop-file-validate "/usr/share/applications/$id.desktop" || fail "the desktop entry does not validate"
appstreamcli validate --no-net "/usr/share/metainfo/$id.metainfo.xml" >"$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log" >&2; fail "the metainfo does not validate"; }
for size in 16 22 24 32 48 64 128 256 512; do
    icon=/usr/share/icons/hicolor/${size}x${size}/apps/$id.png
    file "$icon" | grep -q "PNG image data, $size x $size" || fail "$icon: $(file "$icon")"
done
icon=/usr/share/icons/hicolor/128x128@2/apps/$id.png
file "$icon" | grep -q "PNG image data, 256 x 256" || fail "$icon: $(file "$icon")"
for page in kelvra kelvra-sim; do
    zcat "/usr/share/man/man1/$page.1.gz" | grep -qi "^\.TH $page 1" || fail "no manual page $page"
done
echo "ok: desktop entry, metainfo, icons and manual pages"

bash "$root/tests/install/command_line.sh" /usr/bin/kelvra

start_xvfb 1280x1024x24 || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
unset WAYLAND_DISPLAY

# A user with no settings yet: the configuration folder is made, kelvra.ini in it is created
# empty, and start-up names that file in its report.
export XDG_CONFIG_HOME=$work/config
folder=$XDG_CONFIG_HOME/kelvra
wait_window() { # title pattern; prints the window id, waits up to 15 s
    local found
    for _ in $(seq 150); do
        found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) && [ -n "$found" ] &&
            { echo "$found"; return 0; }
        sleep 0.1
    done
    return 1
}
/usr/bin/kelvra </dev/null >"$work/first.log" 2>&1 &
pid=$!
pids+=("$pid")
wait_window '^KELVRA$' >/dev/null || fail "no error box on the first start: $(cat "$work/first.log")"
[ -f "$folder/kelvra.ini" ] && [ ! -s "$folder/kelvra.ini" ] || fail "no empty $folder/kelvra.ini: $(cat "$work/first.log")"
[ ! -e /usr/bin/kelvra.ini ] || fail "the installed console took /usr/bin for its folder"
[ "$(stat -c %a "$folder")" = 700 ] || fail "$folder has mode $(stat -c %a "$folder")"
grep -q "error 8002.*$folder/kelvra.ini" "$work/first.log" || fail "the report does not name the file: $(cat "$work/first.log")"
kill "$pid"
wait "$pid" 2>/dev/null || true
echo "ok: first start made $folder and named kelvra.ini"

# --folder names the folder outright, relative to where the console is started.
mkdir "$work/elsewhere"
(cd "$work" && exec /usr/bin/kelvra --folder elsewhere </dev/null >"$work/elsewhere.log" 2>&1) &
pid=$!
pids+=("$pid")
wait_window '^KELVRA$' >/dev/null || fail "no error box with --folder: $(cat "$work/elsewhere.log")"
grep -q "$work/elsewhere/kelvra.ini" "$work/elsewhere.log" || fail "--folder: $(cat "$work/elsewhere.log")"
[ -f "$work/elsewhere/kelvra.ini" ] || fail "--folder made no kelvra.ini in the folder"
kill "$pid"
wait "$pid" 2>/dev/null || true
echo "ok: --folder DIR"

# Configured: the installed simulator on port 1 in that folder, the network server on a free port
# to read back what the console shows.
net_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf '[Default]\r\nCOM_PORT=1\r\nNet_Port=%s\r\nMem_1=Europe\r\nMem_1_a=45\r\n' "$net_port" >"$folder/kelvra.ini"
/usr/bin/kelvra-sim --folder "$folder" --port 1 --start 123 </dev/null >"$work/sim.log" 2>&1 &
configured=($!)
for _ in $(seq 100); do [ -L "$folder/com1" ] && break; sleep 0.05; done
[ -L "$folder/com1" ] || fail "the simulator made no com1 link: $(cat "$work/sim.log")"

/usr/bin/kelvra </dev/null >"$work/console.log" 2>&1 &
configured+=($!)
pids+=("${configured[@]}")
wait_window 'KELVRA' >/dev/null || fail "no console window: $(cat "$work/console.log")"
echo "ok: the console window is up"

# The azimuth on the dial comes from the simulator's answers to the console's polls.
shown=
for _ in $(seq 50); do
    # Braces: a redirection on exec itself would stay on the shell for good.
    if { exec 5<>"/dev/tcp/127.0.0.1/$net_port"; } 2>/dev/null; then
        printf 'p\n' >&5
        read -r -t 2 shown <&5 || true
        exec 5>&-
        [ "${shown%%.*}" = 123 ] && break
    fi
    sleep 0.1
done
[ "${shown%%.*}" = 123 ] || fail "the console shows '$shown', not the simulator's 123: $(cat "$work/console.log")"
grep -q 'the console opened the port' "$work/sim.log" || fail "the simulator saw no console: $(cat "$work/sim.log")"
echo "ok: polls reach the simulator and its azimuth 123 is shown"
kill "${configured[@]}" 2>/dev/null || true
wait "${configured[@]}" 2>/dev/null || true

# The recipe for trying the console without hardware: the same lines in the README, the manual
# page and kelvra --help, run by a new user from an empty configuration folder.
# (Each awk reads its input to the end: an early exit would end the writer with SIGPIPE.)
readme_recipe=$(awk '/To try it without hardware/ {on = 1; next}
                     on == 1 && /^    / {sub(/^    /, ""); print; got = 1; next} on == 1 && got {on = 2}' "$root/README.md")
man_recipe=$(zcat /usr/share/man/man1/kelvra.1.gz |
    awk '/without hardware/ && !on {on = 1} on == 1 && /^\.RS/ {on = 2; next} on == 2 && /^\.RE/ {on = 3} on == 2 {print}' |
    sed -e 's/\\-/-/g' -e 's/\\e/\\/g')
help_recipe=$(/usr/bin/kelvra --help | awk '/To try it without hardware/ {on = 1; next}
                                             on == 1 && /^  / {sub(/^  /, ""); print; next} on == 1 {on = 2}')
[ -n "$readme_recipe" ] || fail "no recipe for trying without hardware in the README"
[ "$man_recipe" = "$readme_recipe" ] || fail "the manual page's recipe differs from the README's:
$man_recipe
--- README:
$readme_recipe"
[ "$help_recipe" = "$readme_recipe" ] || fail "kelvra --help's recipe differs from the README's:
$help_recipe"
[ "$(tail -n 1 <<<"$readme_recipe")" = kelvra ] || fail "the recipe does not end by starting kelvra"
setup=$(sed '$d' <<<"$readme_recipe")

# Root makes the new user; an ordinary user stands in for one with a home of nothing yet.
mkdir -m 755 "$work/home"
if [ "$(id -u)" = 0 ]; then
    new_user=kelvra-try-$$
    useradd --no-create-home --home-dir "$work/home/$new_user" --shell /bin/bash "$new_user"
    run_as_new_user=(setpriv --reuid="$new_user" --regid="$new_user" --init-groups)
    chmod 711 "$work" # the way to the new user's home
    install -d -o "$new_user" -g "$new_user" -m 700 "$work/home/$new_user" "$work/home/$new_user/.run"
    home=$work/home/$new_user
else
    run_as_new_user=()
    home=$work/home/$(id -un)
    mkdir -m 700 "$home" "$home/.run"
fi
# The simulator's pid is taken for the clean-up; the recipe's own lines run as they stand.
"${run_as_new_user[@]}" env -i -C "$home" HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/.run" PATH=/usr/bin:/bin \
    DISPLAY="$DISPLAY" DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" \
    bash -c "$setup"$'\n''echo $! >"$HOME/sim.pid"'$'\n''exec kelvra' </dev/null >"$work/recipe.log" 2>&1 &
pid=$!
pids+=("$pid")
wait_window 'Sterownik rotora' >/dev/null || fail "the recipe gave no console window: $(cat "$work/recipe.log")"
sim_pid=$(cat "$home/sim.pid")
pids+=("$sim_pid")
kill -0 "$pid" 2>/dev/null || fail "the console ended: $(cat "$work/recipe.log")"
! grep -q 'error' "$work/recipe.log" || fail "the recipe's console reports: $(cat "$work/recipe.log")"
[ -L "$home/.config/kelvra/com1" ] || fail "no simulator link in $home/.config/kelvra"
echo "ok: the recipe for trying without hardware works for a new user ($(id -un "${new_user:-$(id -u)}"))"
for p in "${pids[@]}"; do as_root kill "$p" 2>/dev/null || true; done
wait 2>/dev/null || true
pids=()

as_root apt-get remove -y -o DPkg::Lock::Timeout=600 kelvra >"$work/remove.log" 2>&1 ||
    { cat "$work/remove.log" >&2; fail "apt-get remove failed"; }
installed_here=0
[ ! -e /usr/bin/kelvra ] && [ ! -e "/usr/share/applications/$id.desktop" ] || fail "files left after removal"
echo "ok: removed"
echo "1 passed, 0 failed"
