#!/bin/sh
# The record manager's server tests: a private PostgreSQL cluster in a temporary folder (Unix
# socket only, an unprivileged user), the tests labelled "pgsql" against it, the cluster stopped.
# A skipped server test here is a failure: this step exists to run them.
set -eu
: "${BUILD:?the build folder}" "${ROOT:?the repository root}"
exec "$ROOT/tools/pg-test-server.sh" run sh -c '
    out=$(ctest --test-dir "$1" -L pgsql --output-on-failure -j4 2>&1) || status=$?
    printf "%s\n" "$out"
    [ "${status:-0}" -eq 0 ] || exit "$status"
    if printf "%s\n" "$out" | grep -q "\*\*\*Skipped"; then
        echo "60-pgsql: server tests were skipped although a server runs" >&2
        exit 1
    fi
' sh "$BUILD"
