#!/usr/bin/env bash
# Set-up for a fresh Debian 12 machine: installs what is missing, builds, then does one of these:
# Usage: bash tools/kelvra-dev.sh run|test|bench|windows|test-user
#   run    opens the console on the bundled controller simulator (only what the console and
#          the simulator need is installed and built; no test tools);
#   test   runs every test, as CI does (installs the test tools too, and builds Hamlib 4.6's
#          rotctl once from Debian 13's source into /var/cache/kelvra/hamlib-4.6.2: see
#          tools/build-hamlib46.sh);
#   bench  runs the benchmarks;
#   windows  builds the console for Windows (Qt for Windows is built once from Debian's source
#          into /var/cache/kelvra/qt-6.4.2-mingw, or KELVRA_QT_WINDOWS) and packs the zip and the
#          installer (tools/windows/build.sh); prints their paths;
#   test-user  as an ordinary user, only the tests whose result depends on who runs them (ctest's
#          label ordinary-user: serial lines and their locks, file and folder permissions,
#          consoles ended while they hold a line), then the Debian package installed through sudo
#          and the README's recipe tried by a new user; CI runs it after test, as a user it makes.
#   Installing needs root: run it as root or as a user who may use sudo. KELVRA_JOBS sets the
#   number of parallel build and test jobs (default: the number of processors).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=${KELVRA_JOBS:-$(nproc)}

# What the console and the simulator need to build and to show a window, on a display or on a
# virtual one (xvfb), and a way to take a look at the virtual one (imagemagick's import).
run_packages=(build-essential cmake ninja-build qt6-base-dev qt6-base-dev-tools libgl-dev dpkg-dev
              fonts-liberation2 fonts-dejavu-core xvfb xauth imagemagick)
# What the tests, the format check, the sanitizer and fuzz builds and the benchmarks need.
test_packages=(git clang clang-format libclang-rt-14-dev libgtest-dev googletest libbenchmark-dev
               libhamlib-utils python3-hamlib wwl hamradio-files locales socat
               twm x11-apps x11-utils xdotool xvfb xauth imagemagick
               g++-mingw-w64-x86-64 wine64
               desktop-file-utils appstream lintian dpkg-dev file
               libxcb1-dev pkg-config
               chromium chromium-driver python3-selenium)
# What the Windows build needs besides the run packages: the cross compiler, Debian's Qt source
# (apt-get source, from dpkg-dev), the installer maker, Wine and unzip for its tests, and the
# country file that the package ships (hamradio-files).
windows_packages=(g++-mingw-w64-x86-64 dpkg-dev nsis wine64 unzip hamradio-files)

step() { echo "== $*"; }

fail() {
    echo "kelvra-dev.sh: $*" >&2
    exit 1
}

as_root() { # command...: runs it as root, through sudo when this is an ordinary user
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo "$@"
    else
        fail "installing needs root, and sudo is not installed: run 'bash tools/kelvra-dev.sh ${mode}' as root (su -), or install sudo and run it as a user who may use it"
    fi
}

install_missing() { # package...
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    step "installing: ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

format_check() { # C++ files only: a formatter must never touch the shell scripts
    clang-format --dry-run --Werror $(git -C "$root" ls-files '*.cpp' '*.h' | sed "s|^|$root/|")
}

configure() { # build-dir, extra cmake arguments...
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
}

build() { # build-dir, extra cmake arguments...
    configure "$@"
    cmake --build "$1" -j"$jobs"
}

run_tests() { # build-dir, extra ctest arguments...
    QT_QPA_PLATFORM=offscreen ctest --test-dir "$1" --output-on-failure -j"$jobs" --timeout 600 "${@:2}"
}

mode=${1:-}
case "$mode" in
run)
    install_missing "${run_packages[@]}"
    build "$root/build-run" -DBUILD_TESTING=OFF
    exec bash "$root/tools/demo.sh" "$root/build-run"
    ;;
test)
    install_missing "${run_packages[@]}" "${test_packages[@]}" "${windows_packages[@]}"
    step "Hamlib 4.6's rotctl (PstRotator's client, model 3), built once from Debian 13's source or reused"
    KELVRA_JOBS=$jobs bash "$root/tools/build-hamlib46.sh" >/dev/null
    step "format check"
    format_check
    step "build and run every test"
    build "$root/build" -DBUILD_TESTING=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
    run_tests "$root/build"
    step "the side-by-side benchmark, a short smoke run (the figures: bash tools/sidebyside/sidebyside.sh)"
    bash "$root/tools/sidebyside/sidebyside.sh" --build "$root/build" --runs 2 --seconds 1 --yardsticks
    step "again with AddressSanitizer and UndefinedBehaviorSanitizer"
    build "$root/build-asan" -DBUILD_TESTING=ON -DKELVRA_SANITIZE=ON -DKELVRA_BENCHMARKS=OFF \
        -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        run_tests "$root/build-asan"
    step "the layers below the window cross-built for Windows and run under Wine"
    bash "$root/tests/windows/run.sh"
    step "the console for Windows: Qt for Windows built or reused, kelvra.exe packed, run under Wine"
    windows_start=$SECONDS
    KELVRA_JOBS=$jobs bash "$root/tools/windows/build.sh" "$root/build-win64"
    bash "$root/tests/windows/console_e2e.sh" "$root/build-win64/packages" "$root/build"
    bash "$root/tests/windows/web_e2e.sh" "$root/build-win64/packages" "$root/build"
    bash "$root/tests/windows/reopen_e2e.sh" "$root/build-win64/packages" "$root/build"
    bash "$root/tools/sidebyside/sidebyside.sh" --build "$root/build" --runs 1 --seconds 1 --wine "$root/build-win64"
    step "the Windows step took $((SECONDS - windows_start)) s"
    step "the Debian package: built, installed, run on the installed simulator, removed"
    bash "$root/tests/install/run.sh"
    step "fuzzing the settings lookup, the number helpers, the rotctld protocol and the PST datagrams (a longer run: bash tests/fuzz/run.sh 600)"
    bash "$root/tests/fuzz/run.sh" 20 "$root/build-fuzz"
    step "all tests passed"
    ;;
test-user)
    [ "$(id -u)" -ne 0 ] ||
        fail "test-user checks what an ordinary user sees: run it as one (as root, bash .ci/run --user-only makes one and runs it)"
    install_missing "${run_packages[@]}" "${test_packages[@]}"
    step "build what the tests that depend on the user run"
    configure "$root/build" -DBUILD_TESTING=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
    cmake --build "$root/build" -j"$jobs" --target ordinary_user_tests
    step "run them as $(id -un)"
    run_tests "$root/build" -L ordinary-user --no-tests=error
    step "the Debian package through sudo, and the README's recipe tried by a new user"
    bash "$root/tests/install/run.sh"
    step "all tests that depend on the user passed as $(id -un)"
    ;;
bench)
    install_missing "${run_packages[@]}" "${test_packages[@]}"
    build "$root/build" -DBUILD_TESTING=ON -DKELVRA_BENCHMARKS=ON
    "$root/build/console/bench/console_bench"
    "$root/build/geo/bench/geo_bench"
    bash "$root/tools/bench-idle.sh" "$root/build" 60
    bash "$root/tools/bench-poll.sh" "$root/build" 500
    bash "$root/tools/bench-startup.sh" "$root/build"
    bash "$root/tools/sidebyside/sidebyside.sh" --build "$root/build" --yardsticks
    ;;
windows)
    install_missing "${run_packages[@]}" "${windows_packages[@]}"
    KELVRA_JOBS=$jobs bash "$root/tools/windows/build.sh" "$root/build-win64"
    ;;
*)
    echo "usage: bash tools/kelvra-dev.sh run|test|bench|windows|test-user" >&2
    exit 2
    ;;
esac
