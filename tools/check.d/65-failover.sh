#!/bin/sh
# The record manager across a failover: a private primary and synchronous standby
# (tools/pg-test-pair.sh), the failover tests (named Failover...) against them: eight
# workstations changing one file while the primary is lost and the standby promoted, back and
# forth, and the same with the standby made asynchronous (what it loses is reported).
# A skipped failover test here is a failure: this step exists to run them.
set -eu
: "${BUILD:?the build folder}" "${ROOT:?the repository root}"
exec "$ROOT/tools/pg-test-pair.sh" run sh -c '
    status=0
    out=$(ctest --test-dir "$1" --no-tests=error -R "^Failover" -V --output-on-failure 2>&1) || status=$?
    printf "%s\n" "$out"
    [ "$status" -eq 0 ] || exit "$status"
    if printf "%s\n" "$out" | grep -q "\*\*\*Skipped"; then
        echo "65-failover: failover tests were skipped although the pair runs" >&2
        exit 1
    fi
' sh "$BUILD"
