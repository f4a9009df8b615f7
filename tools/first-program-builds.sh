#!/bin/sh
# Builds the programs of docs/first-program.md (examples/first-program) against an installed vex
# package with CMake, runs the unit test of step 6, and starts each step without a terminal:
# each must end with status 2, which shows that it finds its libraries.
#   sh tools/first-program-builds.sh ROOT WORK [PREFIX]
# Without PREFIX the package is looked for where the system keeps packages (the .deb: /usr).
set -eu
ROOT=$1
WORK=$2
PREFIX=${3:-}
mkdir -p "$WORK"
fail() { echo "first-program: $*"; exit 1; }
run() {  # run LOG COMMAND...: the command's output goes to LOG, shown when it fails
    log=$1
    shift
    "$@" >"$log" 2>&1 || { cat "$log"; fail "failed: $*"; }
}
run "$WORK/cmake.log" cmake -S "$ROOT/examples/first-program" -B "$WORK/build" \
    ${PREFIX:+"-DCMAKE_PREFIX_PATH=$PREFIX"} -DCMAKE_BUILD_TYPE=Release
run "$WORK/build.log" cmake --build "$WORK/build"
run "$WORK/test.log" "$WORK/build/contacts_test"
for step in step1 step2 step3 step4 step5; do
    status=0
    "$WORK/build/$step" </dev/null >"$WORK/$step.log" 2>&1 || status=$?
    [ "$status" -eq 2 ] || { cat "$WORK/$step.log"; fail "$step: status $status, not 2"; }
done
echo "first program (docs/first-program.md) against the package: ok"
