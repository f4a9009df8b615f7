#!/bin/sh
# Journeys of the print option on the real program in tmux: the test file printed to a file
# (which must equal VEXDEMO.BAS byte for byte, CR LF line ends included) and to the screen
# (which scrolls the page away, the message after the last line). vexform is used because it
# needs no record manager; its report page is the same as vexdemo's.
set -eu
: "${BUILD:?the build folder}" "${ROOT:?the repository root}"
PROGRAM="$BUILD/vexform/vexform"
if [ ! -x "$PROGRAM" ]; then
    echo "50-dosio: vexform is not built (no terminal back end): journeys skipped"
    exit 0
fi
command -v tmux >/dev/null || { echo "50-dosio: tmux is missing" >&2; exit 1; }

WORK=$(mktemp -d)
JOURNEY=0
SOCKET="vex-dosio-$$-0"
cleanup() {
    tmux -L "$SOCKET" kill-server 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT
cp "$ROOT/vexdemo/VEXDEMO.BAS" "$WORK/"
printf 'set -g status off\nset -g default-terminal xterm-256color\n' >"$WORK/tmux.conf"

fail() {
    echo "50-dosio: $1" >&2
    echo "--- screen ---" >&2
    tmux -L "$SOCKET" capture-pane -p -t journey >&2 || true
    exit 1
}
screen() { tmux -L "$SOCKET" capture-pane -p -t journey; }
# Waits (up to about 10 s) until the screen shows the text.
wait_for() {
    tries=0
    until screen | grep -qF -- "$1"; do
        tries=$((tries + 1))
        [ $tries -lt 500 ] || fail "\"$1\" never showed"
        sleep 0.02
    done
}
# Waits until the screen no longer shows the text.
wait_gone() {
    tries=0
    while screen | grep -qF -- "$1"; do
        tries=$((tries + 1))
        [ $tries -lt 500 ] || fail "\"$1\" never went away"
        sleep 0.02
    done
}
keys() { tmux -L "$SOCKET" send-keys -t journey "$@"; }
start() {
    JOURNEY=$((JOURNEY + 1))
    SOCKET="vex-dosio-$$-$JOURNEY"  # a server of its own for each journey
    tmux -L "$SOCKET" -f "$WORK/tmux.conf" new-session -d -s journey -x 80 -y 25 \
        -c "$WORK" "$PROGRAM; echo EXITED \$?; sleep 30"
    wait_for "Report Routines"
}
quit() {
    keys e Enter
    wait_for "EXIT?"
    keys y
    wait_for "EXITED 0"
    tmux -L "$SOCKET" kill-server 2>/dev/null || true
}

# To a file.
start
keys r Enter
wait_for "Report Options Menu"
keys 2
wait_for "(S/P/F):"
keys f
wait_for "File name:"
keys -l "copy.txt"
keys Enter
wait_gone "File name:"  # the page is drawn anew once the copy is closed
wait_for "Your Choice (0/2):"
[ -f "$WORK/COPY.TXT" ] || fail "COPY.TXT was not written"
cmp "$WORK/VEXDEMO.BAS" "$WORK/COPY.TXT" || fail "COPY.TXT differs from VEXDEMO.BAS"
keys 0
wait_for "Main Menu"
quit

# To the screen: the lines scroll up; the message follows the last line during the pause.
start
keys r Enter
wait_for "Report Options Menu"
keys 2
wait_for "(S/P/F):"
keys s
wait_for "File has been printed!"
SHOWN=$(screen)
echo "$SHOWN" | grep -q "Vex Systems" && fail "the page did not scroll away"
LAST=$(tail -n 1 "$WORK/VEXDEMO.BAS" | tr -d '\r')
BEFORE=$(echo "$SHOWN" | grep -B1 -F "File has been printed!" | head -n 1 | sed 's/ *$//')
[ "$BEFORE" = "$LAST" ] || fail "the last line above the message is \"$BEFORE\""
wait_for "Report Options Menu"
keys 0
wait_for "Main Menu"
quit
echo "50-dosio: print journeys passed"
