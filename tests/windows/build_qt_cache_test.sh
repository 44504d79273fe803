#!/usr/bin/env bash
# Checks the cache rules of tools/windows/build-qt.sh without building Qt: a cache whose stamp
# matches is reused as it is; a partial one (no stamp, or no toolchain file) and a stale one
# (another Qt, MinGW or option set) are emptied and built again. The build is a stand-in
# configure that fails, so that the check also sees that a failed build leaves no stamp and
# nothing of the old cache behind.
# Usage: bash tests/windows/build_qt_cache_test.sh   (ctest runs it as windows_qt_cache; needs
#   qt6-base-dev and g++-mingw-w64-x86-64 installed, as the real build does; fetches nothing)
set -euo pipefail

script=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../tools/windows" && pwd)/build-qt.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
bad() { echo "FAIL: $*" >&2; failed=1; }

# The source is in place already, so nothing is fetched; its configure only says it ran.
mkdir -p "$work/scratch/qtbase-src"
printf '#!/bin/sh\necho stand-in configure ran\nexit 1\n' >"$work/scratch/qtbase-src/configure"
chmod +x "$work/scratch/qtbase-src/configure"
stamp=$(bash "$script" --print-stamp)
grep -q '^qt6-base ' <<<"$stamp" && grep -q 'configure .*-no-feature-tabletevent' <<<"$stamp" ||
    bad "the stamp names no Qt version or options: $stamp"

# The stamps of the cases: the matching one, and ones for another Qt and other options.
printf '%s\n' "$stamp" >"$work/matching"
printf '%s\n' "${stamp/qt6-base /qt6-base 0.0-}" >"$work/another-qt"
printf '%s -no-widgets\n' "$stamp" >"$work/other-options"

check() { # NAME STAMP_FILE ('' for none) TOOLCHAIN_FILE(yes|no) EXPECTED(reused|rebuilt)
    local cache=$work/cache status=0 out
    rm -rf "$cache"
    mkdir -p "$cache/lib/cmake/Qt6"
    echo old >"$cache/lib/old-file"
    [[ -z $2 ]] || cp "$2" "$cache/kelvra-qt.stamp"
    [[ $3 == no ]] || : >"$cache/lib/cmake/Qt6/qt.toolchain.cmake"
    out=$(KELVRA_QT_SCRATCH=$work/scratch bash "$script" "$cache" 2>"$work/err") || status=$?
    if [[ $4 == reused ]]; then
        [[ $status -eq 0 && $out == "$cache" && -f $cache/lib/old-file ]] && ! grep -q 'stand-in' "$work/err" ||
            { bad "$1: not reused (status $status): $(cat "$work/err")"; return; }
    else
        [[ $status -ne 0 ]] && grep -q 'stand-in configure ran' "$work/err" ||
            { bad "$1: not built again: $(cat "$work/err")"; return; }
        [[ ! -e $cache/lib/old-file && ! -e $cache/kelvra-qt.stamp ]] ||
            { bad "$1: the failed build left the old cache or a stamp: $(ls -R "$cache")"; return; }
    fi
    echo "ok: $1: $4"
}
check "complete" "$work/matching" yes reused
check "no stamp (an interrupted build)" "" yes rebuilt
check "another Qt" "$work/another-qt" yes rebuilt
check "other options" "$work/other-options" yes rebuilt
check "stamp without the install" "$work/matching" no rebuilt
exit "$failed"
