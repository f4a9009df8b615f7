#!/usr/bin/env python3
"""Runs inside a terminal emulator for tools/emulator_check.py: notes what the terminal is before
the run (its mode, and the cursor shape where it tells it), draws the calibration pattern the
check cuts the screenshots by, runs the program when told to, notes the same after it, and
waits to be told to end. Every step is told through the FIFO FOLDER/go and noted in FOLDER/*.json.

    emulator_driver.py FOLDER PROGRAM [ARGUMENTS...]
"""
import json
import os
import select
import subprocess
import sys
import termios
import time

ANSI_BG = "\x1b[4%dm"


def ask_shape(fd):
    """The cursor shape as DECRQSS reports it, or None; at most a second. Asked only where the
    check says so (xterm): GNU screen and pterm show the request as text."""
    if not os.environ.get("VEX_CHECK_ASK_SHAPE"):
        return None
    saved = termios.tcgetattr(fd)
    raw = termios.tcgetattr(fd)
    raw[3] &= ~(termios.ICANON | termios.ECHO)
    raw[6][termios.VMIN] = 0
    raw[6][termios.VTIME] = 0
    termios.tcsetattr(fd, termios.TCSANOW, raw)
    try:
        os.write(1, b"\x1bP$q q\x1b\\\x1b[c")
        got = b""
        deadline = time.monotonic() + 1.0
        while not got.endswith(b"c") or b"\x1b[?" not in got:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                break
            got += os.read(fd, 256)
    finally:
        termios.tcsetattr(fd, termios.TCSANOW, saved)
    start = got.find(b"\x1bP1$r")
    if start < 0:
        return None
    end = got.find(b"\x1b\\", start)
    return got[start + 5:end].decode("ascii", "replace") if end > 0 else None


def note(folder, name, value):
    with open(os.path.join(folder, name + ".tmp"), "w") as f:
        json.dump(value, f)
    os.rename(os.path.join(folder, name + ".tmp"), os.path.join(folder, name))


def wait_for_go(folder):
    with open(os.path.join(folder, "go")) as f:
        return f.readline().strip()


def calibration():
    """Row 1: the cell (1, 1) red, the eight background colours from column 3, the sixteen
    foreground colours (as reverse video) from column 12; (25, 80) blue; the cursor at (12, 40)."""
    out = "\x1b[0m\x1b[H\x1b[2J\x1b[41m \x1b[0m"
    out += "\x1b[1;3H" + "".join(ANSI_BG % i + " " for i in range(8)) + "\x1b[0m"
    out += "\x1b[1;12H" + "".join("\x1b[7;3%dm " % i for i in range(8))
    out += "".join("\x1b[7;9%dm " % i for i in range(8)) + "\x1b[0m"
    out += "\x1b[25;80H\x1b[44m \x1b[0m\x1b[12;40H"
    os.write(1, out.encode())


def main():
    folder, program = sys.argv[1], sys.argv[2:]
    fd = 0
    before = {"mode": termios.tcgetattr(fd)[:6], "shape": ask_shape(fd),
              "window": os.environ.get("WINDOWID", "")}
    note(folder, "before.json", before)
    # Drawn once the window has the focus, so that the cursor shows as it does while typing.
    if wait_for_go(folder) != "calibrate":
        return
    calibration()
    note(folder, "calibrated.json", {})
    if wait_for_go(folder) != "run":
        return
    status = subprocess.call(program, cwd=folder)
    after = {"status": status, "mode": termios.tcgetattr(fd)[:6], "shape": ask_shape(fd)}
    note(folder, "after.json", after)
    # The final screen stays until the check has read it; then the same place as before the
    # run, on a cleared screen: the cursor's look is compared there.
    if wait_for_go(folder) != "clear":
        return
    os.write(1, b"\x1b[0m\x1b[H\x1b[2J\x1b[12;40H")
    note(folder, "cleared.json", {})
    wait_for_go(folder)


if __name__ == "__main__":
    try:
        main()
    except Exception as e:  # noted for the check, which shows it
        note(sys.argv[1], "driver-error.json", {"error": repr(e)})
        raise
