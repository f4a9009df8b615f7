#!/bin/sh
# The record manager on a PostgreSQL server: a private cluster in a temporary folder (Unix
# socket only, an unprivileged user); the server tests (named Pg... or .../Pgsql) against it,
# then vexdemo's item 4 in tmux with the record read back through psql, and the journeys that
# need a server (vexbrowse's); the cluster stopped at the end.
# A skipped server test here is a failure: this step exists to run them.
set -eu
: "${BUILD:?the build folder}" "${ROOT:?the repository root}"
for tool in tmux psql; do
    if ! command -v $tool >/dev/null 2>&1; then
        echo "60-pgsql: $tool is not installed (tools/deps/test/pgsql.txt)" >&2
        exit 1
    fi
done
exec "$ROOT/tools/pg-test-server.sh" run sh -c '
    status=0
    out=$(ctest --test-dir "$1" --no-tests=error -R "(^Pg|/Pgsql)" --output-on-failure -j4 2>&1) || status=$?
    printf "%s\n" "$out"
    [ "$status" -eq 0 ] || exit "$status"
    if ! printf "%s\n" "$out" | grep -q "tests passed"; then
        echo "60-pgsql: no server tests found in $1" >&2
        exit 1
    fi
    if printf "%s\n" "$out" | grep -q "\*\*\*Skipped"; then
        echo "60-pgsql: server tests were skipped although a server runs" >&2
        exit 1
    fi
    python3 "$2/journeys/run.py" "$1" --only "on the server" || exit $?
    exec python3 "$2/tools/pgsql-journey.py" "$1"
' sh "$BUILD" "$ROOT"
