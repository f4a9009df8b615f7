#!/bin/sh
# The Debian package on a machine of its own (CI runs it in a fresh Debian root): makes the .deb
# from a build folder, installs it with apt-get, which brings in what it depends on, and builds
# and runs the examples against it with CMake and with pkg-config (tools/consumer-builds.sh).
#   sh tools/package-check.sh [BUILD]
# Without BUILD it makes a release build first (the packages of tools/deps must be installed).
# Run as root, or as a user who may use sudo. A package that was not installed before is
# removed again at the end.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WORK=$(mktemp -d)
as_root=""
[ "$(id -u)" -eq 0 ] || as_root="sudo"
installed_before=$(dpkg-query -W -f='${Status}' vex 2>/dev/null || true)
cleanup() {
    case "$installed_before" in
        *"install ok installed"*) ;;
        *) $as_root apt-get remove -y -qq vex >/dev/null 2>&1 || true ;;
    esac
    rm -rf "$WORK"
}
trap cleanup EXIT
fail() { echo "package-check: $*"; exit 1; }

if [ $# -ge 1 ]; then
    BUILD=$(cd "$1" && pwd)
else
    BUILD="$WORK/build"
    "$ROOT/tools/build.sh" "$BUILD" -DVEX_TESTS=OFF -DVEX_BENCH=OFF
fi
cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/deb" >"$WORK/cpack.log" 2>&1 ||
    { cat "$WORK/cpack.log"; fail "cpack -G DEB"; }
deb=$(ls "$WORK"/deb/*.deb)
echo "package: $(basename "$deb")"
dpkg-deb -f "$deb" Package Version Depends

# apt-get reads the local file (a path with a slash) and installs its dependencies from the
# archive; _apt must be able to read it.
chmod 755 "$WORK" "$WORK/deb"
chmod 644 "$deb"
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq "$deb" >"$WORK/apt.log" 2>&1 ||
    { cat "$WORK/apt.log"; fail "apt-get install $deb"; }

for f in /usr/bin/vexdemo /usr/bin/vexform /usr/bin/mkcust /usr/bin/vexrec /usr/share/vex/VEXDEMO.BAS \
         /usr/lib/cmake/vex/vexConfig.cmake /usr/lib/pkgconfig/vex.pc /usr/share/doc/vex/copyright; do
    [ -e "$f" ] || fail "the package did not install $f"
done
mkdir "$WORK/run"
(cd "$WORK/run" && mkcust) >"$WORK/mkcust.log" 2>&1 || { cat "$WORK/mkcust.log"; fail "mkcust"; }
[ -s "$WORK/run/CUSTOMER.MAS" ] || fail "mkcust made no CUSTOMER.MAS"
(cd "$WORK/run" && vexrec check CUSTOMER.MAS) >"$WORK/vexrec.log" 2>&1 ||
    { cat "$WORK/vexrec.log"; fail "vexrec"; }

sh "$ROOT/tools/consumer-builds.sh" "$ROOT" "$WORK/examples"
echo "the .deb installs and the examples build against it: ok"
