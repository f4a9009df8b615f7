#!/bin/sh
# Sets up, builds and runs every test: the unit tests in a release build with GCC, and again
# built with clang under the address and undefined-behaviour sanitizers, then the further checks
# of tools/check.d (the format, the installed package, the journeys in a real terminal, the
# server tests, the fuzzers, a fresh Debian machine), each given the release build. Warnings are
# errors in both builds, benchmarks included, so every target builds clean with both compilers.
# It installs what building and running the programs needs and what the tests add
# (tools/deps/run/ and tools/deps/test/).
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/tools/setup.sh" test

# A run that finds no tests (GoogleTest missing, say) is a failure, not a pass.
BUILD="$ROOT/build-test"
"$ROOT/tools/build.sh" "$BUILD" -DVEX_TESTS=ON -DVEX_BENCH=ON -DVEX_WERROR=ON
ctest --test-dir "$BUILD" --no-tests=error --output-on-failure -j "$(nproc)"

# clang, not GCC, for the sanitizers: GCC's analysis of sanitized code gives false alarms that
# warnings-as-errors would stop on. VEX_TEST_SANITIZE=0 leaves this build and run out (the
# fresh-machine check offers it for slow machines).
if [ "${VEX_TEST_SANITIZE:-1}" != 0 ]; then
    SAN="$ROOT/build-sanitize-clang"
    CC=clang-16 CXX=clang++-16 "$ROOT/tools/build.sh" "$SAN" -DVEX_TESTS=ON -DVEX_BENCH=ON \
        -DVEX_WERROR=ON -DVEX_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir "$SAN" --no-tests=error --output-on-failure -j "$(nproc)"
fi

export BUILD ROOT
for check in "$ROOT"/tools/check.d/*.sh; do
    [ -e "$check" ] || continue
    echo "== $(basename "$check")"
    "$check"
done
echo "All tests passed."
