#!/usr/bin/env python3
"""Runs the end-to-end journeys: the real programs of the system inside tmux, driven by keys and
signals, their screens read back with capture-pane (characters and colours) and the cursor with
display-message, and compared cell by cell with the screens the journey files describe.

Each journey runs in a working folder of its own (a fresh temporary folder holding a copy of
programs/vexdemo/VEXDEMO.BAS, with its bin/ first on PATH) and a tmux server of its own, whose socket
is in that folder.

A journey file (journeys/*.json) holds named screens and journeys made of steps.

Screens:

  "name": {
    "extends": "other screen",          start from another screen's description
    "rows": {"2": "   text"},           a whole row's text (blanks to its right implied)
    "text": [[row, column, "text"],     text placed on a row from a column on, over what the
             [row, column, "text", fg, bg]]   rows say; with colours, its cells take them
    "from_file": [[row, "NAME", first, count]]   count lines of a file of the working folder,
                                        from line first (1 = the first, -n = n from the end),
                                        placed on consecutive rows from row on
    "base": [fg, bg],                   the colour of every cell that no span names
    "colours": [[row, column, length, fg, bg]],  spans of PC colours, 0-15 on 0-7; later
                                        spans win; fg null checks the background only
    "any": [[row, column, length]],     cells not checked, neither character nor colour (a
                                        number that depends on the build, say)
    "cursor": [row, column] | "hidden" | {"hidden_at": [row, column]}
                                        visible there; hidden anywhere; hidden, but the
                                        terminal's cursor left there (where the focus is)
  }

"screens_from": ["other.json"] takes the screens of other journey files too.

Rows that no entry names are blank. Every cell whose colour the screen gives (by a span or
the base) is checked: its background always, its foreground where it shows a character.
Texts may name values the runner computes: {today} is today's date as mm-dd-yyyy and
{julian} its Julian number (year * 1000 + day of the year).

Journeys: {"name": "...", "start": ["programs/vexdemo/vexdemo", ...], "env": {"NAME": "value"},
"stderr": "file", "server": true, "steps": [...]}: the programs of "start" (paths below the
build folder, or a list of such a path and its arguments) run one after another in the same
terminal, each once the one before has ended; a journey without "start" runs no program in
tmux. With "stderr": "file" the programs' standard error goes to the files stderr.1, stderr.2,
... of the working folder instead of the terminal. A journey with "server": true runs only where
RECMGR_TEST_SERVER names a test server (tools/pg-test-server.sh run), and is skipped elsewhere;
{server} in its "env" values and "run" arguments is that connection string. "limits": "ulimit
-f 1" is a shell command run before each program (in a subshell with it). Steps:

  {"keys": ["Down", "End"]}            tmux send-keys names, one key each
  {"type": "n"}                        literal text
  {"input_read": true}                 the running program has read from the terminal (as
                                       /proc/PID/io counts) at least as many bytes as the last
                                       "type" step typed
  {"waited": 4}                        the running program has gone to sleep (voluntary
                                       context switches) at least that many times since the
                                       last "type" step: a beep at a time, say
  {"expect": "screen name" | {...}}    the terminal shows that screen
  {"signal": "TERM"}                   sent to the program that is running (any name of
                                       Python's signal module without SIG: "USR1", "RTMIN")
  {"resize": [columns, rows]}          the terminal's new size (80 x 25 again to go back)
  {"exit": {"status": 0}}              the next program of "start" ended with that status;
                                       the terminal mode (stty -g) and what the keypad sends
                                       (tmux's keypad flags) are checked to be the same after
                                       it as before it, always; with "within": seconds, it
                                       ended that soon after the last signal step
  {"run": ["sqlite3", "X", "..."], "status": 0, "output": "text" | ["line", ...],
   "errors": "text" | ["line", ...]}     (standard output and standard error; {folder} in
                                       them is the working folder)
                                       a command run in the working folder, not on the
                                       terminal; {build} in an argument is the build folder
  {"write": "bin/lp", "text": "...", "executable": true}   a file of the working folder
  {"mkdir": "NAME"}                    a folder in the working folder
  {"mkfifo": "NAME"}                   a FIFO in the working folder (an existing NAME is
                                       replaced)
  {"write_end": "NAME"}                a FIFO's writing end, opened and held (nothing written)
                                       once the program has opened it for reading
  {"blocked_in": "openat"}             the running program waits in that system call ("poll"
                                       stands for poll and ppoll); read from /proc/PID/syscall
                                       where the machine is known, else not checked
  {"link": "NAME", "to": "/dev/urandom"}   a symbolic link in the working folder (an existing
                                       NAME is replaced)
  {"file": "NAME", "same_as": "VEXDEMO.BAS"} | {"file": "NAME", "exists": false}
  {"file": "NAME", "min_size": 4096}   the file holds at least that many bytes
  {"file": "NAME", "text": "..." | ["line", ...]}   the file holds exactly that text
                                       ({folder} in it is the working folder)
  {"file": "NAME", "contains": ["text", ...]}   the file holds each text somewhere
  {"save": "menu.txt"}                 with --save DIR: the screen's 25 rows as plain text
                                       into that file of DIR; without --save, nothing

The programs start at the first step that needs the terminal (keys, type, expect, signal,
resize, exit, save); the steps before it prepare the working folder. Every expectation (a screen, a program's
end, a file written) is polled until it holds or a generous time limit passes; nothing sleeps a
fixed time.

Usage: run.py BUILD_DIR [--only TEXT] [--jobs N] [--save DIR] [journey files]
  --only TEXT  runs only the journeys whose name contains TEXT
  --jobs N     runs N journeys at a time (default: up to 4, never more than the processors)
Exit status 0 when every journey run passes.
"""

import concurrent.futures
import datetime
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROWS, COLUMNS = 25, 80
LIMIT = 20.0  # seconds an expectation may take to come true before the journey fails
ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7]
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
ANY = ("any",)  # the colour of a cell that is not checked
TERMINAL_STEPS = ("keys", "type", "expect", "signal", "resize", "exit", "save", "blocked_in",
                  "input_read", "waited")
# System call numbers, by machine, of the calls "blocked_in" names.
SYSCALLS = {"x86_64": {"openat": [257, 2], "read": [0], "write": [1], "wait4": [61],
                       "poll": [7, 271]},
            "aarch64": {"openat": [56], "read": [63], "write": [64], "wait4": [260],
                        "poll": [73]}}


class Failure(Exception):
    pass


class Skipped(Exception):
    pass


class Tmux:
    """A tmux server of the journey's own, on a socket in the journey's folder (so that nothing
    of it outlives the folder)."""

    def __init__(self, socket):
        self.socket = socket
        self.env = dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8")
        self.env.pop("TMUX", None)

    def run(self, *args, check=True):
        r = subprocess.run(["tmux", "-u", "-S", self.socket, "-f", "/dev/null", *args],
                           env=self.env, capture_output=True, text=True,
                           stdin=subprocess.DEVNULL)
        if check and r.returncode != 0:
            raise Failure("tmux %s: %s" % (" ".join(args), r.stderr.strip()))
        return r.stdout

    def start(self, command):
        self.run("new-session", "-d", "-x", str(COLUMNS), "-y", str(ROWS), command)
        self.run("set-option", "-g", "status", "off")

    def stop(self):
        self.run("kill-server", check=False)


def parse_capture(text):
    """capture-pane -e -p output to rows of cells (character, fg, bg) with PC colour numbers;
    -1 is the terminal's default background. Reverse video shows as the swapped colours, the
    defaults taken as 7 on 0 (so the terminal's own reverse is 0 on 7)."""
    rows = []
    fg, bg, bold, reverse = 7, -1, False, False  # the colours carry on from one line to the next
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
                        fg, bg, bold, reverse = 7, -1, False, False
                    elif p == 1:
                        bold = True
                    elif p == 22:
                        bold = False
                    elif p == 7:
                        reverse = True
                    elif p == 27:
                        reverse = False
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
            shown_fg, shown_bg = (fg + 8 if bold and fg < 8 else fg), bg
            if reverse:
                shown_fg, shown_bg = (bg if bg >= 0 else 0), fg & 7
            cells.append((line[i], shown_fg, shown_bg))
            i += 1
        while len(cells) < COLUMNS:
            cells.append((" ", 7, -1))
        rows.append(cells[:COLUMNS])
    while len(rows) < ROWS:
        rows.append([(" ", 7, -1)] * COLUMNS)
    return rows


def computed_values(today=None):
    today = today or datetime.date.today()
    return {"{today}": today.strftime("%m-%d-%Y"),
            "{julian}": str(today.year * 1000 + today.timetuple().tm_yday)}


def substitute(text, values):
    for name, value in values.items():
        text = text.replace(name, value)
    return text


class Screens:
    def __init__(self, described):
        self.described = described

    def resolve(self, screen, folder):
        """The screen as the grid of expected characters, the colour of each cell (or None),
        and the cursor."""
        layers = []
        while True:
            if isinstance(screen, str):
                if screen not in self.described:
                    raise Failure("no screen named %r" % screen)
                screen = self.described[screen]
            layers.append(screen)
            if "extends" not in screen:
                break
            screen = screen["extends"]
        values = computed_values()
        chars = [[" "] * COLUMNS for _ in range(ROWS)]
        colours = [[None] * COLUMNS for _ in range(ROWS)]
        base, cursor = None, None
        for layer in reversed(layers):  # the furthest ancestor first

            def place(row, column, text, colour=None):
                text = substitute(text, values)
                if not (1 <= row <= ROWS and 1 <= column and column - 1 + len(text) <= COLUMNS):
                    raise Failure("text %r does not fit at (%d, %d)" % (text, row, column))
                for k, ch in enumerate(text):
                    chars[row - 1][column - 1 + k] = ch
                    if colour:
                        colours[row - 1][column - 1 + k] = colour

            for row, text in layer.get("rows", {}).items():
                chars[int(row) - 1] = [" "] * COLUMNS
                place(int(row), 1, text)
            for row, name, first, count in layer.get("from_file", []):
                with open(os.path.join(folder, name), "rb") as f:
                    lines = f.read().decode("utf-8").split("\r\n")
                if lines and lines[-1] == "":
                    lines.pop()
                start = first - 1 if first > 0 else len(lines) + first
                for k, line in enumerate(lines[start:start + count]):
                    chars[row - 1 + k] = [" "] * COLUMNS
                    place(row + k, 1, line)
            for entry in layer.get("text", []):
                place(entry[0], entry[1], entry[2], tuple(entry[3:5]) if len(entry) > 3 else None)
            for row, column, length in layer.get("any", []):
                for c in range(column, column + length):
                    chars[row - 1][c - 1] = None
                    colours[row - 1][c - 1] = ANY
            for row, column, length, fg, bg in layer.get("colours", []):
                for c in range(column, column + length):
                    colours[row - 1][c - 1] = (fg, bg)
            if "base" in layer:
                base = tuple(layer["base"])
            if "cursor" in layer:
                cursor = layer["cursor"]
        if base:
            colours = [[c or base for c in row] for row in colours]
        colours = [[None if c is ANY else c for c in row] for row in colours]
        return chars, colours, cursor


def differences(expected, cells, cursor):
    """What differs between the expected screen and the captured one, in words."""
    chars, colours, want_cursor = expected
    out = []
    for r in range(ROWS):
        got = "".join(c[0] for c in cells[r])
        want = "".join(ch if ch is not None else got[c] for c, ch in enumerate(chars[r]))
        if want != got:
            out.append("row %d: wanted %r\n        shown  %r" % (r + 1, want.rstrip(), got.rstrip()))
    for r in range(ROWS):
        c = 0
        while c < COLUMNS:
            colour = colours[r][c]
            ch, shown_fg, shown_bg = cells[r][c]
            if colour is None or (shown_bg == colour[1] and (
                    colour[0] is None or ch == " " or shown_fg == colour[0])):
                c += 1
                continue
            end = c + 1  # a run of cells with the same wrong colour is one message
            while (end < COLUMNS and colours[r][end] == colour and cells[r][end][1:] ==
                   (shown_fg, shown_bg)):
                end += 1
            out.append("cells (%d, %d-%d) %r: wanted colour %s on %d, shown %d on %d"
                       % (r + 1, c + 1, end, "".join(x[0] for x in cells[r][c:end]),
                          colour[0], colour[1], shown_fg, shown_bg))
            c = end
            if len(out) > 20:
                return out
    if want_cursor is not None:
        if want_cursor == "hidden":
            if cursor[2]:
                out.append("cursor: wanted hidden, shown at %s" % (cursor[:2],))
        elif isinstance(want_cursor, dict):
            place = want_cursor["hidden_at"]
            if cursor[2] or [cursor[0], cursor[1]] != place:
                out.append("cursor: wanted hidden at %s, shown %s at %s"
                           % (place, "visible" if cursor[2] else "hidden", cursor[:2]))
        elif not cursor[2] or [cursor[0], cursor[1]] != want_cursor:
            out.append("cursor: wanted at %s, shown %s at %s"
                       % (want_cursor, "visible" if cursor[2] else "hidden", cursor[:2]))
    return out


def poll(test, what):
    """Calls test until it returns a true value, at most LIMIT seconds. Polling, because neither
    tmux nor the programs offer a way to block until the pane or a file changes."""
    deadline = time.monotonic() + LIMIT
    delay = 0.005
    while True:
        result = test()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure(what())
        time.sleep(delay)
        delay = min(delay * 2, 0.04)  # short: some screens stand for only half a second


class Journey:
    def __init__(self, build, described, screens, save_dir):
        self.build = build
        self.described = described
        self.screens = screens
        self.save_dir = save_dir
        self.tmux = None
        self.ended = 0  # programs of "start" whose end has been checked
        self.signalled = None  # when the last signal step sent its signal
        self.held = []  # descriptors that write_end steps hold open
        self.typed = (0, 0)
        self.sleeps_before = 0  # bytes the program had read before the last "type" step, its length

    def run(self):
        self.server = os.environ.get("RECMGR_TEST_SERVER", "")
        if self.described.get("server") and not self.server:
            raise Skipped("RECMGR_TEST_SERVER is not set")
        self.folder = tempfile.mkdtemp(prefix="vex-journey-")
        try:
            shutil.copy(os.path.join(ROOT, "programs", "vexdemo", "VEXDEMO.BAS"), self.folder)
            os.mkdir(os.path.join(self.folder, "bin"))
            for step in self.described["steps"]:
                if self.tmux is None and self.described.get("start") and any(
                        k in step for k in TERMINAL_STEPS):
                    self.start()
                self.step(step)
            if self.tmux is not None and self.ended != len(self.described["start"]):
                raise Failure("the journey does not check how its last program ended")
        finally:
            for fd in self.held:
                os.close(fd)
            if self.tmux is not None:
                self.tmux.stop()
            shutil.rmtree(self.folder, ignore_errors=True)

    def start(self):
        commands = [[os.path.join(self.build, p)] if isinstance(p, str)
                    else [os.path.join(self.build, p[0])] + p[1:] for p in self.described["start"]]
        programs = [c[0] for c in commands]
        for program in programs:
            if not os.access(program, os.X_OK):
                raise Failure("%s is not built" % program)
        # The shell outlives the programs: Ctrl-C reaches it too, so it catches SIGINT.
        script = ["trap : INT", "cd %s || exit" % shlex.quote(self.folder),
                  "PATH=%s:$PATH" % shlex.quote(os.path.join(self.folder, "bin")),
                  "export PATH TERM=tmux-256color"]
        # "env" sets variables for the programs; a value of null unsets one.
        for name, value in sorted(self.described.get("env", {}).items()):
            script.append("unset %s" % name if value is None
                          else "export %s=%s" % (name, shlex.quote(value.replace("{server}",
                                                                                 self.server))))
        to_file = self.described.get("stderr") == "file"
        # What the keypad sends is tmux's keypad flags (application keypad, application cursor
        # keys), read from inside the pane before and after each program (with a TERM tmux
        # knows, whatever the journey gives the programs).
        keypad = "TERM=tmux-256color tmux -S %s display-message -p '#{keypad_flag} #{keypad_cursor_flag}'" % (
            shlex.quote(self.path("tmux.sock")))
        limits = self.described.get("limits")
        for n, words in enumerate(commands, 1):
            command = " ".join(shlex.quote(w) for w in words)
            if limits:
                command = "(%s; exec %s)" % (limits, command)
            command += " 2> stderr.%d" % n if to_file else ""
            script.append("stty -g > mode.before.%d; %s > keypad.before.%d; %s; "
                          "echo $? > status.tmp; stty -g > mode.after.%d; "
                          "%s > keypad.after.%d; mv status.tmp status.%d"
                          % (n, keypad, n, command, n, keypad, n, n))
        script.append("exec sleep 3600")
        self.tmux = Tmux(self.path("tmux.sock"))
        self.tmux.start("sh -c %s" % shlex.quote("\n".join(script)))

    def path(self, name):
        return os.path.join(self.folder, name)

    def step(self, step):
        if "keys" in step:
            for key in step["keys"]:
                self.tmux.run("send-keys", key)
        elif "type" in step:
            self.typed = (self.bytes_read(), len(step["type"].encode("utf-8")))
            self.sleeps_before = self.sleeps()
            self.tmux.run("send-keys", "-l", step["type"])
        elif "waited" in step:
            poll(lambda: self.sleeps() >= self.sleeps_before + step["waited"],
                 lambda: "the program went to sleep %d times, wanted %d"
                 % (self.sleeps() - self.sleeps_before, step["waited"]))
        elif "input_read" in step:
            before, count = self.typed
            poll(lambda: self.bytes_read() >= before + count,
                 lambda: "the program read %d of the %d bytes typed"
                 % (self.bytes_read() - before, count))
        elif "expect" in step:
            self.expect(step["expect"])
        elif "signal" in step:
            os.kill(self.program_pid(), getattr(signal, "SIG" + step["signal"]))
            self.signalled = time.monotonic()
        elif "resize" in step:
            columns, rows = step["resize"]
            self.tmux.run("resize-window", "-x", str(columns), "-y", str(rows))
        elif "exit" in step:
            self.expect_exit(step["exit"])
        elif "run" in step:
            self.run_command(step)
        elif "write" in step:
            with open(self.path(step["write"]), "w", encoding="utf-8") as f:
                f.write(step["text"])
            if step.get("executable"):
                os.chmod(self.path(step["write"]), 0o755)
        elif "mkdir" in step:
            os.mkdir(self.path(step["mkdir"]))
        elif "mkfifo" in step:
            if os.path.lexists(self.path(step["mkfifo"])):
                os.remove(self.path(step["mkfifo"]))
            os.mkfifo(self.path(step["mkfifo"]))
        elif "write_end" in step:
            def opened():
                try:
                    self.held.append(os.open(self.path(step["write_end"]),
                                             os.O_WRONLY | os.O_NONBLOCK))
                    return True
                except OSError:  # ENXIO: no reader yet
                    return False

            poll(opened, lambda: "nobody opened %s for reading" % step["write_end"])
        elif "blocked_in" in step:
            self.expect_blocked(step["blocked_in"])
        elif "link" in step:
            if os.path.lexists(self.path(step["link"])):
                os.remove(self.path(step["link"]))
            os.symlink(step["to"], self.path(step["link"]))
        elif "file" in step:
            self.expect_file(step)
        elif "save" in step:
            if self.save_dir:
                cells, _ = self.capture()
                with open(os.path.join(self.save_dir, step["save"]), "w", encoding="utf-8") as f:
                    for row in cells:
                        f.write("".join(c[0] for c in row).rstrip() + "\n")
        else:
            raise Failure("unknown step %r" % step)

    def capture(self):
        text = self.tmux.run("capture-pane", "-p", "-e", "-N")
        y, x, flag = self.tmux.run("display-message", "-p",
                                   "#{cursor_y} #{cursor_x} #{cursor_flag}").split()
        return parse_capture(text), (int(y) + 1, int(x) + 1, flag == "1")

    def expect(self, screen):
        name = screen if isinstance(screen, str) else "(inline)"
        last = []

        def shown():
            cells, cursor = self.capture()
            last[:] = differences(self.screens.resolve(screen, self.folder), cells, cursor)
            return not last

        poll(shown, lambda: "screen %s not shown:\n  %s" % (name, "\n  ".join(last)))

    def expect_blocked(self, call):
        numbers = SYSCALLS.get(os.uname().machine, {}).get(call)
        if numbers is None:
            return
        pid = self.program_pid()

        def blocked():
            try:
                with open("/proc/%d/syscall" % pid) as f:
                    fields = f.read().split()
            except OSError:
                return True  # not readable here: not checked
            return fields and fields[0].isdigit() and int(fields[0]) in numbers

        poll(blocked, lambda: "the program is not waiting in %s" % call)

    def sleeps(self):
        with open("/proc/%d/status" % self.program_pid()) as f:
            for line in f:
                if line.startswith("voluntary_ctxt_switches:"):
                    return int(line.split()[1])
        return 0

    def bytes_read(self):
        with open("/proc/%d/io" % self.program_pid()) as f:
            for line in f:
                if line.startswith("rchar:"):
                    return int(line.split()[1])
        return 0

    def program_pid(self):
        return poll(self.find_program, lambda: "no program of the journey is running")

    def find_program(self):
        pane = int(self.tmux.run("display-message", "-p", "#{pane_pid}"))
        names = {os.path.basename(p if isinstance(p, str) else p[0])[:15]
                 for p in self.described["start"]}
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
            if ppid == pane and comm in names:
                return int(entry)
        return None

    def expect_exit(self, wanted):
        self.ended += 1
        n = self.ended
        status_file = self.path("status.%d" % n)
        poll(lambda: os.path.exists(status_file), lambda: "program %d did not end" % n)
        if "within" in wanted and self.signalled is not None:
            # The status file appears a little after the end: the shell writes it.
            took = time.monotonic() - self.signalled
            if took > wanted["within"]:
                raise Failure("program %d ended %.2f s after the signal, wanted within %.2f s"
                              % (n, took, wanted["within"]))
        with open(status_file) as f:
            status = int(f.read())
        if "status" in wanted and status != wanted["status"]:
            raise Failure("program %d: exit status %d, wanted %d" % (n, status, wanted["status"]))
        with open(self.path("mode.before.%d" % n)) as f:
            before = f.read()
        with open(self.path("mode.after.%d" % n)) as f:
            after = f.read()
        if before != after:
            raise Failure("program %d left the terminal mode changed: %s -> %s"
                          % (n, before.strip(), after.strip()))
        with open(self.path("keypad.before.%d" % n)) as f:
            before = f.read()
        with open(self.path("keypad.after.%d" % n)) as f:
            after = f.read()
        if not before.strip() or before != after:
            raise Failure("program %d left the keypad changed (application keypad, cursor keys): "
                          "%s -> %s" % (n, before.strip(), after.strip()))

    def run_command(self, step):
        argv = [a.replace("{build}", self.build).replace("{server}", self.server)
                for a in step["run"]]
        r = subprocess.run(argv, cwd=self.folder, capture_output=True, stdin=subprocess.DEVNULL)
        output = r.stdout.decode("utf-8", "replace")
        errors = r.stderr.decode("utf-8", "replace")
        if "status" in step and r.returncode != step["status"]:
            raise Failure("%s: exit status %d, wanted %d; it said %r"
                          % (step["run"][0], r.returncode, step["status"], output + errors))
        for key, got in (("output", output), ("errors", errors)):
            if key in step:
                wanted = self.text(step[key])
                if got != wanted:
                    raise Failure("%s wrote %r to standard %s, wanted %r"
                                  % (step["run"][0], got,
                                     "output" if key == "output" else "error", wanted))

    def text(self, wanted):
        """An expected text: lines joined with newlines after each, {folder} replaced."""
        if isinstance(wanted, list):
            wanted = "".join(line + "\n" for line in wanted)
        return wanted.replace("{folder}", os.path.realpath(self.folder))

    def expect_file(self, step):
        name = self.path(step["file"])
        if step.get("exists", True) is False:
            if os.path.lexists(name):
                raise Failure("%s exists" % step["file"])
            return
        poll(lambda: os.path.isfile(name), lambda: "%s was not written" % step["file"])
        if "min_size" in step:
            poll(lambda: os.path.getsize(name) >= step["min_size"],
                 lambda: "%s holds %d bytes, wanted at least %d"
                 % (step["file"], os.path.getsize(name), step["min_size"]))
        if "text" in step:
            want = self.text(step["text"])
            got = []

            def holds():
                with open(name, encoding="utf-8", errors="replace") as f:
                    got[:] = [f.read()]
                return got[0] == want

            poll(holds, lambda: "%s holds %r, wanted %r" % (step["file"], got[0], want))
        for part in step.get("contains", []):
            part = self.text(part)
            with open(name, encoding="utf-8", errors="replace") as f:
                held = f.read()
            if part not in held:
                raise Failure("%s does not hold %r; it holds %r" % (step["file"], part, held))
        if "same_as" in step:
            with open(self.path(step["same_as"]), "rb") as f:
                want = f.read()
            problem = []

            def same():
                with open(name, "rb") as f:
                    got = f.read()
                problem[:] = [first_difference(got, want)]
                return got == want

            poll(same, lambda: "%s differs from %s: %s"
                 % (step["file"], step["same_as"], problem[0]))


def first_difference(got, want):
    got_lines, want_lines = got.split(b"\r\n"), want.split(b"\r\n")
    for n, (g, w) in enumerate(zip(got_lines, want_lines), 1):
        if g != w:
            return "line %d is %r, wanted %r" % (n, g, w)
    return "%d lines (CR LF) instead of %d" % (len(got_lines), len(want_lines))


def main(argv):
    args = argv[1:]
    options = {"--only": "", "--jobs": str(min(4, len(os.sched_getaffinity(0)))), "--save": ""}
    files = []
    while args:
        a = args.pop(0)
        if a in options and args:
            options[a] = args.pop(0)
        elif a.startswith("--"):
            files = []
            break
        else:
            files.append(a)
    if not files:
        print("usage: run.py BUILD_DIR [--only TEXT] [--jobs N] [--save DIR] [journey files]",
              file=sys.stderr)
        return 2
    build = os.path.abspath(files.pop(0))
    files = files or sorted(os.path.join(HERE, f) for f in os.listdir(HERE) if f.endswith(".json"))
    save_dir = os.path.abspath(options["--save"]) if options["--save"] else ""
    work = []
    for path in files:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        described_screens = {}
        for other in data.get("screens_from", []):
            with open(os.path.join(os.path.dirname(path), other), encoding="utf-8") as f:
                described_screens.update(json.load(f).get("screens", {}))
        described_screens.update(data.get("screens", {}))
        screens = Screens(described_screens)
        for described in data["journeys"]:
            if options["--only"] in described["name"]:
                label = "%s: %s" % (os.path.basename(path), described["name"])
                work.append((label, Journey(build, described, screens, save_dir)))

    def attempt(journey):
        try:
            journey.run()
            return None
        except Skipped as e:
            return e
        except Failure as e:
            return str(e)
        except Exception as e:  # a broken journey file or a tool that failed: the others go on
            return "%s: %s" % (type(e).__name__, e)

    passed = failed = 0
    with concurrent.futures.ThreadPoolExecutor(max(1, int(options["--jobs"]))) as pool:
        for (label, _), problem in zip(work, pool.map(attempt, [j for _, j in work])):
            if isinstance(problem, Skipped):
                print("SKIP", label, "(%s)" % problem, flush=True)
            elif problem is None:
                passed += 1
                print("PASS", label, flush=True)
            else:
                failed += 1
                print("FAIL", label, "\n ", problem.replace("\n", "\n  "), flush=True)
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
