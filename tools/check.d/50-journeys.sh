#!/bin/sh
# End-to-end journeys: the real programs inside tmux, read back cell by cell.
# $BUILD is the build folder, $ROOT the repository.
set -eu
: "${BUILD:?the build folder}" "${ROOT:?the repository}"
if ! command -v tmux >/dev/null 2>&1; then
    echo "50-journeys: tmux is not installed (tools/deps/terminal.txt)" >&2
    exit 1
fi
exec python3 "$ROOT/journeys/run.py" "$BUILD"
