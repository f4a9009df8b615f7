#!/bin/sh
# Builds the programs of one's own in examples/ against an installed vex package, with CMake and
# with pkg-config, and runs them: examples/own-folders (its own console/ and dos/ headers beside
# the library's; a unit test on vex::testing) must pass, examples/stock must start and, without
# a terminal, end with status 2 (which shows that it finds its libraries). Neither sets a C++
# standard in CMake: the library's targets ask for C++20 themselves.
#   sh tools/consumer-builds.sh ROOT WORK [PREFIX]
# Without PREFIX the package is looked for where the system keeps packages (libvex-dev: /usr).
set -eu
ROOT=$1
WORK=$2
PREFIX=${3:-}
mkdir -p "$WORK"
cmake_prefix=""
rpath=""
if [ -n "$PREFIX" ]; then
    cmake_prefix="-DCMAKE_PREFIX_PATH=$PREFIX"
    # The library folder: lib, or lib/<multiarch> in a build for /usr.
    pc=$(find "$PREFIX" -path '*/pkgconfig/vex.pc' | head -1)
    [ -n "$pc" ] || { echo "no vex.pc under $PREFIX"; exit 1; }
    libdir=$(dirname "$(dirname "$pc")")
    PKG_CONFIG_PATH="$libdir/pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}"
    export PKG_CONFIG_PATH
    rpath="-Wl,-rpath,$libdir"
fi

run() {  # run LOG COMMAND...: the command's output goes to LOG, shown when it fails
    log=$1
    shift
    "$@" >"$log" 2>&1 || { cat "$log"; echo "failed: $*"; exit 1; }
}

ends_without_terminal() {  # a program with no terminal says so and ends with status 2
    status=0
    "$1" </dev/null >"$WORK/no-terminal.log" 2>&1 || status=$?
    [ "$status" -eq 2 ] || { cat "$WORK/no-terminal.log"; echo "$1: status $status, not 2"; exit 1; }
}

for example in stock own-folders; do
    # shellcheck disable=SC2086
    run "$WORK/$example-cmake.log" cmake -S "$ROOT/examples/$example" -B "$WORK/cmake-$example" \
        $cmake_prefix -DCMAKE_BUILD_TYPE=Release
    run "$WORK/$example-build.log" cmake --build "$WORK/cmake-$example"
done
run "$WORK/own-cmake-run.log" "$WORK/cmake-own-folders/own_folders_test"
ends_without_terminal "$WORK/cmake-stock/stock"

# shellcheck disable=SC2046,SC2086
run "$WORK/stock-pc.log" c++ -std=c++20 -O1 "$ROOT/examples/stock/main.cpp" -o "$WORK/stock-pc" \
    $(pkg-config --cflags --libs vex) $rpath
# shellcheck disable=SC2046,SC2086
run "$WORK/own-pc.log" c++ -std=c++20 -O1 -I"$ROOT/examples/own-folders" \
    "$ROOT/examples/own-folders/own_folders_test.cpp" -o "$WORK/own-pc" \
    $(pkg-config --cflags --libs vex-testing) $rpath
run "$WORK/own-pc-run.log" "$WORK/own-pc"
ends_without_terminal "$WORK/stock-pc"
echo "examples against the package (CMake and pkg-config): ok"
