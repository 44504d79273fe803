#!/usr/bin/env bash
# The web page of the Windows console: kelvra.exe from the unpacked zip runs under Wine on an X
# server of its own, with the simulator's pseudo-terminal as COM3, and the browser test of the
# Linux build (tests/web/web_e2e.py) runs against it, Linux Chromium reaching it on loopback.
#
# Usage: bash tests/windows/web_e2e.sh PACKAGES LINUX_BUILD [--idle-cost]
#   PACKAGES     the folder with kelvra-1.0-win64.zip (tools/windows/build.sh makes it)
#   LINUX_BUILD  a Linux build folder: its kelvra-sim plays the controller
#   --idle-cost  first print kelvra.exe's threads and private memory idle, the page off and on
# Needs: wine64, xvfb, unzip, chromium, chromium-driver, python3-selenium.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
packages=$(cd "${1:?usage: web_e2e.sh PACKAGES LINUX_BUILD}" && pwd)
linux=$(cd "${2:?usage: web_e2e.sh PACKAGES LINUX_BUILD}" && pwd)
zip=$packages/kelvra-1.0-win64.zip
sim=$linux/tools/simulator/kelvra-sim

source "$here/../../tools/background.sh"
source "$here/wine_prefix.sh"
trap 'stop_wine; cleanup' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

for file in "$zip" "$sim"; do [[ -f $file ]] || fail "missing $file"; done
find_wine || fail "no Wine (Debian package wine64)"
export XDG_DATA_HOME=$work/xdg-data XDG_CONFIG_HOME=$work/xdg-config
start_xvfb 1280x1024x24 || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
make_prefix "$work/prefix" "$work" || fail "the Wine prefix could not be made"

unzip -q "$zip" -d "$work/zip"
exe=$(find "$work/zip" -name kelvra.exe | head -n 1)
[[ -n $exe ]] || fail "no kelvra.exe in $zip"
# The prefix's COM3 is the link the simulator (started by the browser test) makes.
mkdir "$work/line"
ln -sfn "$work/line/com3" "$WINEPREFIX/dosdevices/com3"
KELVRA_SIM_FOLDER=$work/line KELVRA_WINE=$wine /usr/bin/python3 "$here/../web/web_e2e.py" --wine "$exe" "$sim" "${@:3}" ||
    fail "the web page of the Windows console (console log above)"
echo "ok: the Windows console serves the page, and the browser test passes against it"
