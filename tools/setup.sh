#!/bin/sh
# Installs the Debian packages of a purpose, skipping the ones already present:
#   tools/setup.sh run    what building and running the programs needs (tools/deps/run/*.txt)
#   tools/setup.sh test   that and what the tests add (tools/deps/test/*.txt); the default
# Run as root, or as a user who may use sudo. A package that cannot be installed stops the
# set-up with its name and apt's own message, and exit status 1.
#
# Installing the PostgreSQL server creates no system cluster: the tests start a private one
# (tools/pg-test-server.sh), so nothing listens on port 5432 or starts at boot.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
DEPS="$ROOT/tools/deps"

purpose=${1:-test}
case $purpose in
    run) lists="$DEPS/run/*.txt" ;;
    test) lists="$DEPS/run/*.txt $DEPS/test/*.txt" ;;
    *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac
for f in "$DEPS"/*.txt; do
    [ -e "$f" ] || continue
    echo "setup: $f: packages go into tools/deps/run/ or tools/deps/test/ (tools/deps/README.md)" >&2
    exit 2
done

# shellcheck disable=SC2086
wanted=$(cat $lists | sed 's/#.*//' | tr -s ' \t' '\n' | grep -v '^$' | sort -u)
installed() {
    case $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true) in
        *"install ok installed"*) return 0 ;;
    esac
    return 1
}
not_installed() {
    out=""
    for pkg in $wanted; do
        installed "$pkg" || out="$out $pkg"
    done
    echo "$out"
}
missing=$(not_installed)
[ -z "$missing" ] && exit 0

as_root=""
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 || {
        echo "setup: these packages are missing and installing them needs root:$missing" >&2
        exit 1
    }
    as_root="sudo"
fi

log=$(mktemp)
trap 'rm -f "$log" "$log.status"' EXIT
# Runs apt-get, showing its output and keeping it for the error report.
run_apt() {
    {
        status=0
        $as_root env DEBIAN_FRONTEND=noninteractive apt-get "$@" 2>&1 || status=$?
        echo "$status" >"$log.status"
    } | tee "$log"
    return "$(cat "$log.status")"
}
failed() {
    echo "setup: $1" >&2
    grep '^E: ' "$log" >&2 || tail -5 "$log" >&2
    exit 1
}

case " $missing " in
    *" postgresql "*)
        # Read by postgresql-common when the server package is configured (see
        # pg_createcluster(1)); it must be in place before the install.
        conf=/etc/postgresql-common/createcluster.d/vex-no-main-cluster.conf
        if [ ! -e "$conf" ]; then
            $as_root mkdir -p "$(dirname "$conf")"
            echo "create_main_cluster = false" | $as_root tee "$conf" >/dev/null
        fi
        ;;
esac

echo "setup ($purpose): installing$missing"
run_apt update -qq || failed "apt-get update failed; the package lists could not be read"
# shellcheck disable=SC2086
if ! run_apt install -y -qq --no-install-recommends $missing; then
    failed "could not install:$(not_installed)"
fi
left=$(not_installed)
[ -z "$left" ] || failed "apt-get reported success, yet these are not installed:$left"
