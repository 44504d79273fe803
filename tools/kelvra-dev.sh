#!/usr/bin/env bash
# Set-up for a fresh Debian 12 machine: installs what is missing, builds, then runs the console
# against the bundled controller simulator ("run") or runs every test ("test").
# Usage: bash tools/kelvra-dev.sh run|test|bench
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
packages=(build-essential cmake ninja-build qt6-base-dev qt6-base-dev-tools libgl-dev
          libgtest-dev libbenchmark-dev clang clang-format libclang-rt-14-dev xvfb xauth x11-utils
          fonts-liberation2 fonts-dejavu-core libhamlib-utils xdotool git)

install_missing() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

build() { # build-dir, extra cmake arguments...
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    cmake --build "$dir" -j"$(nproc)"
}

run_tests() { # build-dir
    QT_QPA_PLATFORM=offscreen ctest --test-dir "$1" --output-on-failure -j"$(nproc)" --timeout 600
}

case "${1:-}" in
run)
    install_missing
    build "$root/build"
    exec "$root/tools/demo.sh" "$root/build"
    ;;
test)
    install_missing
    clang-format --dry-run --Werror $(git -C "$root" ls-files '*.cpp' '*.h' | sed "s|^|$root/|")
    build "$root/build"
    run_tests "$root/build"
    echo "== again with AddressSanitizer and UndefinedBehaviorSanitizer"
    build "$root/build-asan" -DKELVRA_SANITIZE=ON -DKELVRA_BENCHMARKS=OFF
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        run_tests "$root/build-asan"
    echo "== fuzzing the settings lookup and the number helpers (a longer run: bash tests/fuzz/run.sh 600)"
    bash "$root/tests/fuzz/run.sh" 20 "$root/build-fuzz"
    ;;
bench)
    install_missing
    build "$root/build"
    "$root/build/console/bench/console_bench"
    bash "$root/tools/bench-idle.sh" "$root/build" 60
    ;;
*)
    echo "usage: bash tools/kelvra-dev.sh run|test|bench" >&2
    exit 2
    ;;
esac
