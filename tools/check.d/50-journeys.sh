#!/bin/sh
# End-to-end journeys: the real programs inside tmux, read back cell by cell (see
# docs/journeys.md).
# $BUILD is the build folder, $ROOT the repository.
set -eu
: "${BUILD:?the build folder}" "${ROOT:?the repository}"
for tool in tmux python3 sqlite3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "50-journeys: $tool is not installed (tools/deps/test/journeys.txt)" >&2
        exit 1
    fi
done
exec python3 "$ROOT/journeys/run.py" "$BUILD"
