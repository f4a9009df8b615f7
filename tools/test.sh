#!/bin/sh
# Sets up, builds and runs every test: the unit tests in a release build and again under the
# address and undefined-behaviour sanitizers, then the further checks of tools/check.d (the
# journeys in a real terminal, the installed package, the fuzzers, the server tests), each given
# the release build. Warnings are errors in the release build; the sanitizer build lets them
# pass, since GCC's analysis of sanitized code gives false alarms.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/tools/setup.sh"

BUILD="$ROOT/build-test"
"$ROOT/tools/build.sh" "$BUILD" -DVEX_TESTS=ON
ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)"

SAN="$ROOT/build-sanitize"
"$ROOT/tools/build.sh" "$SAN" -DVEX_TESTS=ON -DVEX_BENCH=OFF -DVEX_SANITIZE=ON -DVEX_WERROR=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$SAN" --output-on-failure -j "$(nproc)"

export BUILD ROOT
for check in "$ROOT"/tools/check.d/*.sh; do
    [ -e "$check" ] || continue
    echo "== $(basename "$check")"
    "$check"
done
echo "All tests passed."
