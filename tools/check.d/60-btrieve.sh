#!/bin/sh
# Journey: the customer file from start to end on real programs. mkcust makes CUSTOMER.MAS (and
# refuses to make it twice, its output going to a pipe); vexdemo inside tmux stores a customer
# through menu item 4, refuses the same name silently, stores a blank form once; the file then
# holds exactly those records. Without the file, item 4 ends in the status window.
set -eu

mkcust="$BUILD/mkcust/mkcust"
vexdemo="$BUILD/vexdemo/vexdemo"
work=$(mktemp -d)
session="btrieve-$$"
trap 'tmux kill-session -t "$session" 2>/dev/null || true; rm -rf "$work"' EXIT

fail() {
    echo "journey: $*"
    exit 1
}

# mkcust twice, not on a terminal.
out=$(cd "$work" && "$mkcust" | cat) || fail "mkcust failed on the first run"
[ "$out" = "CUSTOMER.MAS file has been successfully created." ] || fail "first run said \"$out\""
status=0
out=$(cd "$work" && "$mkcust") || status=$?
[ "$status" -eq 4 ] || fail "second run exited $status, expected 4"
[ "$out" = "CUSTOMER.MAS File already exist....operation aborted." ] ||
    fail "second run said \"$out\""

if [ ! -x "$vexdemo" ]; then
    echo "vexdemo is not built (no terminal back end): the rest of the journey is skipped"
    exit 0
fi
command -v sqlite3 >/dev/null || fail "sqlite3 is needed to read the file back"

screen() { tmux capture-pane -p -t "$session"; }
wait_for() {
    i=0
    while ! screen | grep -qF -- "$1"; do
        i=$((i + 1))
        [ "$i" -le 100 ] || { echo "journey: timed out waiting for \"$1\":"; screen; exit 1; }
        sleep 0.05
    done
}
# Item 4, the keys typed into the form, F10, and the menu back.
enter() {
    tmux send-keys -t "$session" b Enter
    wait_for "Press F10 to Accept Data"
    [ $# -gt 0 ] && tmux send-keys -t "$session" "$@"
    tmux send-keys -t "$session" F10
    wait_for "Main Menu"
    if screen | grep -qF "BTrieve ERROR"; then screen; fail "a status window opened"; fi
}

tmux new-session -d -s "$session" -x 80 -y 25 -c "$work" "$vexdemo; echo status=\$?; sleep 30"
wait_for "BTrieve Test"
enter "Jane Doe" Enter 1234567890 42
enter "Jane Doe" Enter 5555555555 7
enter
enter
tmux send-keys -t "$session" e Enter
wait_for "EXIT?"
tmux send-keys -t "$session" y
wait_for "status=0"
tmux kill-session -t "$session"

records=$(sqlite3 "$work/CUSTOMER.MAS" "SELECT quote(CAST(rec AS TEXT)) FROM records ORDER BY id")
expected="'Jane Doe                      1234567890      42'
'                                                '"
[ "$records" = "$expected" ] || fail "the file holds:
$records"
[ "$(sqlite3 "$work/CUSTOMER.MAS" 'PRAGMA integrity_check')" = ok ] || fail "integrity check"

# Without the customer file the Open fails: status 12 in the window, and the program ends.
rm -f "$work"/CUSTOMER.MAS*
tmux new-session -d -s "$session" -x 80 -y 25 -c "$work" "$vexdemo; echo status=\$?; sleep 30"
wait_for "BTrieve Test"
tmux send-keys -t "$session" b Enter
wait_for "Press F10 to Accept Data"
tmux send-keys -t "$session" F10
wait_for "status=3"
screen | grep -qF "OPEN failure" || { screen; fail "no OPEN failure window"; }
screen | grep -qF " 12   0   0 " || { screen; fail "the window does not show status 12"; }
echo "journey: customer file passed"
