#!/bin/sh
# The package as a programmer meets it. The release build ($BUILD, static libraries) and a
# shared build of the library and programs are installed into scratch prefixes; each must hold
# the programs, the headers of the library's interface and none of its internal ones (an
# installed header may include only installed ones, as "vex/..."), the CMake and pkg-config
# files and nothing of the programs' insides, and the examples must build against it with CMake
# (setting no C++ standard) and with pkg-config (tools/consumer-builds.sh), the guide's programs
# with CMake (tools/first-program-builds.sh). Then: a consumer
# that includes every installed header without setting a C++ standard; find_package(vex) of
# another minor or major version refused; a project adding vex with add_subdirectory, with
# neither GoogleTest nor Google Benchmark, gets no tests, no -Werror and no CPack; cpack refuses
# to make Debian packages from a build that is not for them; a configure with a system library
# missing and a missing folder (both stopping with what is missing), and a consumer missing a
# system library. The Debian packages themselves: tools/package-check.sh.
# $BUILD is the release build folder, $ROOT the repository.
set -eu
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "40-install: $*"; exit 1; }

check_prefix() {  # check_prefix PREFIX: what an installed package must and must not hold
    p=$1
    for f in bin/vexdemo bin/vexform bin/mkcust bin/vexrec bin/vexbrowse share/vex/VEXDEMO.BAS share/doc/vex/LICENSE \
             lib/cmake/vex/vexConfig.cmake lib/cmake/vex/vexConfigVersion.cmake \
             lib/pkgconfig/vex.pc lib/pkgconfig/vex-testing.pc include/vex/pc/api.h \
             include/vex/pc/headless.h include/vex/input/field_input.h \
             include/vex/terminal/run.h include/vex/recmgr/record_manager.h \
             share/man/man1/vexdemo.1.gz share/man/man1/vexform.1.gz share/man/man1/mkcust.1.gz \
             share/man/man1/vexrec.1.gz share/man/man1/vexbrowse.1.gz share/doc/vex/README.md share/doc/vex/docs/library.md \
             share/doc/vex/examples/stock/main.cpp share/doc/vex/copyright \
             share/doc/vex/changelog.gz; do
        [ -e "$p/$f" ] || fail "not installed: $f"
    done
    gzip -t "$p/share/man/man1/vexrec.1.gz" || fail "vexrec.1.gz is not a gzip file"
    # The library's insides: the headers each group declares internal (the build lists them).
    [ -s "$BUILD/internal-headers.txt" ] || fail "the build lists no internal headers"
    for h in $(cat "$BUILD/internal-headers.txt") vex/terminal/renderer.h \
             vex/terminal/key_decoder.h vex/terminal/stderr_capture.h vex/recmgr/pg_storage.h; do
        [ ! -e "$p/include/$h" ] || fail "an internal header is installed: include/$h"
    done
    # Every header an installed header includes is installed too.
    grep -rho '#include "vex/[^"]*"' "$p/include/vex" | sort -u | sed 's/#include "\(.*\)"/\1/' |
        while read -r h; do
            [ -e "$p/include/$h" ] ||
                { grep -rl "#include \"$h\"" "$p/include/vex"; fail "these include $h, not installed"; }
        done
    for d in vexdemo vexform mkcust vexrec vexbrowse programs; do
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
sh "$ROOT/tools/first-program-builds.sh" "$ROOT" "$WORK/static-first" "$WORK/static"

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

# A consumer asking for another minor version (until 1.0 the interface may change between them)
# or another major version is refused, with our version named.
minor=${version#*.}
minor=${minor%%.*}
for wanted in 0.$((minor - 1)) 0.$((minor + 1)) 2.0; do
    if cmake -S "$WORK/consumer" -B "$WORK/c-$wanted" -DCMAKE_PREFIX_PATH="$WORK/static" \
            -DWANTED="$wanted" >"$WORK/c-$wanted.log" 2>&1; then
        fail "find_package(vex $wanted) accepted version $version"
    fi
    grep -q "$version" "$WORK/c-$wanted.log" ||
        { cat "$WORK/c-$wanted.log"; fail "version $version not named"; }
done

# Every installed header in one program, against the static package, with no C++ standard set:
# the compiler's default (C++17 for GCC 12) would fail on the headers' C++20, so this builds
# only because the targets ask for cxx_std_20 themselves.
mkdir "$WORK/all-headers"
(cd "$WORK/static/include" && find vex -name '*.h' | sort) |
    sed 's/.*/#include "&"/' >"$WORK/all-headers/main.cpp"
echo 'int main() { return 0; }' >>"$WORK/all-headers/main.cpp"
cat >"$WORK/all-headers/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(all_headers LANGUAGES CXX)
find_package(vex 0.2 REQUIRED)
add_executable(all_headers main.cpp)
target_link_libraries(all_headers PRIVATE vex::btrieve vex::errors vex::datetime vex::input
                                          vex::prompts vex::recmgr vex::terminal vex::testing)
EOF
if ! { cmake -S "$WORK/all-headers" -B "$WORK/all-headers/build" \
           -DCMAKE_PREFIX_PATH="$WORK/static" && cmake --build "$WORK/all-headers/build"; } \
        >"$WORK/all-headers.log" 2>&1; then
    cat "$WORK/all-headers.log"
    fail "a consumer setting no C++ standard does not build with every installed header"
fi

# A project that adds vex as a folder of its own, on a machine without GoogleTest or Google
# Benchmark (find_package of either is made to fail): it configures and builds its program with
# none of our tests, benchmarks, -Werror or CPack.
mkdir "$WORK/sub"
cat >"$WORK/sub/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(with_vex LANGUAGES CXX)
add_subdirectory("$ROOT" vex)
add_executable(app main.cpp)
target_link_libraries(app PRIVATE vex::console)
EOF
printf '#include "vex/console/console.h"\nint main() { return 0; }\n' >"$WORK/sub/main.cpp"
if ! { cmake -S "$WORK/sub" -B "$WORK/sub/build" -G Ninja -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
           -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON &&
           cmake --build "$WORK/sub/build" --target app; } >"$WORK/sub.log" 2>&1; then
    cat "$WORK/sub.log"
    fail "a project adding vex with add_subdirectory does not configure and build"
fi
ctest --test-dir "$WORK/sub/build" -N >"$WORK/sub-tests.log" 2>&1 || true
grep -q "Total Tests: 0" "$WORK/sub-tests.log" ||
    { cat "$WORK/sub-tests.log"; fail "our tests are in a project that adds vex"; }
if grep -q -- '-Werror' "$WORK/sub/build/build.ninja"; then
    fail "-Werror in a project that adds vex"
fi
if grep -q 'CMakeFiles/[a-z_]*_bench\.dir/' "$WORK/sub/build/build.ninja"; then
    fail "our benchmarks are in a project that adds vex"
fi
[ ! -e "$WORK/sub/build/CPackConfig.cmake" ] || fail "CPack is set up in a project that adds vex"

# The Debian packages come only from a build for them (tools/make-debs.sh); cpack says so for
# the release build (static, for /usr/local).
if (cd "$WORK" && cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/deb") \
        >"$WORK/cpack.log" 2>&1; then
    fail "cpack made Debian packages from a static build for /usr/local"
fi
grep -q "tools/make-debs.sh" "$WORK/cpack.log" ||
    { cat "$WORK/cpack.log"; fail "cpack did not say what build the packages need"; }

# A missing folder: the source tree without bench/.
mkdir "$WORK/src"
tar -C "$ROOT" --exclude='./build*' --exclude=./.git --exclude=./run --exclude=./bench -cf - . |
    tar -C "$WORK/src" -xf -
if cmake -S "$WORK/src" -B "$WORK/build-nobench" -DVEX_TESTS=OFF >"$WORK/nobench.log" 2>&1; then
    fail "the configure succeeded without bench/"
fi
grep -q "bench/CMakeLists.txt is missing" "$WORK/nobench.log" ||
    { cat "$WORK/nobench.log"; fail "the missing folder was not named"; }

echo "installed packages (static, shared), consumers and examples: ok"
