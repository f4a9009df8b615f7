#!/bin/sh
# The Debian packages on a machine of their own (CI runs this in a fresh Debian root): makes
# libvex0.2, libvex-dev and vex with their -dbgsym packages (tools/make-debs.sh) and checks
#   - lintian on each: no error or warning (an override only with its reason written above it);
#   - what each holds: the shared libraries under /usr/lib/<multiarch> with shlibs and an
#     ldconfig trigger and no maintainer scripts; the interface headers (no internal one), the
#     .so links, CMake and pkg-config files (prefix=/usr) in libvex-dev; the programs stripped,
#     hardened (relro, bindnow, fortify), their symbols in the -dbgsym package;
#   - their fields: sections, descriptions without stray separators, a maintainer, and what each
#     depends on (vex on run-time libraries only);
# then installs vex and libvex0.2 with apt-get, which brings in what they depend on and must
# bring no -dev package, runs vexdemo to its main menu and out, mkcust and vexrec; then installs
# libvex-dev and builds and runs the examples against it with CMake (no C++ standard set) and
# with pkg-config (tools/consumer-builds.sh).
#   sh tools/package-check.sh [BUILD]
# BUILD is the folder the packages are built in (a temporary one without it). Run as root, or
# as a user who may use sudo. The packages are removed again at the end (unless one of them was
# installed before), so nothing of them stays under /usr.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WORK=$(mktemp -d)
as_root=""
[ "$(id -u)" -eq 0 ] || as_root="sudo"
PACKAGES="vex libvex-dev libvex0.2"
installed_before=""
for p in $PACKAGES; do
    case "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)" in
        *"install ok installed"*) installed_before="$installed_before $p" ;;
    esac
done
TMUX_SOCKET="$WORK/tmux.sock"
cleanup() {
    tmux -S "$TMUX_SOCKET" kill-server >/dev/null 2>&1 || true
    if [ -z "$installed_before" ]; then
        # shellcheck disable=SC2086
        DEBIAN_FRONTEND=noninteractive $as_root apt-get purge -y -qq $PACKAGES >/dev/null 2>&1 || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "package-check: $*"; exit 1; }
for tool in lintian tmux dpkg-shlibdeps; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed (tools/deps/test/)"
done
[ -z "$installed_before" ] || fail "already installed:$installed_before (remove them first)"

BUILD=${1:-$WORK/build}
sh "$ROOT/tools/make-debs.sh" "$WORK/debs" "$BUILD" >"$WORK/make-debs.log" 2>&1 ||
    { cat "$WORK/make-debs.log"; fail "making the packages"; }
version=$(sed -n '1s/^vex (\([^)]*\)).*/\1/p' "$ROOT/cmake/debian/changelog")
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
lib="$WORK/debs/libvex0.2_${version}_$arch.deb"
dev="$WORK/debs/libvex-dev_${version}_$arch.deb"
prog="$WORK/debs/vex_${version}_$arch.deb"
for deb in "$lib" "$dev" "$prog" "$WORK/debs/libvex0.2-dbgsym_${version}_$arch.ddeb" \
           "$WORK/debs/vex-dbgsym_${version}_$arch.ddeb"; do
    [ -f "$deb" ] || { ls "$WORK/debs"; fail "not made: $(basename "$deb")"; }
done

# lintian: errors and warnings fail; what an override hides is shown.
for deb in "$WORK"/debs/*.deb "$WORK"/debs/*.ddeb; do
    echo "lintian $(basename "$deb")"
    # What the overrides hide, with their reasons, for the log; the status comes from a run
    # without --show-overrides, with which lintian counts the overridden tags as found.
    lintian --show-overrides "$deb" 2>&1 | grep -v 'root privileges' || true
    status=0
    lintian --fail-on error,warning "$deb" >"$WORK/lintian.log" 2>&1 || status=$?
    [ "$status" -eq 0 ] ||
        { grep -v 'root privileges' "$WORK/lintian.log"; fail "lintian: $(basename "$deb")"; }
done
# Every override has its reason: a comment right above each tag.
for deb in "$lib" "$dev" "$prog"; do
    pkg=$(dpkg-deb -f "$deb" Package)
    dpkg-deb --fsys-tarfile "$deb" | tar -xOf - "./usr/share/lintian/overrides/$pkg" \
        >"$WORK/overrides" 2>/dev/null || continue
    awk '/^#/ { reason = 1; next } /^[^ \t]/ && !reason { bad = 1; print } { reason = 0 }
         END { exit bad }' "$WORK/overrides" || fail "$pkg: an override without its reason"
done

contents() { dpkg-deb -c "$1" | awk '{ print $6 }' | sed 's|^\./|/|'; }
has() { grep -qx "$2" "$WORK/$1.files" || fail "$1 lacks $2"; }
lacks() { ! grep -q "$2" "$WORK/$1.files" || { grep "$2" "$WORK/$1.files"; fail "$1 holds $2"; }; }
contents "$lib" >"$WORK/lib.files"
contents "$dev" >"$WORK/dev.files"
contents "$prog" >"$WORK/prog.files"
libdir=/usr/lib/$multiarch
has lib "$libdir/libvex_pc.so.0.2"
has lib "$libdir/libvex_recmgr.so.0.2.0"
lacks lib '\.so$'
lacks lib '/include/'
lacks lib '/bin/'
has dev /usr/include/vex/console/console.h
has dev /usr/include/vex/terminal/run.h
has dev "$libdir/libvex_pc.so"
has dev "$libdir/cmake/vex/vexConfig.cmake"
has dev "$libdir/cmake/vex/vexConfigVersion.cmake"
has dev "$libdir/pkgconfig/vex.pc"
for h in renderer key_decoder terminal_backend stderr_capture; do lacks dev "/terminal/$h.h"; done
lacks dev '/recmgr/pg_storage.h'
lacks dev '/recmgr/sqlite_storage.h'
lacks dev '\.so\.'
for f in /usr/bin/vexdemo /usr/bin/vexform /usr/bin/mkcust /usr/bin/vexrec /usr/bin/vexbrowse \
         /usr/share/vex/VEXDEMO.BAS /usr/share/man/man1/vexdemo.1.gz /usr/share/man/man1/vexrec.1.gz \
         /usr/share/doc/vex/README.md /usr/share/doc/vex/docs/library.md \
         /usr/share/doc/vex/examples/stock/main.cpp /usr/share/doc/vex/examples/own-folders/CMakeLists.txt; do
    has prog "$f"
done
lacks prog '/lib/'
for p in lib dev prog; do
    for f in copyright changelog.gz changelog.Debian.gz; do
        grep -q "^/usr/share/doc/[^/]*/$f\$" "$WORK/$p.files" || fail "$p lacks its $f"
    done
done
dpkg-deb --fsys-tarfile "$dev" | tar -xOf - ".$libdir/pkgconfig/vex.pc" | grep -qx 'prefix=/usr' ||
    fail "vex.pc in libvex-dev does not say prefix=/usr"

# The libraries' package: shlibs for each library, ldconfig by trigger, no maintainer scripts.
dpkg-deb -e "$lib" "$WORK/lib-control"
[ "$(grep -c ' libvex0.2 (>= ' "$WORK/lib-control/shlibs")" -eq \
  "$(grep -c "^$libdir/libvex_.*\.so\.0\.2\$" "$WORK/lib.files")" ] || fail "shlibs does not list every library"
grep -qx 'activate-noawait ldconfig' "$WORK/lib-control/triggers" || fail "no ldconfig trigger"
for deb in "$lib" "$dev" "$prog"; do
    dpkg-deb -e "$deb" "$WORK/control"
    for script in preinst postinst prerm postrm; do
        [ ! -e "$WORK/control/$script" ] || fail "$(basename "$deb") has a $script script"
    done
    rm -rf "$WORK/control"
done

# Fields.
field() { dpkg-deb -f "$1" "$2"; }
[ "$(field "$lib" Section)" = libs ] || fail "libvex0.2 is in section $(field "$lib" Section)"
[ "$(field "$dev" Section)" = libdevel ] || fail "libvex-dev is in section $(field "$dev" Section)"
[ "$(field "$prog" Section)" != devel ] || fail "vex is in section devel"
for deb in "$lib" "$dev" "$prog"; do
    ! field "$deb" Description | grep -q ';' || fail "$(basename "$deb"): a ';' in the description"
    field "$deb" Maintainer | grep -q '<[^@ ]*@[^@ ]*\.[^@ ]*>' || fail "no maintainer's address"
done
depends=$(field "$prog" Depends)
echo "vex depends on: $depends"
for p in "libvex0.2 (= $version)" libsqlite3-0 libtinfo6 libpq5; do
    echo "$depends" | grep -qF "$p" || fail "vex does not depend on $p"
done
! echo "$depends" | grep -q -- '-dev' || fail "vex depends on a development package"
field "$dev" Depends | grep -qF "libvex0.2 (= $version)" || fail "libvex-dev does not depend on libvex0.2"

# Stripped and hardened programs and libraries, their symbols in the -dbgsym packages.
mkdir "$WORK/x"
dpkg-deb -x "$prog" "$WORK/x"
dpkg-deb -x "$lib" "$WORK/x"
dpkg-deb -x "$WORK/debs/vex-dbgsym_${version}_$arch.ddeb" "$WORK/x"
dpkg-deb -x "$WORK/debs/libvex0.2-dbgsym_${version}_$arch.ddeb" "$WORK/x"
for elf in "$WORK"/x/usr/bin/* "$WORK/x$libdir"/libvex_*.so.0.2.0; do
    name=$(basename "$elf")
    ! readelf -S "$elf" | grep -q '\.debug_info' || fail "$name is not stripped"
    readelf -d "$elf" | grep -q 'BIND_NOW\|FLAGS.*NOW' || fail "$name is not linked with bindnow"
    readelf -l "$elf" | grep -q GNU_RELRO || fail "$name has no relro"
    id=$(readelf -n "$elf" | sed -n 's/.*Build ID: //p')
    [ -f "$WORK/x/usr/lib/debug/.build-id/$(echo "$id" | cut -c1-2)/$(echo "$id" | cut -c3-).debug" ] ||
        fail "no debug symbols for $name (build id $id)"
done
# Fortified: the checking forms of the C library's calls (__snprintf_chk, ...; not the stack
# protector's __stack_chk_fail).
readelf --dyn-syms -W "$WORK/x/usr/bin/vexrec" "$WORK/x$libdir/libvex_recmgr.so.0.2.0" |
    grep '_chk@' | grep -qv '__stack_chk_fail' ||
    fail "vexrec and libvex_recmgr call no fortified function"

# apt-get installs the programs and the libraries from the local files (a path with a slash)
# and what they depend on from the archive; _apt must be able to read them.
chmod 755 "$WORK" "$WORK/debs"
chmod 644 "$WORK"/debs/*.deb
dev_before=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" && $2 ~ /-dev(:|$)/ { print $2 }')
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq "$prog" "$lib" >"$WORK/apt.log" 2>&1 ||
    { cat "$WORK/apt.log"; fail "apt-get install vex libvex0.2"; }
dev_after=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" && $2 ~ /-dev(:|$)/ { print $2 }')
[ "$dev_before" = "$dev_after" ] ||
    fail "installing vex brought in development packages: $(echo "$dev_after" | grep -vxF "$dev_before" | tr '\n' ' ')"

# vexdemo from the package, in a terminal: its main menu, then Exit to DOS and Y.
mkdir "$WORK/run"
cp /usr/share/vex/VEXDEMO.BAS "$WORK/run/"
(cd "$WORK/run" && mkcust) >"$WORK/mkcust.log" 2>&1 || { cat "$WORK/mkcust.log"; fail "mkcust"; }
[ -s "$WORK/run/CUSTOMER.MAS" ] || fail "mkcust made no CUSTOMER.MAS"
(cd "$WORK/run" && vexrec check CUSTOMER.MAS) >"$WORK/vexrec.log" 2>&1 ||
    { cat "$WORK/vexrec.log"; fail "vexrec"; }
screen() { tmux -S "$TMUX_SOCKET" capture-pane -p -t pkg; }
wait_for() {  # wait_for TEXT SECONDS
    i=0
    while [ "$i" -lt "$2" ]; do
        screen | grep -qF "$1" && return 0
        [ -s "$WORK/vexdemo.status" ] && break
        sleep 1
        i=$((i + 1))
    done
    screen
    fail "vexdemo: \"$1\" did not show"
}
tmux -S "$TMUX_SOCKET" -f /dev/null new-session -d -s pkg -x 80 -y 25 \
    "cd '$WORK/run' && TERM=tmux-256color /usr/bin/vexdemo; echo \$? >'$WORK/vexdemo.status'"
tmux -S "$TMUX_SOCKET" set-option -g remain-on-exit on >/dev/null
wait_for "Exit to DOS" 60
tmux -S "$TMUX_SOCKET" send-keys -t pkg End Enter
wait_for "EXIT?" 30
tmux -S "$TMUX_SOCKET" send-keys -t pkg -l y
i=0
while [ ! -s "$WORK/vexdemo.status" ] && [ "$i" -lt 30 ]; do
    sleep 1
    i=$((i + 1))
done
[ "$(cat "$WORK/vexdemo.status" 2>/dev/null)" = 0 ] || { screen; fail "vexdemo did not end with 0"; }
echo "vexdemo from the package: the main menu, and out with status 0"

DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq "$dev" >"$WORK/apt-dev.log" 2>&1 ||
    { cat "$WORK/apt-dev.log"; fail "apt-get install libvex-dev"; }
pkg-config --cflags vex | grep -q -- '-I' && fail "pkg-config names /usr/include: $(pkg-config --cflags vex)"
sh "$ROOT/tools/consumer-builds.sh" "$ROOT" "$WORK/examples"
echo "the packages are lintian-clean, install, run, and the examples build against libvex-dev: ok"
