#!/bin/sh
# vexdemo in the terminal emulators people use (xterm, rxvt-unicode, st, pterm, GNU screen and
# tmux inside xterm) on a virtual X server: real X key events in, screenshots cut into cells and
# the emulators' own text dumps out (tools/emulator_check.py). The screenshots of a failure are
# kept in $BUILD/emulator-check.
# $BUILD is the build folder, $ROOT the repository.
set -eu
: "${BUILD:?the build folder}" "${ROOT:?the repository}"
exec python3 "$ROOT/tools/emulator_check.py" "$BUILD"
