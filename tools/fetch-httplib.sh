#!/usr/bin/env bash
# Fetches cpp-httplib's single header from Debian's own source of the version Debian packages
# (libcpp-httplib-dev), once, into a cache folder that later builds reuse; the console compiles it
# in without TLS, on Linux and for Windows. Debian's packaged library is built with OpenSSL,
# brotli and zlib, which would cost the console 2.5 MB of private memory even with the page off.
# Prints the cache folder on standard output, and everything else on standard error.
#
# Usage: bash tools/fetch-httplib.sh [CACHE_FOLDER]
#   CACHE_FOLDER  default: $KELVRA_HTTPLIB, else /var/cache/kelvra/cpp-httplib-0.11.4
#
# The header needs no build (the console serves plain HTTP; docs/web.md says how to add TLS in
# front). The cache holds a stamp (kelvra-httplib.stamp)
# naming the source version, written after the header, so a half-filled cache is filled again.
# Needs dpkg-dev (apt-get source) and a deb-src line for Debian's main section (added when
# missing). Works as root or as an ordinary user who may use sudo (for the cache only).
set -euo pipefail
exec 3>&1 1>&2

version=0.11.4+ds-1+deb12u1
cache=${1:-${KELVRA_HTTPLIB:-/var/cache/kelvra/cpp-httplib-0.11.4}}
stamp=$cache/kelvra-httplib.stamp

if [[ -f $stamp && "$(cat "$stamp")" == "cpp-httplib $version" && -f $cache/httplib.h ]]; then
    echo "== cpp-httplib: reusing $cache"
    echo "$cache" >&3
    exit 0
fi

source "$(dirname "${BASH_SOURCE[0]}")/debian-source.sh" # as_root, add_source_line

mkdir -p "$cache" 2>/dev/null || as_root install -d -o "$(id -u)" -g "$(id -g)" "$cache"
[[ -w $cache ]] || as_root chown "$(id -u):$(id -g)" "$cache"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kelvra-httplib-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
echo "== cpp-httplib: fetching Debian's cpp-httplib $version source"
add_source_line
(cd "$scratch" && apt-get source --download-only "cpp-httplib=$version" </dev/null) ||
    { echo "fetch-httplib.sh: apt-get source failed: is there a deb-src line for Debian's main section?" >&2; exit 1; }
dpkg-source -x "$scratch"/cpp-httplib_*.dsc "$scratch/src" >/dev/null
header=$scratch/src/httplib.h
grep -q '#define CPPHTTPLIB_VERSION "0.11.4"' "$header" ||
    { echo "fetch-httplib.sh: $header is not cpp-httplib 0.11.4" >&2; exit 1; }
# The single header carries the whole library unless a split was made from it.
grep -q 'inline bool Server::listen_after_bind' "$header" ||
    { echo "fetch-httplib.sh: $header holds no implementation" >&2; exit 1; }
rm -f "$stamp"
cp "$header" "$scratch/src/LICENSE" "$cache/"
echo "cpp-httplib $version" >"$stamp"
echo "== cpp-httplib: $cache"
echo "$cache" >&3
