#!/usr/bin/env bash
# Cross-builds the console for 64-bit Windows and packs it: kelvra-1.0-win64.zip (one folder:
# kelvra.exe, the DLLs and plug-ins it loads, kelvra.ini, README.txt, the Qt licence notice) and
# kelvra-1.0-win64-setup.exe (a per-user installer). Prints the two paths on its last lines.
#
# Usage: bash tools/windows/build.sh [BUILD_FOLDER]   (default: build-win64 in the source tree)
#   KELVRA_QT_WINDOWS  the Qt for Windows cache (default /var/cache/kelvra/qt-6.4.2-mingw); it is
#                      built first when missing or stale (tools/windows/build-qt.sh)
#   KELVRA_JOBS        parallel build jobs (default: the number of processors)
# Needs what tools/kelvra-dev.sh windows installs (MinGW-w64, nsis, the host Qt 6, cmake, ninja).
# The picture tool runs on the build machine, so it is built natively first, in
# BUILD_FOLDER/native-artgen. Works as root or as an ordinary user, with no display and no stdin.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build-win64}
jobs=${KELVRA_JOBS:-$(nproc)}
mkdir -p "$build"
build=$(cd "$build" && pwd)

qt=$(KELVRA_QT_JOBS=${KELVRA_QT_JOBS:-$jobs} bash "$root/tools/windows/build-qt.sh")
[[ -f $qt/lib/cmake/Qt6/qt.toolchain.cmake ]] || { echo "build.sh: no Qt for Windows in '$qt'" >&2; exit 1; }

echo "== the picture tool, built for this machine"
cmake -S "$root" -B "$build/native-artgen" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DKELVRA_BENCHMARKS=OFF >"$build/native-artgen.log" || { cat "$build/native-artgen.log" >&2; exit 1; }
cmake --build "$build/native-artgen" -j"$jobs" --target kelvra-artgen </dev/null

echo "== kelvra.exe, cross-built against $qt"
cmake -S "$root" -B "$build/app" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DKELVRA_BENCHMARKS=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
    -DKELVRA_ARTGEN="$build/native-artgen/tools/artgen/kelvra-artgen" \
    >"$build/app-configure.log" ||
    { cat "$build/app-configure.log" >&2; exit 1; }
cmake --build "$build/app" -j"$jobs" </dev/null

echo "== packing"
(cd "$build/app" && cpack -C Release --config CPackConfig.cmake -B "$build/packages" </dev/null >"$build/cpack.log") ||
    { cat "$build/cpack.log" >&2; exit 1; }
zip=$build/packages/kelvra-1.0-win64.zip
setup=$build/packages/kelvra-1.0-win64-setup.exe
[[ -f $zip && -f $setup ]] || { cat "$build/cpack.log" >&2; echo "build.sh: cpack made no zip or installer" >&2; exit 1; }
echo "== the Windows deliverables:"
echo "$zip"
echo "$setup"
