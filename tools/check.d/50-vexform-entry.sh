#!/bin/sh
# Journey: vexform's data entry screen on a real terminal inside tmux. Opens it from the main
# menu, types a name, a phone number (the fields fill and move on by themselves) and a
# reference, checks what the screen shows, accepts with F10, and leaves through the exit screen.
set -eu

bin="$BUILD/vexform/vexform"
if [ ! -x "$bin" ]; then
    echo "vexform is not built (no terminal back end): journey skipped"
    exit 0
fi

session="vexform-entry-$$"
work=$(mktemp -d)
trap 'tmux kill-session -t "$session" 2>/dev/null || true; rm -rf "$work"' EXIT

screen() { tmux capture-pane -p -t "$session"; }
row() { screen | sed -n "$1p"; }

# Waits up to 5 seconds for the text to be on the screen.
wait_for() {
    i=0
    while ! screen | grep -qF -- "$1"; do
        i=$((i + 1))
        if [ "$i" -gt 100 ]; then
            echo "journey: timed out waiting for \"$1\"; the screen was:"
            screen
            exit 1
        fi
        sleep 0.05
    done
}

expect_row() {
    if [ "$(row "$1")" != "$2" ]; then
        echo "journey: row $1 is \"$(row "$1")\", expected \"$2\""
        screen
        exit 1
    fi
}

tmux new-session -d -s "$session" -x 80 -y 25 -c "$work" "$bin; echo status=\$?; sleep 30"
wait_for "Data Entry Screen"
tmux send-keys -t "$session" d Enter
wait_for "Press F10 to Accept Data"
tmux send-keys -t "$session" "Ann Lee" Tab 1234567890 42
wait_for "(123)456-7890"
sleep 0.2
expect_row 5 "        Your Name:  Ann Lee"
expect_row 7 "             Daytime Phone:  (123)456-7890"
expect_row 9 "                        Reference Number:  42"
tmux send-keys -t "$session" F10
wait_for "Main Menu"
tmux send-keys -t "$session" e Enter
wait_for "EXIT?"
tmux send-keys -t "$session" y
wait_for "status=0"
echo "journey: vexform data entry screen passed"
