#!/bin/sh
# Fuzzing: builds the libFuzzer targets of fuzz/ with clang (address and undefined-behaviour
# sanitizers) into $ROOT/build-fuzz, then runs each for a bounded time from its seed corpus.
# A crash, a hang, a leak or a broken invariant fails the run; the input that caused it is kept
# under build-fuzz/findings/ and the target's log under build-fuzz/logs/.
#
# FUZZ_SECONDS sets the time per target (60); FUZZ_TARGETS limits the run to some targets.
set -eu
: "${ROOT:?ROOT must name the repository}"
OUT="$ROOT/build-fuzz"
SECONDS_EACH="${FUZZ_SECONDS:-60}"

cxx=""
for c in clang++-16 clang++-17 clang++-18 clang++-15; do
    if command -v "$c" >/dev/null 2>&1; then cxx="$c"; break; fi
done
if [ -z "$cxx" ]; then
    echo "fuzz: no clang 15 or later (tools/deps/test/clang.txt lists clang-16)" >&2
    exit 1
fi
cc=$(echo "$cxx" | sed 's/clang++/clang/')

CC="$cc" CXX="$cxx" cmake -S "$ROOT" -B "$OUT" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVEX_FUZZ=ON -DVEX_TESTS=OFF -DVEX_BENCH=OFF -DVEX_WERROR=ON >/dev/null
cmake --build "$OUT" -j "$(nproc)"

mkdir -p "$OUT/findings" "$OUT/logs" "$OUT/corpus"
targets="${FUZZ_TARGETS:-$(cd "$OUT/fuzz" && ls fuzz_* | sed 's/^fuzz_//')}"
failed=""
for t in $targets; do
    bin="$OUT/fuzz/fuzz_$t"
    work="$OUT/corpus/$t"
    log="$OUT/logs/$t.log"
    mkdir -p "$work" "$OUT/findings/$t"
    status=0
    # The seeds and what earlier runs kept go in; new finds stay in the working corpus.
    "$bin" "$work" "$ROOT/fuzz/corpus/$t" -max_total_time="$SECONDS_EACH" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$OUT/findings/$t/" >"$log" 2>&1 || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | sed 's/cov: //')
    echo "fuzz_$t: ${runs:-?} runs in ${SECONDS_EACH} s, ${cov:-?} edges covered"
    if [ "$status" -ne 0 ]; then
        echo "fuzz_$t FAILED (exit $status); the end of its log:" >&2
        tail -40 "$log" >&2
        echo "the input is kept in:" >&2
        ls -1 "$OUT/findings/$t"/* >&2 || true
        failed="$failed $t"
    fi
done
if [ -n "$failed" ]; then
    echo "fuzz: findings in:$failed" >&2
    exit 1
fi
