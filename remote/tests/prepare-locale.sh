#!/bin/sh
# Generates the Polish locale (decimal comma) that the remote-control tests use to talk like
# trackers running in such a locale. Run once as root before the tests:
#   sh remote/tests/prepare-locale.sh
# Needs the Debian package "locales"; installs it when missing.
set -eu
if locale -a 2>/dev/null | grep -qix 'pl_PL.utf8'; then
    exit 0
fi
if ! command -v locale-gen >/dev/null 2>&1; then
    apt-get install -y -o DPkg::Lock::Timeout=600 locales
fi
if grep -q '^# *pl_PL.UTF-8 UTF-8' /etc/locale.gen; then
    sed -i 's/^# *pl_PL.UTF-8 UTF-8/pl_PL.UTF-8 UTF-8/' /etc/locale.gen
elif ! grep -q '^pl_PL.UTF-8 UTF-8' /etc/locale.gen; then
    echo 'pl_PL.UTF-8 UTF-8' >>/etc/locale.gen
fi
locale-gen
locale -a | grep -qix 'pl_PL.utf8'
