#!/usr/bin/env bash
# Checks the console's command line with no display: --help and --version print and exit 0, a
# wrong option or argument prints the usage and exits 2; none of them opens a window or touches
# a settings folder.
# Usage: bash tests/install/command_line.sh KELVRA   (ctest runs it as console_command_line)
set -euo pipefail

kelvra=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# No display of any kind, and a home of its own to see that nothing is created there.
run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$work/home" XDG_CONFIG_HOME= \
        "$kelvra" "$@" >"$work/out" 2>"$work/err" </dev/null; }

for option in --help -h; do
    run "$option" || fail "$option exits $?: $(cat "$work/err")"
    grep -q -- '--folder <DIR>' "$work/out" || fail "$option does not list --folder: $(cat "$work/out")"
    grep -q -- '--version' "$work/out" || fail "$option does not list --version"
    # Where an installed console keeps its settings, and how to try it with no controller.
    grep -q -- 'keeps them in $XDG_CONFIG_HOME/kelvra, as a rule ~/.config/kelvra' "$work/out" ||
        fail "$option does not say where the settings are: $(cat "$work/out")"
    grep -q -- 'kelvra-sim --folder ~/.config/kelvra --port 1 &' "$work/out" ||
        fail "$option does not say how to try the simulator: $(cat "$work/out")"
done
echo "ok: --help"

for option in --version -v; do
    run "$option" || fail "$option exits $?: $(cat "$work/err")"
    grep -Eq '^kelvra [0-9]+\.[0-9]+' "$work/out" || fail "$option prints '$(cat "$work/out")'"
done
echo "ok: --version"

# Each wrong command line: exit status 2, the complaint and the usage on standard error.
while IFS='|' read -r name arguments complaint; do
    status=0
    # shellcheck disable=SC2086 # the arguments are split on purpose
    run $arguments || status=$?
    [ "$status" -eq 2 ] || fail "$name: exit status $status, expected 2"
    grep -q "$complaint" "$work/err" || fail "$name: no '$complaint' on standard error: $(cat "$work/err")"
    grep -q 'Usage:' "$work/err" || fail "$name: no usage on standard error"
    [ ! -s "$work/out" ] || fail "$name: printed on standard output: $(cat "$work/out")"
    echo "ok: $name"
done <<'CASES'
unknown option|--frobnicate|Unknown option 'frobnicate'
folder without its value|--folder|Missing value after '--folder'
unexpected argument|kelvra.ini|Unexpected argument 'kelvra.ini'
Qt platform option|-platform offscreen|Unknown option
CASES

[ ! -e "$work/home" ] || fail "the command line alone created $(find "$work/home")"
echo "ok: nothing created"
