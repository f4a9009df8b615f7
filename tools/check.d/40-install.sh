#!/bin/sh
# The package as a programmer meets it. The release build ($BUILD, static libraries) and a
# shared build of the library and programs are installed into scratch prefixes; each must hold
# the programs, headers that include each other only as "vex/...", the CMake and pkg-config
# files and nothing of the programs' insides, and the examples must build against it with CMake
# and with pkg-config (tools/consumer-builds.sh). Then: the .deb's contents and dependencies, a
# configure with a system library missing and a missing folder (both stopping with what is
# missing), a consumer missing a system library, and a consumer asking for version 2.0.
# $BUILD is the release build folder, $ROOT the repository.
set -eu
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "40-install: $*"; exit 1; }

check_prefix() {  # check_prefix PREFIX: what an installed package must and must not hold
    p=$1
    for f in bin/vexdemo bin/vexform bin/mkcust bin/vexrec share/vex/VEXDEMO.BAS share/doc/vex/LICENSE \
             lib/cmake/vex/vexConfig.cmake lib/cmake/vex/vexConfigVersion.cmake \
             lib/pkgconfig/vex.pc lib/pkgconfig/vex-testing.pc include/vex/pc/api.h \
             include/vex/pc/headless.h include/vex/input/field_input.h share/man/man1/vexdemo.1 \
             share/man/man1/vexform.1 share/man/man1/mkcust.1 share/man/man1/vexrec.1; do
        [ -e "$p/$f" ] || fail "not installed: $f"
    done
    for d in vexdemo vexform mkcust vexrec programs; do
        [ ! -e "$p/include/vex/$d" ] || fail "the programs' insides are installed: include/vex/$d"
    done
    if grep -rn '#include "' "$p/include/vex" | grep -v '#include "vex/' >"$WORK/includes"; then
        cat "$WORK/includes"
        fail "installed headers include each other without the vex/ prefix"
    fi
    if grep -n 'frame\|record_manager_actions\|vexform_screens\|mkcust_parts\|vexrec_parts' \
            "$p"/lib/cmake/vex/vexTargets*.cmake; then
        fail "the programs' insides are exported"
    fi
    (cd "$WORK" && rm -f CUSTOMER.MAS && "$p/bin/mkcust" >"$WORK/mkcust.log" 2>&1) ||
        { cat "$WORK/mkcust.log"; fail "mkcust does not run from $p"; }
    (cd "$WORK" && "$p/bin/vexrec" check CUSTOMER.MAS >"$WORK/vexrec.log" 2>&1) ||
        { cat "$WORK/vexrec.log"; fail "vexrec does not run from $p"; }
}

# Static libraries: the release build.
cmake --install "$BUILD" --prefix "$WORK/static" >/dev/null
check_prefix "$WORK/static"
sh "$ROOT/tools/consumer-builds.sh" "$ROOT" "$WORK/static-examples" "$WORK/static"

# Shared libraries: versioned, found by the installed programs wherever the prefix is.
"$ROOT/tools/build.sh" "$WORK/build-shared" -DBUILD_SHARED_LIBS=ON -DVEX_TESTS=OFF \
    -DVEX_BENCH=OFF >"$WORK/shared.log" 2>&1 || { cat "$WORK/shared.log"; fail "shared build"; }
cmake --install "$WORK/build-shared" --prefix "$WORK/shared" >/dev/null
mv "$WORK/shared" "$WORK/shared-moved"  # the programs and pkg-config files do not name the prefix
check_prefix "$WORK/shared-moved"
version=$(sed -n 's/^Version: //p' "$WORK/shared-moved/lib/pkgconfig/vex.pc")
soname=$(objdump -p "$WORK/shared-moved/lib/libvex_pc.so" | sed -n 's/^ *SONAME *//p')
[ "$soname" = "libvex_pc.so.${version%.*}" ] || fail "libvex_pc.so has the SONAME '$soname'"
sh "$ROOT/tools/consumer-builds.sh" "$ROOT" "$WORK/shared-examples" "$WORK/shared-moved"

# The .deb of the release build: the programs, the package files, and its dependencies.
cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/deb" >"$WORK/cpack.log" 2>&1 ||
    { cat "$WORK/cpack.log"; fail "cpack -G DEB"; }
deb=$(ls "$WORK"/deb/*.deb)
dpkg-deb -c "$deb" >"$WORK/deb-files"
for f in ./usr/bin/vexdemo ./usr/share/vex/VEXDEMO.BAS ./usr/lib/cmake/vex/vexConfig.cmake \
         ./usr/lib/pkgconfig/vex.pc ./usr/include/vex/console/console.h \
         ./usr/share/doc/vex/copyright ./usr/share/man/man1/vexdemo.1; do
    grep -q " $f\$" "$WORK/deb-files" || fail "the .deb lacks $f"
done
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/vex/copyright | grep -qx 'License: MIT' ||
    fail "the .deb's copyright file does not declare the MIT license"
depends=$(dpkg-deb -f "$deb" Depends)
# libpq5 and libsqlite3-0: opened at run time by the storages, so dpkg-shlibdeps cannot find them.
for p in libsqlite3-0 libncurses-dev libpq5 pkg-config libc6; do
    echo "$depends" | grep -q "$p" || fail "the .deb does not depend on $p: $depends"
done

# A system library missing: pkg-config sees every module but one (sqlite3 for the build, whose
# storage needs its header; tinfo for a consumer, which links the terminal's library with it).
without() {  # without MODULE: a pkg-config folder of every module but MODULE
    mkdir "$WORK/pc-without-$1"
    for dir in $(pkg-config --variable pc_path pkg-config | tr ':' ' '); do
        [ -d "$dir" ] || continue
        for pc in "$dir"/*.pc; do
            [ -e "$pc" ] && [ "$(basename "$pc")" != "$1.pc" ] &&
                [ ! -e "$WORK/pc-without-$1/$(basename "$pc")" ] &&
                ln -s "$pc" "$WORK/pc-without-$1/"
        done
    done
}
without sqlite3
without tinfo
if PKG_CONFIG_LIBDIR="$WORK/pc-without-sqlite3" cmake -S "$ROOT" -B "$WORK/build-missing" \
        -DVEX_TESTS=OFF -DVEX_BENCH=OFF >"$WORK/missing.log" 2>&1; then
    fail "the configure succeeded without sqlite3"
fi
grep -q "libsqlite3-dev" "$WORK/missing.log" || { cat "$WORK/missing.log"; fail "no package named"; }

mkdir "$WORK/consumer"
printf 'cmake_minimum_required(VERSION 3.25)\nproject(consumer LANGUAGES CXX)\n%s\n' \
    'find_package(vex ${WANTED} REQUIRED)' >"$WORK/consumer/CMakeLists.txt"
if PKG_CONFIG_LIBDIR="$WORK/pc-without-tinfo" cmake -S "$WORK/consumer" -B "$WORK/c1" \
        -DCMAKE_PREFIX_PATH="$WORK/static" -DWANTED=0.2 >"$WORK/c1.log" 2>&1; then
    fail "find_package(vex) succeeded without tinfo"
fi
grep -q "libncurses-dev" "$WORK/c1.log" || { cat "$WORK/c1.log"; fail "the consumer was not told"; }

# A consumer asking for an incompatible version is refused, with our version named.
if cmake -S "$WORK/consumer" -B "$WORK/c2" -DCMAKE_PREFIX_PATH="$WORK/static" -DWANTED=2.0 \
        >"$WORK/c2.log" 2>&1; then
    fail "find_package(vex 2.0) accepted version $version"
fi
grep -q "$version" "$WORK/c2.log" || { cat "$WORK/c2.log"; fail "version $version not named"; }

# A missing folder: the source tree without bench/.
mkdir "$WORK/src"
tar -C "$ROOT" --exclude='./build*' --exclude=./.git --exclude=./run --exclude=./bench -cf - . |
    tar -C "$WORK/src" -xf -
if cmake -S "$WORK/src" -B "$WORK/build-nobench" -DVEX_TESTS=OFF >"$WORK/nobench.log" 2>&1; then
    fail "the configure succeeded without bench/"
fi
grep -q "bench/CMakeLists.txt is missing" "$WORK/nobench.log" ||
    { cat "$WORK/nobench.log"; fail "the missing folder was not named"; }

echo "installed packages (static, shared, .deb) and examples: ok"
