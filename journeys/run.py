#!/usr/bin/env python3
"""Runs the end-to-end journeys: a real program of the system inside tmux, driven by keys and
signals, its screen read back with capture-pane and compared cell by cell.

A journey file (journeys/*.json) holds named screens and journeys made of steps:

  "screens": {
    "name": {
      "extends": "other screen",            # start from another screen's description
      "rows": {"2": "   text"},             # a row's text (blanks to its right implied);
                                            # rows not given are blank
      "colours": [[row, column, length, fg, bg]],   # PC colours 0-15 / 0-7; later spans win;
                                            # fg null: background only; a blank cell's
                                            # foreground does not show and is not checked
      "cursor": [row, column] | "hidden"    # optional
    }
  },
  "journeys": [
    {"name": "...", "program": "vexdemo/vexdemo", "steps": [
       {"keys": ["Down", "End"]},           # tmux send-keys names, one key each
       {"type": "n"},                       # literal text
       {"expect": "name"} | {"expect": {...a screen...}},
       {"signal": "TERM"},                  # sent to the program
       {"exit": {"status": 0, "mode_unchanged": true}}
    ]}
  ]

Every expectation is polled until it holds or a generous time limit passes; nothing sleeps a
fixed time. Usage: run.py BUILD_DIR [journey files]; exit status 0 when every journey passes.
"""

import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

ROWS, COLUMNS = 25, 80
LIMIT = 15.0  # seconds an expectation may take to come true
ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7]


class Failure(Exception):
    pass


class Tmux:
    def __init__(self, folder):
        self.socket = os.path.join(folder, "tmux.sock")
        self.env = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8")
        self.env.pop("TMUX", None)

    def run(self, *args, check=True):
        r = subprocess.run(["tmux", "-u", "-S", self.socket, "-f", "/dev/null", *args],
                           env=self.env, capture_output=True, text=True)
        if check and r.returncode != 0:
            raise Failure("tmux %s: %s" % (" ".join(args), r.stderr.strip()))
        return r.stdout

    def start(self, command):
        self.run("new-session", "-d", "-x", str(COLUMNS), "-y", str(ROWS), command)

    def stop(self):
        self.run("kill-server", check=False)


def parse_capture(text):
    """capture-pane -e -p output to rows of cells (character, fg, bg) with PC colour numbers."""
    rows = []
    fg, bg, bold = 7, -1, False  # the colours carry on from one line to the next
    for line in text.split("\n")[:ROWS]:
        cells = []
        i = 0
        while i < len(line):
            m = re.match(r"\x1b\[([0-9;:]*)m", line[i:])
            if m:
                params = [int(p) if p else 0 for p in re.split("[;:]", m.group(1))] or [0]
                k = 0
                while k < len(params):
                    p = params[k]
                    if p == 0:
                        fg, bg, bold = 7, -1, False
                    elif p == 1:
                        bold = True
                    elif p == 22:
                        bold = False
                    elif 30 <= p <= 37:
                        fg = ANSI_TO_PC[p - 30]
                    elif p == 39:
                        fg = 7
                    elif 40 <= p <= 47:
                        bg = ANSI_TO_PC[p - 40]
                    elif p == 49:
                        bg = -1
                    elif 90 <= p <= 97:
                        fg = 8 + ANSI_TO_PC[p - 90]
                    elif p in (38, 48) and k + 2 < len(params) and params[k + 1] == 5:
                        n = params[k + 2]
                        pc = ANSI_TO_PC[n] if n < 8 else 8 + ANSI_TO_PC[n - 8] if n < 16 else -1
                        if p == 38:
                            fg = pc
                        else:
                            bg = pc
                        k += 2
                    k += 1
                i += m.end()
                continue
            if line[i] == "\x1b":  # some other sequence: skip it
                m = re.match(r"\x1b(\[[0-9;?]*[A-Za-z]|.)", line[i:])
                i += m.end() if m else 1
                continue
            shown_fg = fg + 8 if bold and fg < 8 else fg
            cells.append((line[i], shown_fg, bg))
            i += 1
        while len(cells) < COLUMNS:
            cells.append((" ", 7, -1))
        rows.append(cells[:COLUMNS])
    while len(rows) < ROWS:
        rows.append([(" ", 7, -1)] * COLUMNS)
    return rows


class Screens:
    def __init__(self, described):
        self.described = described

    def resolve(self, spec):
        if isinstance(spec, str):
            if spec not in self.described:
                raise Failure("no screen named %r" % spec)
            spec = self.described[spec]
        base = {"rows": {}, "colours": [], "cursor": None}
        if "extends" in spec:
            parent = self.resolve(spec["extends"])
            base = {"rows": dict(parent["rows"]), "colours": list(parent["colours"]),
                    "cursor": parent["cursor"]}
        base["rows"].update({int(r): t for r, t in spec.get("rows", {}).items()})
        base["colours"] += spec.get("colours", [])
        if "cursor" in spec:
            base["cursor"] = spec["cursor"]
        return base


def differences(screen, cells, cursor):
    """What differs between the expected screen and the captured one, in words."""
    out = []
    for r in range(1, ROWS + 1):
        want = screen["rows"].get(r, "").ljust(COLUMNS)
        got = "".join(c[0] for c in cells[r - 1])
        if want != got:
            out.append("row %d: wanted %r\n        shown  %r" % (r, want.rstrip(), got.rstrip()))
    colour = {}
    for row, column, length, fg, bg in screen["colours"]:
        for c in range(column, column + length):
            colour[(row, c)] = (fg, bg)
    for (row, column), (fg, bg) in sorted(colour.items()):
        ch, shown_fg, shown_bg = cells[row - 1][column - 1]
        if shown_bg != bg or (fg is not None and ch != " " and shown_fg != fg):
            out.append("cell (%d, %d) %r: wanted colour %s on %d, shown %d on %d"
                       % (row, column, ch, fg, bg, shown_fg, shown_bg))
            if len(out) > 12:
                break
    if screen["cursor"] is not None:
        want = screen["cursor"]
        if want == "hidden":
            if cursor[2]:
                out.append("cursor: wanted hidden, shown at %s" % (cursor[:2],))
        elif not cursor[2] or [cursor[0], cursor[1]] != want:
            out.append("cursor: wanted at %s, shown %s at %s"
                       % (want, "visible" if cursor[2] else "hidden", cursor[:2]))
    return out


class Journey:
    def __init__(self, build, described, screens):
        self.build = build
        self.described = described
        self.screens = screens

    def run(self):
        folder = tempfile.mkdtemp(prefix="vex-journey-")
        tmux = Tmux(folder)
        program = os.path.join(self.build, self.described["program"])
        if not os.access(program, os.X_OK):
            raise Failure("%s is not built" % program)
        # The shell outlives the program: Ctrl-C reaches it too, so it catches SIGINT.
        wrapper = ("trap : INT; cd %s && stty -g > mode.before && TERM=tmux-256color %s; "
                   "echo $? > status.tmp; stty -g > mode.after; mv status.tmp status; "
                   "exec sleep 3600") % (shlex.quote(folder), shlex.quote(program))
        self.folder = folder
        self.tmux = tmux
        tmux.start("sh -c %s" % shlex.quote(wrapper))
        try:
            for step in self.described["steps"]:
                self.step(step)
        finally:
            tmux.stop()
            shutil.rmtree(folder, ignore_errors=True)

    def step(self, step):
        if "keys" in step:
            for key in step["keys"]:
                self.tmux.run("send-keys", key)
        elif "type" in step:
            self.tmux.run("send-keys", "-l", step["type"])
        elif "expect" in step:
            self.expect(self.screens.resolve(step["expect"]), step["expect"])
        elif "signal" in step:
            os.kill(self.program_pid(), getattr(__import__("signal"), "SIG" + step["signal"]))
        elif "exit" in step:
            self.expect_exit(step["exit"])
        else:
            raise Failure("unknown step %r" % step)

    def capture(self):
        text = self.tmux.run("capture-pane", "-p", "-e", "-N")
        y, x, flag = self.tmux.run("display-message", "-p",
                                   "#{cursor_y} #{cursor_x} #{cursor_flag}").split()
        return parse_capture(text), (int(y) + 1, int(x) + 1, flag == "1")

    def expect(self, screen, name):
        deadline = time.monotonic() + LIMIT
        delay = 0.01
        while True:
            cells, cursor = self.capture()
            diff = differences(screen, cells, cursor)
            if not diff:
                return
            if time.monotonic() > deadline:
                raise Failure("screen %s not shown:\n  %s" % (
                    name if isinstance(name, str) else "(inline)", "\n  ".join(diff)))
            self.wait_a_little(delay)
            delay = min(delay * 2, 0.2)

    @staticmethod
    def wait_a_little(seconds):
        # Polling the pane: tmux offers no way to block until the pane's contents change.
        time.sleep(seconds)

    def program_pid(self):
        pane = int(self.tmux.run("display-message", "-p", "#{pane_pid}"))
        name = os.path.basename(self.described["program"])[:15]
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % entry) as f:
                    stat = f.read()
            except OSError:
                continue
            comm = stat[stat.index("(") + 1:stat.rindex(")")]
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
            if ppid == pane and comm == name:
                return int(entry)
        raise Failure("%s is not running" % name)

    def expect_exit(self, wanted):
        status_file = os.path.join(self.folder, "status")
        deadline = time.monotonic() + LIMIT
        delay = 0.01
        while not os.path.exists(status_file):
            if time.monotonic() > deadline:
                raise Failure("the program did not end")
            self.wait_a_little(delay)
            delay = min(delay * 2, 0.2)
        with open(status_file) as f:
            status = int(f.read())
        if "status" in wanted and status != wanted["status"]:
            raise Failure("exit status %d, wanted %d" % (status, wanted["status"]))
        if wanted.get("mode_unchanged"):
            with open(os.path.join(self.folder, "mode.before")) as f:
                before = f.read()
            with open(os.path.join(self.folder, "mode.after")) as f:
                after = f.read()
            if before != after:
                raise Failure("terminal mode changed: %s -> %s" % (before.strip(), after.strip()))


def main(argv):
    if len(argv) < 2:
        print("usage: run.py BUILD_DIR [journey files]", file=sys.stderr)
        return 2
    build = os.path.abspath(argv[1])
    here = os.path.dirname(os.path.abspath(__file__))
    files = argv[2:] or sorted(os.path.join(here, f) for f in os.listdir(here)
                               if f.endswith(".json"))
    passed = failed = 0
    for path in files:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        screens = Screens(data.get("screens", {}))
        for described in data["journeys"]:
            label = "%s: %s" % (os.path.basename(path), described["name"])
            try:
                Journey(build, described, screens).run()
                passed += 1
                print("PASS", label)
            except Failure as e:
                failed += 1
                print("FAIL", label, "\n ", e)
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
