#!/bin/sh
# A fresh machine: every command of the README, as written, on a minimal Debian 12 root
# (debootstrap --variant=minbase) with nothing else installed and the repository's committed
# HEAD cloned into it. In the root, in order:
#   the run command (tools/run-demo.sh) in tmux, until the main menu shows; Exit to DOS must end
#   it with status 0; then the test command (tools/test.sh, the fuzzers cut short); then the
#   package check when tools/package-check.sh exists (the Debian packages made, lintian on each,
#   installed with apt-get, vexdemo run from them, the examples built against libvex-dev); then,
#   in a second clone, the plain cmake build, the example program against the installed package,
#   mkcust, and the sqlite3 and psql recipes of docs/ against the files it made.
# The time of each part and the size of what each command installs are printed.
#
# The unpacked base is kept as a tarball in $VEX_FRESH_CACHE (/var/cache/vex-fresh), so only the
# first run downloads it. Everything runs in a mount namespace of its own; the mounts are undone
# and the root removed on every way out. Logs are kept in $ROOT/build-fresh/logs.
#   VEX_FRESH_FUZZ_SECONDS   seconds per fuzz target in the root (5)
#   VEX_FRESH_SANITIZE=0     leave out the sanitizer build and run in the root (for slow machines)
#   VEX_FRESH_KEEP=1         keep the root (mounts undone) for a look after a failure
# Needs root. Inside the fresh root this step does nothing (VEX_FRESH_INSIDE is set there).
set -eu
: "${ROOT:?ROOT must name the repository}"
if [ -n "${VEX_FRESH_INSIDE:-}" ]; then
    echo "fresh: already inside a fresh root; not made again"
    exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "fresh: needs root (debootstrap, mounts, chroot)" >&2
    exit 1
fi
for tool in debootstrap tmux git unshare chroot; do
    command -v "$tool" >/dev/null 2>&1 || {
        echo "fresh: $tool is not installed (tools/deps/test/fresh.txt)" >&2
        exit 1
    }
done

# Mounts made from here on stay in a namespace of this process: nothing can leak onto the host,
# and the kernel drops them even if this script is killed.
if [ -z "${VEX_FRESH_NS:-}" ]; then
    VEX_FRESH_NS=1 exec unshare --mount --propagation private sh "$0" "$@"
fi

CACHE=${VEX_FRESH_CACHE:-/var/cache/vex-fresh}
FUZZ=${VEX_FRESH_FUZZ_SECONDS:-5}
LOGS="$ROOT/build-fresh/logs"
rm -rf "$LOGS"
mkdir -p "$CACHE" "$LOGS"
R=$(mktemp -d /var/tmp/vex-fresh-root.XXXXXX)
TMUX_SOCKET="$LOGS/tmux.sock"
started=$(date +%s)
summary=""
if [ -n "$(git -C "$ROOT" status --porcelain --untracked-files=no)" ]; then
    echo "fresh: note: the checkout has uncommitted changes; the root gets the committed HEAD only"
fi

cleanup() {
    status=$?
    trap - EXIT INT TERM HUP
    tmux -S "$TMUX_SOCKET" kill-server >/dev/null 2>&1 || true
    # Whatever still runs in the root (a server, a program left by a failed step).
    for p in /proc/[0-9]*; do
        [ "$(readlink "$p/root" 2>/dev/null)" = "$R" ] && kill -KILL "${p#/proc/}" 2>/dev/null
    done
    for m in $(awk -v r="$R" '$5 == r || index($5, r "/") == 1 { print $5 }' /proc/self/mountinfo |
        sort -r); do
        umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true
    done
    if awk -v r="$R" '$5 == r || index($5, r "/") == 1 { found = 1 } END { exit !found }' \
        /proc/self/mountinfo; then
        echo "fresh: mounts under $R remain; the root is not removed" >&2
        status=1
    elif [ "${VEX_FRESH_KEEP:-0}" = 1 ]; then
        echo "fresh: the root is kept in $R"
    else
        rm -rf "$R"
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# step NAME COMMAND...: runs COMMAND with its output in a log of its own; prints the time it
# took, or the step that failed and the end of its output.
n=0
step() {
    name=$1
    shift
    n=$((n + 1))
    log="$LOGS/$(printf %02d $n)-$(echo "$name" | tr -c 'a-zA-Z0-9\n' -).log"
    t0=$(date +%s)
    echo "fresh: $name ..."
    rc=0
    # In the background, so that set -e holds inside the step (it does not in a list with ||).
    "$@" >"$log" 2>&1 </dev/null &
    wait $! || rc=$?
    took=$(($(date +%s) - t0))
    if [ "$rc" -ne 0 ]; then
        echo "fresh: FAILED at \"$name\" (status $rc, after $took s); the end of its output" \
             "(all of it in $log):" >&2
        tail -40 "$log" >&2
        exit 1
    fi
    echo "fresh: $name: ok, $took s"
    summary="$summary$(printf '  %-58s %5d s' "$name" "$took")
"
}

# The command line of a program in the root: a clean environment, as after a login as root.
in_root() {
    chroot "$R" /usr/bin/env -i HOME=/root TERM=xterm-256color LANG=C.UTF-8 \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin VEX_FRESH_INSIDE=1 \
        FUZZ_SECONDS="$FUZZ" "$@"
}

# The Debian mirror apt is configured with: the first source of the suite bookworm, from the
# one-line lists or the deb822 .sources files.
mirror() {
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        awk '$1 == "deb" {
                 i = 2
                 if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
                 if ($(i + 1) == "bookworm") { print $i; exit }
             }' "$f"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk 'BEGIN { RS = ""; FS = "\n" }
             {
                 types = ""; uris = ""; suites = ""; enabled = "yes"
                 for (i = 1; i <= NF; i++) {
                     line = $i
                     if (line ~ /^[ \t]*#/) continue
                     key = tolower(line); sub(/:.*/, "", key)
                     sub(/^[^:]*:[ \t]*/, "", line)
                     if (key == "types") types = line
                     else if (key == "uris") uris = line
                     else if (key == "suites") suites = line
                     else if (key == "enabled") enabled = tolower(line)
                 }
                 if (enabled != "no" && (" " types " ") ~ / deb / && (" " suites " ") ~ / bookworm /) {
                     split(uris, u, " "); print u[1]; exit
                 }
             }' "$f"
    done
}

base() {
    src=$(mirror | head -1)
    src=${src%/}
    [ -n "$src" ] || { echo "no source of bookworm in apt's configuration"; return 1; }
    arch=$(dpkg --print-architecture)
    tarball="$CACHE/bookworm-minbase-$arch-$(printf %s "$src" | md5sum | cut -c1-12).tar"
    if [ ! -f "$tarball" ]; then
        echo "debootstrap --variant=minbase bookworm from $src"
        work=$(mktemp -d "$CACHE/debootstrap.XXXXXX")
        if ! debootstrap --variant=minbase --arch="$arch" bookworm "$work" "$src"; then
            tail -20 "$work/debootstrap/debootstrap.log" 2>/dev/null || true
            rm -rf "$work"
            return 1
        fi
        tar -C "$work" --numeric-owner -cf "$tarball.$$" . && mv "$tarball.$$" "$tarball"
        rm -rf "$work"
    else
        echo "the unpacked base from $tarball"
    fi
    tar -C "$R" --numeric-owner -xf "$tarball"
    # The root folder as on any machine (mktemp made it, and the tarball's base, 0700).
    chmod 755 "$R"
}

prepare() {
    mount -t proc proc "$R/proc"
    mount --rbind /sys "$R/sys"
    mount --bind /dev "$R/dev"
    mount --bind /dev/pts "$R/dev/pts"
    mount -t tmpfs -o mode=1777,nosuid,nodev shm "$R/dev/shm"
    # Package scripts start no services.
    printf '#!/bin/sh\nexit 101\n' >"$R/usr/sbin/policy-rc.d"
    chmod 755 "$R/usr/sbin/policy-rc.d"
    # The network names as on the host (an installed machine knows its own name).
    cp /etc/resolv.conf "$R/etc/resolv.conf"
    cp /etc/hosts "$R/etc/hosts"
    cp /etc/hostname "$R/etc/hostname" 2>/dev/null || true
    commit=$(git -C "$ROOT" rev-parse HEAD)
    echo "the repository at $commit"
    git init -q "$R/root/vex"
    git -C "$R/root/vex" fetch -q "$ROOT" "$commit"
    git -C "$R/root/vex" checkout -q -b fresh FETCH_HEAD
}

# Kilobytes of installed packages, and of the packages downloaded.
installed_kb() { in_root dpkg-query -W -f='${Installed-Size}\n' | awk '{ s += $1 } END { print s }'; }
downloaded_kb() { du -sk "$R/var/cache/apt/archives" | cut -f1; }
mb() { echo $((($1 + 512) / 1024)); }

screen() { tmux -S "$TMUX_SOCKET" capture-pane -p -t fresh; }
# wait_for TEXT SECONDS: until the screen shows TEXT; fails if the program ended first.
wait_for() {
    i=0
    while [ "$i" -lt "$2" ]; do
        screen | grep -qF "$1" && return 0
        [ -e "$R/root/run-demo.status" ] && break
        sleep 1
        i=$((i + 1))
    done
    echo "\"$1\" did not show; the screen:"
    screen
    tmux -S "$TMUX_SOCKET" capture-pane -p -t fresh -S -60 -E -1 2>/dev/null || true
    return 1
}
run_command() {
    rm -f "$R/root/run-demo.status"
    tmux -S "$TMUX_SOCKET" -f /dev/null new-session -d -s fresh -x 80 -y 25 \
        "chroot '$R' /usr/bin/env -i HOME=/root TERM=tmux-256color LANG=C.UTF-8 \
         PATH=/usr/sbin:/usr/bin:/sbin:/bin VEX_FRESH_INSIDE=1 \
         sh -c 'cd /root/vex && sh tools/run-demo.sh; echo \$? >/root/run-demo.status'"
    tmux -S "$TMUX_SOCKET" set-option -g status off
    tmux -S "$TMUX_SOCKET" set-option -g remain-on-exit on
    wait_for "Exit to DOS" 1800
    echo "the main menu shows"
    screen
    tmux -S "$TMUX_SOCKET" send-keys -t fresh End Enter
    wait_for "EXIT?" 60
    tmux -S "$TMUX_SOCKET" send-keys -t fresh -l y
    i=0
    while [ ! -s "$R/root/run-demo.status" ] && [ "$i" -lt 60 ]; do
        sleep 1
        i=$((i + 1))
    done
    [ -s "$R/root/run-demo.status" ] || { echo "vexdemo did not end after Y"; screen; return 1; }
    status=$(cat "$R/root/run-demo.status")
    echo "exit status $status"
    tmux -S "$TMUX_SOCKET" kill-server
    [ "$status" -eq 0 ]
}

no_system_cluster() {
    if in_root sh -c 'ls -d /etc/postgresql/*/* 2>/dev/null'; then
        echo "installing the server made a system cluster (above)"
        return 1
    fi
    echo "no system cluster"
}

test_command() {
    in_root VEX_TEST_SANITIZE="${VEX_FRESH_SANITIZE:-1}" sh -c 'cd /root/vex && sh tools/test.sh'
}

# The README's plain build, in a clone of its own, with CMake's default generator (make).
plain_build() {
    in_root sh -ec '
        git clone -q /root/vex /root/plain
        cd /root/plain
        export CMAKE_BUILD_PARALLEL_LEVEL=$(nproc)
        cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build
        grep "^CMAKE_GENERATOR:" build/CMakeCache.txt
        for p in vexdemo vexform mkcust; do test -x build/programs/$p/$p; done'
}

# The example program against the installed package (docs/library.md).
example_build() {
    in_root sh -ec '
        cd /root/plain
        export CMAKE_BUILD_PARALLEL_LEVEL=$(nproc)
        cmake --install build --prefix /opt/vex
        cmake -S examples/stock -B build-stock -DCMAKE_PREFIX_PATH=/opt/vex && cmake --build build-stock
        test -x build-stock/stock'
}

# A code block of a document: the first ```LANG block after the line holding TEXT.
block_after() {
    awk -v text="$2" -v lang="$3" '
        index($0, text) { seen = 1; next }
        seen && !inside && $0 == "```" lang { inside = 1; next }
        inside && $0 == "```" { exit }
        inside { print }' "$R/root/plain/$1"
}

# mkcust, then the sqlite3 recipe of docs/record-manager.md on the file it made.
sqlite_recipe() {
    block_after docs/record-manager.md "sqlite3 -box -cmd 'PRAGMA query_only=1' CUSTOMER.MAS" sql \
        >"$R/root/recipe.sql"
    [ -s "$R/root/recipe.sql" ] || { echo "no sql block after the sqlite3 command"; return 1; }
    cat "$R/root/recipe.sql"
    in_root sh -ec '
        mkdir -p /root/files && cd /root/files
        [ -e CUSTOMER.MAS ] || /root/plain/build/programs/mkcust/mkcust
        sqlite3 -bail -box -cmd "PRAGMA query_only=1" CUSTOMER.MAS </root/recipe.sql
        for side in CUSTOMER.MAS-wal CUSTOMER.MAS-shm; do
            [ ! -e "$side" ] || { echo "the shell left $side behind"; exit 1; }
        done'
}

# The psql recipe of docs/server.md, on a private server holding a CUSTOMER.MAS made by mkcust
# through RECMGR_SERVER. (The recipe's createuser/createdb need a system cluster, which the
# set-up deliberately does not make.)
psql_recipe() {
    block_after docs/server.md "psql service=shop" sql >"$R/root/recipe-pg.sql"
    [ -s "$R/root/recipe-pg.sql" ] || { echo "no sql block after the psql command"; return 1; }
    cat "$R/root/recipe-pg.sql"
    in_root sh -ec '
        cd /root/plain
        tools/pg-test-server.sh run sh -ec "
            mkdir -p /tmp/pg-files && cd /tmp/pg-files
            RECMGR_SERVER=\"\$RECMGR_TEST_SERVER\" /root/plain/build/programs/mkcust/mkcust
            psql -X -v ON_ERROR_STOP=1 \"\$RECMGR_TEST_SERVER\" -f /root/recipe-pg.sql"'
}

step "base system (debootstrap --variant=minbase bookworm)" base
step "mounts, policy-rc.d, clone" prepare
kb0=$(installed_kb)
step "run command: sh tools/run-demo.sh, menu, Exit to DOS" run_command
kb1=$(installed_kb)
dl1=$(downloaded_kb)
step "test command: sh tools/test.sh (fuzzers $FUZZ s each)" test_command
kb2=$(installed_kb)
dl2=$(downloaded_kb)
step "no PostgreSQL system cluster" no_system_cluster
if [ -f "$R/root/vex/tools/package-check.sh" ]; then
    step "packages: sh tools/package-check.sh (lintian, apt-get, examples)" \
        in_root sh -c 'cd /root/vex && sh tools/package-check.sh'
fi
step "README: plain cmake build" plain_build
step "docs/library.md: the example against the installed package" example_build
step "README, docs/record-manager.md: mkcust and the sqlite3 recipe" sqlite_recipe
step "docs/server.md: the psql recipe on a private server" psql_recipe

echo "fresh: every part passed in $(($(date +%s) - started)) s, the root uses" \
     "$(du -sxm "$R" | cut -f1) MB of disk:"
printf %s "$summary"
echo "fresh: the base system has $(mb "$kb0") MB of packages; the run command installs" \
     "$(mb $((kb1 - kb0))) MB ($(mb "$dl1") MB downloaded), the test command" \
     "$(mb $((kb2 - kb1))) MB more ($(mb $((dl2 - dl1))) MB downloaded)"
