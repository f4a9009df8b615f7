#!/bin/sh
# Sets up, builds and starts vexdemo in its working folder run/, which holds the files the
# program reads: VEXDEMO.BAS, and CUSTOMER.MAS made by mkcust when it is missing. It installs
# only what building and running the programs needs (tools/deps/run/).
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/tools/setup.sh" run
"$ROOT/tools/build.sh" "$ROOT/build" -DVEX_TESTS=OFF -DVEX_BENCH=OFF
mkdir -p "$ROOT/run"
cd "$ROOT/run"
[ -f VEXDEMO.BAS ] || cp "$ROOT/programs/vexdemo/VEXDEMO.BAS" . 2>/dev/null || true
if [ ! -f CUSTOMER.MAS ] && [ -x "$ROOT/build/programs/mkcust/mkcust" ]; then
    "$ROOT/build/programs/mkcust/mkcust"
fi
exec "$ROOT/build/programs/vexdemo/vexdemo"
