#!/usr/bin/env bash
# Builds everything below the window for Windows and runs its tests under Wine, headless
# (among them the remote servers' socket layer over loopback TCP and UDP, and the web page's
# request reader).
#
#   bash tests/windows/run.sh [BUILD_FOLDER]      (default: build-windows in the source tree)
#
# Needs (it installs nothing; it says what is missing):
#   apt-get install g++-mingw-w64-x86-64 wine64 googletest cmake ninja-build g++
# Works as root, with no display and no stdin. Cross-builds tests/windows/ with
# cmake/mingw-w64-x86_64.cmake, makes a private Wine prefix in a temporary folder (removed at the
# end), and starts line_bridge, a small Linux program that holds the pseudo-terminal lines which
# the prefix maps as COM5 for the link tests. Exits non-zero when a test fails.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build_dir=${1:-$source_dir/build-windows}
mingw=x86_64-w64-mingw32-g++-posix
gtest_source=/usr/src/googletest

missing=()
need() { # need TOOL PACKAGE
    command -v "$1" >/dev/null 2>&1 || missing+=("$1 (Debian package $2)")
}
need cmake cmake
need ninja ninja-build
need g++ g++
need "$mingw" g++-mingw-w64-x86-64
[[ -f $gtest_source/CMakeLists.txt ]] || missing+=("$gtest_source (Debian package googletest)")
source "$here/wine_prefix.sh"
find_wine || missing+=("wine64 and wineserver (Debian package wine64)")
if ((${#missing[@]})); then
    echo "run.sh: missing tools for the Windows tests:" >&2
    printf '  %s\n' "${missing[@]}" >&2
    echo "Install them with: apt-get install g++-mingw-w64-x86-64 wine64 googletest cmake ninja-build g++" >&2
    exit 2
fi

start=$SECONDS
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kelvra-windows-XXXXXX")
bridge_pid=
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
    [[ -n $bridge_pid ]] && kill "$bridge_pid" 2>/dev/null || true
    stop_wine
    rm -rf "$scratch"
}
trap cleanup EXIT

echo "== cross-building in $build_dir"
cmake -S "$here" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-x86_64.cmake" >"$scratch/configure.log" ||
    { cat "$scratch/configure.log"; exit 1; }
cmake --build "$build_dir" -j8
g++ -std=c++20 -Wall -Wextra -O1 -I"$source_dir/link/tests" -I"$source_dir/tests/support" "$here/line_bridge.cpp" \
    "$source_dir/link/tests/ControllerEnd_posix.cpp" "$source_dir/tests/support/PseudoTerminal.cpp" -lutil -pthread \
    -o "$scratch/line_bridge"

echo "== making the Wine prefix"
make_prefix "$scratch/prefix" "$scratch" || exit 1

"$scratch/line_bridge" "$WINEPREFIX/dosdevices" "$scratch" </dev/null >"$scratch/bridge.port" 2>"$scratch/bridge.log" &
bridge_pid=$!
for _ in $(seq 100); do
    [[ -s $scratch/bridge.port ]] && break
    sleep 0.05
done
KELVRA_LINE_BRIDGE=$(head -n1 "$scratch/bridge.port")
[[ -n $KELVRA_LINE_BRIDGE ]] || { echo "run.sh: line_bridge did not start" >&2; cat "$scratch/bridge.log" >&2; exit 1; }
export KELVRA_LINE_BRIDGE

failed=()
for test in common/tests/common_tests geo/tests/geo_tests settings/tests/settings_tests link/tests/link_tests \
    net/tests/sockets_tests station/tests/station_rules_tests remote/tests/rotctld_tests remote/tests/webaccess_tests \
    remote/tests/HttpRequest_test remote/tests/StationLookup_test; do
    echo "== $test.exe under Wine"
    if ! timeout 300 "$wine" "$build_dir/$test.exe" </dev/null; then
        failed+=("$test")
    fi
done
# The settings file's 8-bit text under the ANSI code page of a Polish Windows (1250) too, not only
# the prefix's own; Wine takes its code page from the locale it starts in.
echo "== settings_tests.exe under Wine, Polish code page"
if ! LC_ALL=pl_PL.UTF-8 KELVRA_ANSI_CODE_PAGE=1250 timeout 300 "$wine" "$build_dir/settings/tests/settings_tests.exe" \
    --gtest_filter='SettingsValueText.*' </dev/null; then
    failed+=("settings/tests/settings_tests (Polish code page)")
fi
if [[ -s $scratch/bridge.log ]]; then
    echo "== line_bridge said:"
    cat "$scratch/bridge.log"
fi

echo "== Windows tests took $((SECONDS - start)) s"
if ((${#failed[@]})); then
    echo "FAILED under Wine: ${failed[*]}" >&2
    exit 1
fi
echo "All Windows tests passed under Wine"
