#!/bin/sh
# Installs the built package into a scratch prefix and builds the example program against it,
# as a programmer using the library in a program of their own would.
set -eu
PREFIX=$(mktemp -d)
trap 'rm -rf "$PREFIX"' EXIT
cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null
for f in bin/vexdemo bin/vexform bin/mkcust share/vex/VEXDEMO.BAS lib/cmake/vex/vexConfig.cmake \
         include/vex/input/field_input.h; do
    [ -e "$PREFIX/$f" ] || { echo "not installed: $f"; exit 1; }
done
cmake -S "$ROOT/examples/stock" -B "$PREFIX/build-stock" -DCMAKE_PREFIX_PATH="$PREFIX" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$PREFIX/build-stock" >/dev/null
[ -x "$PREFIX/build-stock/stock" ] || { echo "the example did not build"; exit 1; }
echo "installed package and example program: ok"
