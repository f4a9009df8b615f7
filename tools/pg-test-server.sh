#!/bin/sh
# A private PostgreSQL server for the record manager's tests and benchmarks: a new cluster in a
# temporary folder, reachable only through a Unix socket in that folder (no TCP port), run by an
# unprivileged user (the invoking one; when that is root, the system user "vexpg", made if
# missing).
#
#   tools/pg-test-server.sh run COMMAND [ARG...]
#       starts the server, runs COMMAND with RECMGR_TEST_SERVER set to its connection string,
#       stops the server and removes the folder; ends with COMMAND's exit status.
#   tools/pg-test-server.sh start
#       starts one and prints shell lines to use it ("export RECMGR_TEST_SERVER=...";
#       "export VEX_PG_DIR=..."), for  eval "$(tools/pg-test-server.sh start)"
#   tools/pg-test-server.sh stop DIR
#       stops the server started in DIR and removes DIR.
#   tools/pg-test-server.sh restart DIR SECONDS
#       stops the server started in DIR at once, as a crash would (pg_ctl stop -m immediate:
#       every session cut, recovery at the next start), waits SECONDS (a decimal number) and
#       starts it again; ends once it takes connections.
#
# The socket folder is open to its owner only and the server trusts local connections, so only
# the server's user (and root) can reach it. One role is the exception: "vex_password_test" must
# give its password (scram-sha-256), so that a test can make that role with a password of its
# own and see how a wrong one is reported. The role is not made here and has no password here.
set -eu

PG_SCRIPT=pg-test-server
. "$(dirname "$0")/pg-lib.sh"

launch() {
    as_owner "$PGBIN/pg_ctl" -D "$1/data" -l "$1/server.log" -w -t 60 \
        -o "-c listen_addresses='' -c unix_socket_directories='$1' -c fsync=on -c max_connections=100" \
        start >/dev/null
}

ours() {
    case $1 in
        */vex-pg.*) ;;
        *) echo "pg-test-server: $1 is not a folder this script made" >&2; return 2 ;;
    esac
}

restart() {
    ours "$1" || return 2
    case $2 in
        ''|*[!0-9.]*|*.*.*) echo "pg-test-server: $2 is not a number of seconds" >&2; return 2 ;;
    esac
    as_owner "$PGBIN/pg_ctl" -D "$1/data" -m immediate -w stop >/dev/null
    sleep "$2"
    launch "$1"
}

start() {
    dir=$(private_folder vex-pg)
    owner=$(as_owner id -un)
    as_owner "$PGBIN/initdb" -D "$dir/data" -U "$owner" --auth=trust --encoding=UTF8 \
        --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 || {
        cat "$dir/initdb.log" >&2
        rm -rf "$dir"
        return 1
    }
    # Before the trust lines: the first line that matches a connection decides.
    hba="$dir/data/pg_hba.conf"
    as_owner sh -c 'printf "local all vex_password_test scram-sha-256\n" >"$1.new" &&
        cat "$1" >>"$1.new" && mv "$1.new" "$1"' sh "$hba"
    launch "$dir" || {
        cat "$dir/server.log" >&2
        rm -rf "$dir"
        return 1
    }
    as_owner "$PGBIN/createdb" -h "$dir" -U "$owner" recmgr_test
    echo "export RECMGR_TEST_SERVER='host=$dir user=$owner dbname=recmgr_test'"
    echo "export VEX_PG_DIR='$dir'"
}

stop() {
    dir=$1
    ours "$dir" || return 2
    as_owner "$PGBIN/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
    rm -rf "$dir"
}

case ${1:-} in
    start) start ;;
    stop) [ $# -eq 2 ] || { echo "usage: $0 stop DIR" >&2; exit 2; }; stop "$2" ;;
    restart)
        [ $# -eq 3 ] || { echo "usage: $0 restart DIR SECONDS" >&2; exit 2; }
        restart "$2" "$3"
        ;;
    run)
        shift
        run_started VEX_PG_DIR "$@"
        ;;
    *) echo "usage: $0 run COMMAND... | start | stop DIR | restart DIR SECONDS" >&2; exit 2 ;;
esac
