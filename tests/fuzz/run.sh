#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS seconds on a scratch copy of its
# committed seed corpus, both at once.
#
#   bash tests/fuzz/run.sh SECONDS [BUILD_DIR]      # CI: 20 seconds; a longer run: 600
#
# BUILD_DIR defaults to build-fuzz at the top of the repository. Logs, the grown corpora and the
# inputs of any failure stay in BUILD_DIR/run/. Exits non-zero on a crash, a sanitizer report,
# a broken property, a hang (over 10 s for one input) or memory over 2 GB.
set -euo pipefail

if [[ $# -lt 1 || ! $1 =~ ^[0-9]+$ ]]; then
    echo "usage: $0 SECONDS [BUILD_DIR]" >&2
    exit 2
fi
seconds=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${2:-$(cd "$here/../.." && pwd)/build-fuzz}
fuzzers=(numbers settings rotctld countryfile http pst)

generator=()
if command -v ninja >/dev/null; then
    generator=(-G Ninja)
fi
CC=clang CXX=clang++ cmake -S "$here/standalone" -B "$build" "${generator[@]}" -DKELVRA_FUZZ=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined >/dev/null
cmake --build "$build" --target "${fuzzers[@]/#/fuzz_}" -j8

run=$build/run
rm -rf "$run"
mkdir -p "$run"
pids=()
for name in "${fuzzers[@]}"; do
    cp -r "$here/corpus/$name" "$run/corpus-$name"
    mkdir -p "$run/artifacts-$name"
    "$build/fuzz/fuzz_$name" "$run/corpus-$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$run/artifacts-$name/" >"$run/fuzz_$name.log" 2>&1 &
    pids+=($!)
done

failed=0
for i in "${!fuzzers[@]}"; do
    name=${fuzzers[$i]}
    log=$run/fuzz_$name.log
    rc=0
    wait "${pids[$i]}" || rc=$?
    if [[ $rc -ne 0 ]] || grep -qE 'ERROR: (Address|Leak|Undefined)Sanitizer|runtime error:|property failed' "$log"; then
        echo "fuzz_$name: FAILED (exit $rc); log $log, inputs in $run/artifacts-$name/" >&2
        tail -n 40 "$log" >&2
        failed=1
        continue
    fi
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz_$name: ${executions:-?} executions"
done
exit $failed
