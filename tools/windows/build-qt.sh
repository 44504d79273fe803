#!/usr/bin/env bash
# Builds Qt for 64-bit Windows (shared DLLs) from Debian's own qt6-base source with MinGW-w64, once,
# into a cache folder that later builds reuse. Prints the cache folder on standard output, and
# everything else on standard error.
#
# Usage: bash tools/windows/build-qt.sh [CACHE_FOLDER | --print-stamp]
#   CACHE_FOLDER  default: $KELVRA_QT_WINDOWS, else /var/cache/kelvra/qt-6.4.2-mingw
#   KELVRA_QT_JOBS     parallel build jobs (default: the number of processors)
#   KELVRA_QT_SCRATCH  where the source and the build tree go (default: a temporary folder,
#                      removed at the end; the build tree takes about 2.2 GB)
#
# The cache holds a stamp (kelvra-qt.stamp) naming the Qt source version, the MinGW version and
# the configure options. It is written last, after a complete install, so a cache without a
# matching stamp (an interrupted build, another Qt or MinGW) is removed and built again, never
# half-used. Needs: dpkg-dev (apt-get source), a deb-src line for Debian's main section (the
# caller, tools/kelvra-dev.sh windows, adds both when missing), g++-mingw-w64-x86-64, cmake,
# ninja-build, and qt6-base-dev-tools for the host tools (moc, rcc, uic) of the same version.
# Works as root or as an ordinary user who may use sudo (for the cache folder only).
set -euo pipefail
exec 3>&1 1>&2 # standard output carries the cache folder alone

cache=${1:-${KELVRA_QT_WINDOWS:-/var/cache/kelvra/qt-6.4.2-mingw}}
[[ $cache != --print-stamp ]] || cache=${KELVRA_QT_WINDOWS:-/var/cache/kelvra/qt-6.4.2-mingw}
jobs=${KELVRA_QT_JOBS:-$(nproc)}
toolchain=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../cmake" && pwd)/mingw-w64-x86_64.cmake

fail() {
    echo "build-qt.sh: $*" >&2
    exit 1
}

# The host Qt's tools generate code for the Windows build, so the source is the same version.
qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null) ||
    fail "qt6-base-dev is not installed (its host tools build Qt for Windows)"
command -v x86_64-w64-mingw32-g++-posix >/dev/null ||
    fail "x86_64-w64-mingw32-g++-posix is missing (Debian package g++-mingw-w64-x86-64)"
mingw_version=$(dpkg-query -W -f='${Package} ${Version}; ' mingw-w64-common g++-mingw-w64-x86-64-posix 2>/dev/null || true)

# Only what the console uses: Core, Gui, Widgets, the Windows platform and style plugins and the
# JPEG reader. Debian's +dfsg source lacks wintab.h, hence no tablet events; Direct2D stays on,
# because Qt 6.4.2's font database does not link without it.
options=(-release -xplatform win32-g++ -device-option CROSS_COMPILE=x86_64-w64-mingw32-
         -qt-host-path /usr -nomake tests -nomake examples
         -no-opengl -no-dbus -no-icu -no-glib -no-feature-sql -no-feature-network
         -no-feature-testlib -no-feature-concurrent -no-feature-xml -no-feature-printsupport
         -no-feature-vulkan -no-feature-zstd -no-gif -no-feature-tabletevent
         -qt-zlib -qt-libpng -qt-libjpeg -qt-freetype -qt-harfbuzz -qt-pcre)
# Debian keeps the host Qt's CMake files under the multiarch folder.
cmake_options=(-DCMAKE_TOOLCHAIN_FILE="$toolchain"
               -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)

stamp_text() {
    printf 'qt6-base %s\nmingw %s\nconfigure %s -- %s\n' "$qt_version" "$mingw_version" \
        "${options[*]}" "-DCMAKE_TOOLCHAIN_FILE=mingw-w64-x86_64.cmake ${cmake_options[*]:1}"
}
stamp=$cache/kelvra-qt.stamp
if [[ ${1:-} == --print-stamp ]]; then # what a matching cache's stamp says
    stamp_text >&3
    exit 0
fi

if [[ -f $stamp ]] && [[ "$(cat "$stamp")" == "$(stamp_text)" ]] &&
    [[ -f $cache/lib/cmake/Qt6/qt.toolchain.cmake ]]; then
    echo "== Qt for Windows: reusing $cache"
    echo "$cache" >&3
    exit 0
fi

source "$(dirname "${BASH_SOURCE[0]}")/../debian-source.sh" # as_root, add_source_line

# A cache without a matching stamp is incomplete or for another Qt or MinGW: start afresh.
if [[ -e $cache ]]; then
    echo "== Qt for Windows: $cache has no matching stamp, building it again"
    rm -rf "${cache:?}"/* 2>/dev/null || as_root rm -rf "${cache:?}"/*
fi
mkdir -p "$cache" 2>/dev/null || as_root install -d -o "$(id -u)" -g "$(id -g)" "$cache"
[[ -w $cache ]] || as_root chown "$(id -u):$(id -g)" "$cache"

scratch=${KELVRA_QT_SCRATCH:-}
if [[ -z $scratch ]]; then
    scratch=$(mktemp -d "${TMPDIR:-/tmp}/kelvra-qt-XXXXXX")
    trap 'rm -rf "$scratch"' EXIT
fi
mkdir -p "$scratch"
start=$SECONDS

echo "== Qt for Windows: fetching the qt6-base $qt_version source into $scratch"
src=$scratch/qtbase-src
if [[ ! -f $src/configure ]]; then
    add_source_line
    (cd "$scratch" && apt-get source --download-only "qt6-base=$qt_version" </dev/null) ||
        fail "apt-get source failed: is there a deb-src line for Debian's main section?"
    rm -rf "$src"
    dpkg-source -x "$scratch"/qt6-base_*.dsc "$src" >/dev/null # applies Debian's patches
fi

echo "== Qt for Windows: configuring"
build=$scratch/qtbase-build
rm -rf "$build"
mkdir -p "$build"
(cd "$build" && "$src/configure" -prefix "$cache" "${options[@]}" -- "${cmake_options[@]}" \
    </dev/null >"$scratch/configure.log" 2>&1) ||
    { tail -n 40 "$scratch/configure.log" >&2; fail "configure failed (log: $scratch/configure.log)"; }
echo "   configured in $((SECONDS - start)) s"

echo "== Qt for Windows: building with $jobs jobs"
cmake --build "$build" --parallel "$jobs" </dev/null >"$scratch/build.log" 2>&1 ||
    { tail -n 40 "$scratch/build.log" >&2; fail "the build failed (log: $scratch/build.log)"; }
cmake --install "$build" >"$scratch/install.log" 2>&1 ||
    { tail -n 40 "$scratch/install.log" >&2; fail "the install failed (log: $scratch/install.log)"; }

stamp_text >"$stamp.new"
mv "$stamp.new" "$stamp"
echo "== Qt for Windows: built in $((SECONDS - start)) s into $cache"
echo "$cache" >&3
