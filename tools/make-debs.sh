#!/bin/sh
# Makes the Debian packages (libvex0.2, libvex-dev, vex and their -dbgsym packages) into OUT:
# a build of shared libraries for /usr, compiled and linked with Debian's flags as
# dpkg-buildflags gives them with every hardening feature (fortify, stack protector, relro and
# bindnow, ...), then cpack -G DEB (cmake/Package.cmake).
#   sh tools/make-debs.sh OUT [BUILD [CMAKE_ARGUMENTS...]]
# BUILD is the build folder (OUT/build without it); further arguments go to cmake (the
# maintainer, say: -DVEX_DEB_MAINTAINER="Name <address>"). Needs the packages of tools/deps/run
# and tools/deps/test/package.txt.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: sh tools/make-debs.sh OUT [BUILD [CMAKE_ARGUMENTS...]]" >&2; exit 2; }
mkdir -p "$1"
OUT=$(cd "$1" && pwd)
BUILD=${2:-$OUT/build}
shift
[ $# -eq 0 ] || shift

flag() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
generator=""
command -v ninja >/dev/null 2>&1 && generator="-G Ninja"
# CMake reads no CPPFLAGS: the preprocessor's flags (_FORTIFY_SOURCE) go with the compiler's.
# The build type None adds nothing of its own to these flags.
# shellcheck disable=SC2086
cmake -S "$ROOT" -B "$BUILD" $generator -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
    -DBUILD_SHARED_LIBS=ON -DVEX_TESTS=OFF -DVEX_BENCH=OFF -DVEX_WERROR=ON -DVEX_PACKAGE=ON \
    "-DCMAKE_CXX_FLAGS=$(flag CPPFLAGS) $(flag CXXFLAGS)" \
    "-DCMAKE_EXE_LINKER_FLAGS=$(flag LDFLAGS)" "-DCMAKE_SHARED_LINKER_FLAGS=$(flag LDFLAGS)" \
    "$@" >/dev/null
cmake --build "$BUILD" -j "$(nproc)"
rm -f "$OUT"/*.deb "$OUT"/*.ddeb
(cd "$BUILD" && cpack -G DEB -B "$OUT") >"$OUT/cpack.log" 2>&1 ||
    { cat "$OUT/cpack.log"; echo "make-debs: cpack -G DEB failed" >&2; exit 1; }
ls "$OUT"/*.deb "$OUT"/*.ddeb 2>/dev/null
