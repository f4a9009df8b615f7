#!/bin/sh
# A private primary and standby for the record manager's failover tests and benchmarks, beside
# tools/pg-test-server.sh: two clusters in one temporary folder (DIR/a and DIR/b, each with its
# socket, its log and its data), reachable only through their Unix sockets (no TCP port), run by
# an unprivileged user (the invoking one; when that is root, the system user "vexpg", made if
# missing). The standby is made with pg_basebackup -R from the primary, streams through a
# replication slot of its own and is the primary's synchronous standby
# (synchronous_standby_names = '*', synchronous_commit on). Both have wal_log_hints on, so
# that a lost primary can be rewound with pg_rewind.
#
#   tools/pg-test-pair.sh run COMMAND [ARG...]
#       starts the pair, runs COMMAND with RECMGR_TEST_SERVER set to a connection string that
#       names both hosts (host=DIR/a,DIR/b target_session_attrs=read-write) and VEX_PG_PAIR to
#       DIR, then stops both and removes the folder; ends with COMMAND's exit status.
#   tools/pg-test-pair.sh start
#       starts a pair and prints shell lines to use it, for  eval "$(tools/pg-test-pair.sh start)"
#   tools/pg-test-pair.sh stop DIR
#       stops both servers and removes DIR.
#   tools/pg-test-pair.sh failover DIR
#       the primary stopped at once, as a crash would (pg_ctl stop -m immediate), and the
#       standby promoted; prints "promoted in N ms, the primary stopped at T" (N from the
#       stop's end to the new primary's log line that it accepts connections; T the stop's
#       end, in milliseconds since 1970). With its standby gone the new primary commits without one
#       (synchronous_standby_names emptied), as it otherwise could commit nothing at all.
#   tools/pg-test-pair.sh rewind DIR
#       the lost primary rewound from the new one (pg_rewind), started as its standby on a slot
#       of its own, made synchronous again; ends once the new primary reports it synchronous.
#   tools/pg-test-pair.sh async DIR | sync DIR
#       the primary's standby made asynchronous (synchronous_standby_names = '') or synchronous
#       again; sync ends once the standby is synchronous.
#   tools/pg-test-pair.sh primary DIR
#       prints which of a and b is the primary now.
set -eu

PG_SCRIPT=pg-test-pair
. "$(dirname "$0")/pg-lib.sh"

ours() {
    case $1 in
        */vex-pgpair.*) [ -d "$1/a" ] && [ -d "$1/b" ] && return 0 ;;
    esac
    echo "pg-test-pair: $1 is not a folder this script made" >&2
    return 2
}

other() { [ "$1" = a ] && echo b || echo a; }

launch() {  # DIR NODE
    as_owner "$PGBIN/pg_ctl" -D "$1/$2/data" -l "$1/$2/server.log" -w -t 60 \
        -o "-c listen_addresses='' -c unix_socket_directories='$1/$2' -c fsync=on" \
        start >/dev/null
}

sql() {  # DIR NODE STATEMENT: one value, unaligned
    as_owner "$PGBIN/psql" -h "$1/$2" -U "$(cat "$1/owner")" -d postgres -X -q -A -t \
        -v ON_ERROR_STOP=1 -c "$3"
}

# Waits (up to a minute) until the primary reports a synchronous standby.
wait_sync() {  # DIR
    primary=$(cat "$1/primary")
    tries=0
    while [ "$(sql "$1" "$primary" "SELECT count(*) FROM pg_stat_replication WHERE sync_state = 'sync'")" != 1 ]; do
        tries=$((tries + 1))
        if [ $tries -gt 600 ]; then
            echo "pg-test-pair: the standby did not become synchronous" >&2
            return 1
        fi
        sleep 0.1
    done
}

set_sync() {  # DIR VALUE
    primary=$(cat "$1/primary")
    sql "$1" "$primary" "ALTER SYSTEM SET synchronous_standby_names = '$2'" >/dev/null
    sql "$1" "$primary" "SELECT pg_reload_conf()" >/dev/null
}

start() {
    dir=$(private_folder vex-pgpair a b)
    owner=$(as_owner id -un)
    echo "$owner" >"$dir/owner"
    echo a >"$dir/primary"
    fail() {
        cat "$dir/a/server.log" "$dir/b/server.log" "$dir/setup.log" 2>/dev/null >&2 || true
        stop "$dir"
        return 1
    }
    as_owner "$PGBIN/initdb" -D "$dir/a/data" -U "$owner" --auth=trust --encoding=UTF8 \
        --locale=C.UTF-8 >"$dir/setup.log" 2>&1 || { fail; return 1; }
    as_owner sh -c 'cat >>"$1" <<EOF
wal_level = replica
wal_log_hints = on
wal_keep_size = 256MB
max_wal_senders = 10
max_replication_slots = 10
hot_standby = on
synchronous_commit = on
max_connections = 100
EOF' sh "$dir/a/data/postgresql.conf"
    launch "$dir" a || { fail; return 1; }
    set_sync "$dir" '*'
    sql "$dir" a "SELECT pg_create_physical_replication_slot('vex_b')" >/dev/null
    as_owner "$PGBIN/pg_basebackup" -h "$dir/a" -U "$owner" -D "$dir/b/data" -R -S vex_b \
        -X stream >>"$dir/setup.log" 2>&1 || { fail; return 1; }
    # The standby's primary_conninfo as pg_basebackup wrote it names the primary's socket.
    launch "$dir" b || { fail; return 1; }
    wait_sync "$dir" || { fail; return 1; }
    as_owner "$PGBIN/createdb" -h "$dir/a" -U "$owner" recmgr_test
    echo "export RECMGR_TEST_SERVER='host=$dir/a,$dir/b user=$owner dbname=recmgr_test target_session_attrs=read-write'"
    echo "export VEX_PG_PAIR='$dir'"
}

stop() {
    dir=$1
    ours "$dir" || return 2
    for node in a b; do
        [ -d "$dir/$node/data" ] &&
            as_owner "$PGBIN/pg_ctl" -D "$dir/$node/data" -m immediate -w stop >/dev/null 2>&1 || true
    done
    rm -rf "$dir"
}

now_ms() { date +%s%3N; }

failover() {
    dir=$1
    ours "$dir" || return 2
    old=$(cat "$dir/primary")
    new=$(other "$old")
    as_owner "$PGBIN/pg_ctl" -D "$dir/$old/data" -m immediate -w stop >/dev/null
    began=$(now_ms)
    as_owner "$PGBIN/pg_ctl" -D "$dir/$new/data" -w -t 60 promote >/dev/null
    # When the server itself says it is ready (pg_ctl's wait looks only every 100 ms).
    ready=$(grep 'database system is ready to accept connections' "$dir/$new/server.log" |
        tail -n 1 | cut -c1-23)
    ready=$(date -d "$ready UTC" +%s%3N 2>/dev/null || now_ms)
    echo "$new" >"$dir/primary"
    set_sync "$dir" ''
    echo "promoted in $((ready - began)) ms, the primary stopped at $began"
}

rewind() {
    dir=$1
    ours "$dir" || return 2
    primary=$(cat "$dir/primary")
    lost=$(other "$primary")
    owner=$(cat "$dir/owner")
    # The promotion's new timeline reaches the control file with a checkpoint; until then
    # pg_rewind takes both for the same timeline and rewinds nothing. (The lost primary's crash
    # recovery pg_rewind runs itself.)
    sql "$dir" "$primary" "CHECKPOINT" >/dev/null
    as_owner "$PGBIN/pg_rewind" -D "$dir/$lost/data" -R \
        --source-server="host=$dir/$primary user=$owner dbname=postgres" >>"$dir/rewind.log" 2>&1 || {
        cat "$dir/rewind.log" >&2
        return 1
    }
    # Its own slots were the old primary's: the new one keeps the slot for it.
    as_owner sh -c 'rm -rf "$1"/pg_replslot/* && echo "primary_slot_name = '"'vex_$lost'"'" >>"$1/postgresql.auto.conf"' \
        sh "$dir/$lost/data"
    if [ "$(sql "$dir" "$primary" "SELECT count(*) FROM pg_replication_slots WHERE slot_name = 'vex_$lost'")" = 0 ]; then
        sql "$dir" "$primary" "SELECT pg_create_physical_replication_slot('vex_$lost')" >/dev/null
    fi
    launch "$dir" "$lost"
    set_sync "$dir" '*'
    wait_sync "$dir"
}

case ${1:-} in
    start) start ;;
    stop | failover | rewind | async | sync | primary)
        [ $# -eq 2 ] || { echo "usage: $0 $1 DIR" >&2; exit 2; }
        case $1 in
            stop) stop "$2" ;;
            failover) failover "$2" ;;
            rewind) rewind "$2" ;;
            async) ours "$2" && set_sync "$2" '' ;;
            sync) ours "$2" && set_sync "$2" '*' && wait_sync "$2" ;;
            primary) ours "$2" && cat "$2/primary" ;;
        esac
        ;;
    run)
        shift
        run_started VEX_PG_PAIR "$@"
        ;;
    *)
        echo "usage: $0 run COMMAND... | start | stop|failover|rewind|async|sync|primary DIR" >&2
        exit 2
        ;;
esac
