#!/usr/bin/env bash
# Sourced by the scripts that take a package's source from Debian (tools/windows/build-qt.sh,
# tools/build-hamlib46.sh): root through sudo for an ordinary user, and a deb-src line for
# Debian's main section, which apt-get source needs, added when there is none.
# A second function adds a deb-src line for one more Debian release (tools/build-hamlib46.sh takes
# Hamlib 4.6 from Debian 13's source); a source line alone installs nothing from that release.
# Usage: source tools/debian-source.sh; add_source_line; add_release_source_line trixie

as_root() { # command...
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

add_source_line() {
    # A deb-src line of this release's main section, whatever file holds it and in either form; a
    # source line of another release (add_release_source_line's) does not count.
    local codename
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    apt-get indextargets --no-release-info --format '$(RELEASE) $(COMPONENT)' 'Created-By: Sources' 2>/dev/null |
        grep -qx "$codename main" && return 0
    echo "== adding a deb-src line for Debian's main section (/etc/apt/sources.list.d/kelvra-src.sources)"
    printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' \
        "Suites: $codename $codename-updates" 'Components: main' \
        'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
        as_root tee /etc/apt/sources.list.d/kelvra-src.sources >/dev/null
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q </dev/null
}

add_release_source_line() { # codename: a deb-src line for that release's main section, once
    local codename=$1 file=/etc/apt/sources.list.d/kelvra-src-$1.sources
    [[ -f $file ]] && return 0
    echo "== adding a deb-src line for Debian $codename's main section ($file)"
    printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' \
        "Suites: $codename" 'Components: main' \
        'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' |
        as_root tee "$file" >/dev/null
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q </dev/null
}
