#!/usr/bin/env bash
# Builds Hamlib 4.6's rotctl from Debian 13's own hamlib source, once, into a cache folder that
# later test runs reuse: Debian 12 packages Hamlib 4.5, whose rotctl has no PstRotator backend
# (model 3), which the console's PST server is tested with. Prints the cache folder on standard
# output, and everything else on standard error.
#
# Usage: bash tools/build-hamlib46.sh [CACHE_FOLDER | --print-stamp]
#   CACHE_FOLDER  default: $KELVRA_HAMLIB46, else /var/cache/kelvra/hamlib-4.6.2
#   KELVRA_JOBS   parallel build jobs (default: 4)
# The rotctl built is CACHE_FOLDER/bin/rotctl. The cache holds a stamp (kelvra-hamlib.stamp)
# naming the source version and the configure options, written last, so a half-built cache is
# built again. Needs dpkg-dev, build-essential and pkg-config (tools/kelvra-dev.sh test installs
# them); adds a deb-src line for Debian 13 (trixie) when there is none. Takes about 3 minutes.
set -euo pipefail
exec 3>&1 1>&2 # standard output carries the cache folder alone

version=4.6.2-1
cache=${1:-${KELVRA_HAMLIB46:-/var/cache/kelvra/hamlib-4.6.2}}
[[ $cache != --print-stamp ]] || cache=${KELVRA_HAMLIB46:-/var/cache/kelvra/hamlib-4.6.2}
jobs=${KELVRA_JOBS:-4}
# The client programs only: no language bindings, no documentation; and no readline, so that a
# machine with libreadline-dev builds the same rotctl as a fresh one (its prompt, "Rotator
# command: ", then stands before each answer read from a pipe).
options=(--without-cxx-binding --without-perl-binding --without-python-binding
         --without-tcl-binding --without-lua-binding --without-readline --disable-static --disable-html-matrix)

fail() {
    echo "build-hamlib46.sh: $*" >&2
    exit 1
}

stamp_text() { printf 'hamlib %s\nconfigure %s\n' "$version" "${options[*]}"; }
stamp=$cache/kelvra-hamlib.stamp
if [[ ${1:-} == --print-stamp ]]; then
    stamp_text >&3
    exit 0
fi
if [[ -f $stamp && "$(cat "$stamp")" == "$(stamp_text)" && -x $cache/bin/rotctl ]]; then
    echo "== Hamlib $version: reusing $cache"
    echo "$cache" >&3
    exit 0
fi

source "$(dirname "${BASH_SOURCE[0]}")/debian-source.sh" # as_root, add_release_source_line

if [[ -e $cache ]]; then
    echo "== Hamlib $version: $cache has no matching stamp, building it again"
    rm -rf "${cache:?}"/* 2>/dev/null || as_root rm -rf "${cache:?}"/*
fi
mkdir -p "$cache" 2>/dev/null || as_root install -d -o "$(id -u)" -g "$(id -g)" "$cache"
[[ -w $cache ]] || as_root chown "$(id -u):$(id -g)" "$cache"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kelvra-hamlib-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
start=$SECONDS

echo "== Hamlib $version: fetching Debian's source into $scratch"
add_release_source_line trixie
(cd "$scratch" && apt-get source --download-only "hamlib=$version" </dev/null) ||
    fail "apt-get source hamlib=$version failed: is there a deb-src line for Debian 13 (trixie)?"
# Without Debian's patches (documentation, the Perl and Lua bindings, x32 tests: none touches
# rotctl), which would edit Makefile.am files and so make the build call for automake.
dpkg-source --skip-patches -x "$scratch"/hamlib_*.dsc "$scratch/src" >/dev/null

echo "== Hamlib $version: configuring"
(cd "$scratch/src" && ./configure --prefix="$cache" "${options[@]}" \
    </dev/null >"$scratch/configure.log" 2>&1) ||
    { tail -n 40 "$scratch/configure.log" >&2; fail "configure failed"; }
echo "== Hamlib $version: building with $jobs jobs"
(cd "$scratch/src" && make -j"$jobs" </dev/null >"$scratch/build.log" 2>&1 &&
    make install </dev/null >"$scratch/install.log" 2>&1) ||
    { tail -n 40 "$scratch/build.log" "$scratch/install.log" >&2; fail "the build failed"; }
"$cache/bin/rotctl" --version >/dev/null || fail "the rotctl built does not run"

stamp_text >"$stamp.new"
mv "$stamp.new" "$stamp"
echo "== Hamlib $version: built in $((SECONDS - start)) s into $cache"
echo "$cache" >&3
