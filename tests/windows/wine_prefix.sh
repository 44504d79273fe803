#!/usr/bin/env bash
# Shared by the Windows test scripts: finds Wine, makes a private Wine prefix, puts the simulator
# on its COM3 and runs a script again as nobody. Not run by itself.
# Usage: source "$here/wine_prefix.sh"; find_wine || exit 2; make_prefix FOLDER LOG_FOLDER
#   find_wine sets $wine and $wineserver (Debian's wine64 package puts them under /usr/lib/wine;
#   the wine package adds wrappers on PATH that end up there). make_prefix exports WINEPREFIX and
#   the settings the tests run with, starts a persistent wineserver (its own log in LOG_FOLDER:
#   it gets SIGHUP, and dumps its state, whenever a test hangs up a line that a COM port handle
#   still holds) and boots the prefix. stop_wine ends every program of the prefix and the server.

first_of() { # first_of CANDIDATE...: the first that is an executable path or a command
    local c
    for c in "$@"; do
        if [[ $c == /* ]]; then [[ -x $c ]] && { echo "$c"; return; }
        else command -v "$c" 2>/dev/null && return; fi
    done
    true
}

find_wine() {
    wine=$(first_of /usr/lib/wine/wine64 wine64 wine)
    wineserver=$(first_of /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver wineserver)
    [[ -n $wine && -n $wineserver ]]
}

make_prefix() { # FOLDER LOG_FOLDER
    # No Mono or Gecko installer dialogs, and no menu entries or icons written into the user's
    # own desktop folders by winemenubuilder when a program makes a Start-menu entry.
    export WINEPREFIX=$1 WINEDEBUG=-all WINEARCH=win64
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    mkdir -p "$WINEPREFIX"
    "$wineserver" -p -f </dev/null >"$2/wineserver.log" 2>&1 &
    "$wine" wineboot -i </dev/null >"$2/wineboot.log" 2>&1 || { cat "$2/wineboot.log" >&2; return 1; }
    # The prefix's Desktop, Documents and the like lead to the user's home: folders of the prefix
    # instead, so that no test writes a shortcut or a file there.
    local folder
    for folder in "$WINEPREFIX"/drive_c/users/*/*; do
        [[ -L $folder ]] && rm "$folder" && mkdir "$folder"
    done
    true
}

stop_wine() {
    [[ -n ${WINEPREFIX:-} && -n ${wineserver:-} ]] && "$wineserver" -k 2>/dev/null || true
}

# simulator_as_com3 SIM: the controller simulator on a pseudo-terminal in $work/line, recording
# every byte the console sends into $work/received, and the prefix's COM3 linked to its com3
# link, which the simulator points at a fresh line each time a console closes one (or a replug
# makes one). Sets line, received and sim_pid; fails when the simulator made no link.
simulator_as_com3() {
    line=$work/line
    received=$work/received
    mkdir "$line"
    : >"$received"
    "$1" --folder "$line" --port 3 --quiet --record "$received" >"$work/sim.log" 2>&1 &
    sim_pid=$!
    pids+=("$sim_pid")
    for _ in $(seq 100); do [[ -L $line/com3 ]] && break; sleep 0.05; done
    [[ -L $line/com3 ]] || return 1
    ln -sfn "$line/com3" "$WINEPREFIX/dosdevices/com3"
}

# again_as_nobody SCRIPT PACKAGE... -- LINUX_FILE...: as root, the calling script once more as the
# ordinary user nobody, who may not open a line another program holds exclusive, nor write outside
# its own folders. It runs on copies of what it needs (the packages, the given files of the Linux
# build, these scripts, the icon), since the checkout may sit in a folder only root may enter.
# Needs $work, $here (tests/windows) and $linux; returns the run's status.
again_as_nobody() {
    local script=$1 copies=$work/inputs file
    shift
    echo "== again as an ordinary user (nobody)"
    chmod o+x "$work"
    mkdir -m 1777 "$work/ordinary"
    mkdir -p "$copies/packages" "$copies/scripts/tests" "$copies/scripts/tools"
    while [[ $# -gt 0 && $1 != -- ]]; do cp "$1" "$copies/packages/"; shift; done
    shift
    for file in "$@"; do
        mkdir -p "$copies/linux/$(dirname "$file")"
        cp "$linux/$file" "$copies/linux/$file"
    done
    cp -r "$here" "$copies/scripts/tests/windows"
    cp "$here/../../tools/background.sh" "$copies/scripts/tools/"
    mkdir -p "$copies/scripts/console/dial" # the icon the installer's is compared with
    cp "$here/../../console/dial/kelvra.ico" "$copies/scripts/console/dial/"
    chmod -R a+rX "$copies"
    # Started in the user's own folder: Wine warns of a working directory it may not open.
    setpriv --reuid=65534 --regid=65534 --clear-groups \
        env -C "$work/ordinary" KELVRA_E2E_ORDINARY=1 HOME="$work/ordinary" TMPDIR="$work/ordinary" \
        bash "$copies/scripts/tests/windows/$script" "$copies/packages" "$copies/linux"
}
