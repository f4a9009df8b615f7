# What the private test servers' scripts share (sourced by pg-test-server.sh and pg-test-pair.sh):
# the PostgreSQL server programs found, commands run as the server's user, a new private
# folder for a server's data, and `run`. $PG_SCRIPT names the script in messages.

PGBIN=${PGBIN:-}
if [ -z "$PGBIN" ]; then
    for d in /usr/lib/postgresql/*/bin; do
        [ -x "$d/initdb" ] && PGBIN=$d
    done
fi
if [ -z "$PGBIN" ] || [ ! -x "$PGBIN/initdb" ]; then
    echo "$PG_SCRIPT: PostgreSQL server programs not found (apt-get install postgresql)" >&2
    exit 3
fi

# Runs a command as the server's user: the invoking one, or for root the system user "vexpg".
as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        # From a folder the server's user may enter: the server programs change back to the
        # folder they started in and complain when they cannot.
        (cd / && runuser -u vexpg -- "$@")
    else
        "$@"
    fi
}

# Prints a new folder, open to the server's user only, named from the template PREFIX.XXXXXX in
# the temporary folder; for root, the user "vexpg" is made first where it is missing. Any
# subfolders named after PREFIX are made in it, owned likewise.
private_folder() {
    if [ "$(id -u)" -eq 0 ] && ! id vexpg >/dev/null 2>&1; then
        useradd --system --no-create-home --shell /usr/sbin/nologin vexpg
    fi
    folder=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
    chmod 700 "$folder"
    shift
    for sub in "$@"; do mkdir "$folder/$sub"; done
    [ "$(id -u)" -eq 0 ] && chown -R vexpg "$folder"
    echo "$folder"
}

# The script's `run`: starts what its own `start` starts, runs the command with the variables
# `start` prints, and stops it again (its own `stop`, given the folder named by the variable
# $1) on every way out; ends with the command's exit status.
run_started() {
    folder_variable=$1
    shift
    [ $# -ge 1 ] || { echo "usage: $0 run COMMAND [ARG...]" >&2; exit 2; }
    lines=$(start)
    eval "$lines"
    eval "started_folder=\$$folder_variable"
    trap 'stop "$started_folder"' EXIT
    trap 'exit 130' INT TERM HUP
    status=0
    "$@" || status=$?
    exit $status
}
