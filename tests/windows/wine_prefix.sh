#!/usr/bin/env bash
# Shared by the Windows test scripts: finds Wine and makes a private Wine prefix. Not run by itself.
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
}

stop_wine() {
    [[ -n ${WINEPREFIX:-} && -n ${wineserver:-} ]] && "$wineserver" -k 2>/dev/null || true
}
