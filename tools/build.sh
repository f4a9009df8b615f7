#!/bin/sh
# Configures and builds into a folder: tools/build.sh BUILD_DIR [extra cmake arguments].
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$1
shift
generator=""
command -v ninja >/dev/null 2>&1 && generator="-G Ninja"
# shellcheck disable=SC2086
cmake -S "$ROOT" -B "$BUILD" $generator -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
