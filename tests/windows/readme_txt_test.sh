#!/usr/bin/env bash
# The zip's and the installer's README.txt (packaging/windows/README.txt.in) tells a Windows user
# every settings key the console reads, and nothing of Linux. The keys are taken from the code
# that reads them, so that a new key cannot be left out.
#
# Usage: bash tests/windows/readme_txt_test.sh SOURCE_DIR
set -euo pipefail

source_dir=$(cd "${1:?usage: readme_txt_test.sh SOURCE_DIR}" && pwd)
readme=$source_dir/packaging/windows/README.txt.in
fail() { echo "FAIL: $*" >&2; exit 1; }

# The keys: quoted names with an underscore where their owners declare them (Mem_ stands for
# Mem_N and Mem_N_a).
keys=$(grep -ohE '"[A-Z][A-Za-z]*_[A-Za-z_]*"' "$source_dir/console/ConsoleSettings.cpp" \
    "$source_dir/console/Presets.cpp" "$source_dir/remote/RemoteSettings.h" | tr -d '"' | sort -u)
[[ $(wc -w <<<"$keys") -ge 10 ]] || fail "found only these keys in the settings readers: $keys"
for key in $keys; do
    pattern=$key
    [[ $key == Mem_ ]] && pattern='Mem_(N|[0-9]+)_a'
    grep -qE "(^|[^A-Za-z_])$pattern([^A-Za-z_]|$)" "$readme" || fail "README.txt does not name $key"
done
echo "ok: README.txt names the keys $(tr '\n' ' ' <<<"$keys")"

linux='Linux|Debian|/dev/|ttyS|ttyUSB|ln -s|XDG|~/\.config|\$HOME|mkdir|printf|kelvra-sim|man kelvra|comN|dialout'
if grep -nE "$linux" "$readme"; then fail "README.txt speaks of Linux (lines above)"; fi
grep -q 'see the project' "$readme" && fail "README.txt sends the user to the project's README"
echo "ok: nothing of Linux"
