#!/usr/bin/env python3
"""vexdemo in the terminal emulators people use, under Xvfb, driven by real X key events.

Each emulator (xterm, rxvt-unicode, st, pterm, GNU screen and tmux inside xterm) runs
tools/emulator_driver.py, which draws a calibration pattern, runs vexdemo when told to and notes
the terminal's mode and cursor shape before and after. Keys go in through the XTEST extension
(xdotool key), so the emulator encodes each key itself. The result is read from screenshots of
the window (xwd) cut into cells: each cell's background and foreground as the emulator's own
palette shows them (read off the calibration row), whether it shows a character at all, and the
cursor's place and look; and, for xterm, screen and tmux, from their own text dumps
(print-immediate, hardcopy, capture-pane). The screens are those of journeys/vexdemo.json.
Checked: the menu, every key of the steps below, the cursor visible at the menu and in a field
with insert mode looking different from overwrite, and after the exit the terminal mode, the
cursor shape (where the terminal tells it) and the cursor's look at the same place as before
the run.

    emulator_check.py BUILD [NAME...]     (names as in EMULATORS; all by default)

A failure names the emulator, the key and what was seen, and keeps the screenshot.
"""
import array
import collections
import errno
import glob
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "journeys"))
import run as journeys  # noqa: E402  (the screens of the journeys, and how they are read)

ROWS, COLUMNS = 25, 80
LIMIT = 10.0  # seconds a screen may take to come before the step fails
FONT = "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso10646-1"
PC_TO_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]
PRINT_KEY = "ctrl+shift+F12"  # xterm's print-immediate, bound below; never sent to a program


def xterm(extra=()):
    return ["xterm", "-geometry", "80x25", "-fn", FONT, "-xrm", "XTerm*allowWindowOps: true",
            "-xrm", "XTerm*VT100.translations: #override Ctrl Shift <Key>F12: print-immediate()",
            *extra]


EMULATORS = {
    # The user's cursor an underline by the resources: it must be one again after the run.
    "xterm": {"command": xterm(["-xrm", "XTerm*cursorUnderLine: true"]), "dump": "xterm",
              "keypad_cursor_keys": True, "ask_shape": True},
    # Backspace as BS (8) where the xterm above sends DEL (127).
    "xterm, Backspace as BS": {"command": xterm(["-xrm", "XTerm*backarrowKeyIsErase: false",
                                                 "-xrm", "XTerm*backarrowKey: true"]),
                               "keypad_cursor_keys": True},
    "rxvt-unicode": {"command": ["urxvt", "-geometry", "80x25", "-fn", FONT, "+sb"]},
    "st": {"command": ["stterm", "-g", "80x25", "-f",
                       "DejaVu Sans Mono:pixelsize=13:antialias=false:hinting=true"]},
    "pterm": {"command": ["pterm", "-geometry", "80x25", "-fn", "server:" + FONT],
              "keypad_signs": False},
    "screen in xterm": {"command": xterm(), "inside": "screen", "dump": "screen",
                        "keypad_cursor_keys": True},
    "tmux in xterm": {"command": xterm(), "inside": "tmux", "dump": "tmux",
                      "keypad_cursor_keys": True},
}

HIDDEN = "hidden"
# (keys for xdotool, or text to type with "type:"; the screen then; the cursor's look there:
# "underline", "block", or None for hidden).
MENU_KEYS = [
    ("Down", "bar on Time ValiDate"), ("End", "bar on Exit to DOS"),
    ("Home", "bar on Date Validate"), ("Up", "bar on Exit to DOS"),
    ("Prior", "bar on Date Validate"), ("Next", "bar on Exit to DOS"),
    ("shift+Tab", "bar on Exit to DOS"), ("Home", "bar on Date Validate"),
]
# The keypad's cursor keys with Num Lock off. In the keypad's application mode (which the
# program sets, so that its Enter and digits are told from the main keys'), rxvt-unicode, st and
# pterm send the keypad's digit for them whatever Num Lock says, so there they type digits, as
# the PC's keypad does with Num Lock on; xterm sends cursor keys.
KEYPAD_CURSOR_KEYS = [
    ("KP_Home", "bar on Date Validate"), ("KP_End", "bar on Exit to DOS"),
    ("KP_Up", "bar on Report Routines"), ("KP_Down", "bar on Exit to DOS"),
    ("KP_Home", "bar on Date Validate"),
]


def field(text, column):
    return {"extends": "date asked", "text": [[17, 37, text]], "cursor": [17, column]}


def steps(keypad_cursor_keys, keypad_signs):
    menu = MENU_KEYS + (KEYPAD_CURSOR_KEYS if keypad_cursor_keys else [])
    return (
        [(None, "first drawing", "underline")]
        + [(k, s and {"extends": s, "cursor": [16, 1]}, "underline") for k, s in menu]
        + [("KP_Enter", "date asked", "underline"),
           ("Insert", "date asked", "block"),
           ("Insert", "date asked", "underline"),
           ("type:02", field("02", 39), "underline"),
           ("Insert", field("02", 39), "block"),
           ("BackSpace", field("0", 38), "block"),
           ("Insert", field("0", 38), "underline"),
           # The keypad with Num Lock on: its digits and signs type themselves (in pterm the
           # keypad's top row is PF1-PF4 in the application mode, so its / is not tried there).
           ("Num_Lock KP_2 Num_Lock", field("02", 39), "underline"),
           ("KP_Divide" if keypad_signs else "slash", field("02/", 40), "underline"),
           # F10 ends the field; the date refused, the field starts again at its first
           # column, so a digit typed then replaces the first one.
           ("F10", None, None),
           ("type:1", field("12/", 38), None),
           ("Escape", {"extends": "bar on Date Validate", "cursor": HIDDEN}, None),
           ("End", {"extends": "bar on Exit to DOS", "cursor": HIDDEN}, None),
           ("Return", {"extends": "EXIT? asked", "cursor": None}, None),
           # The cursor then is the user's own, whatever it looks like.
           ("type:y", "closing screen", None)])


class Failure(Exception):
    pass


def run(*args, **kw):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, **kw).stdout


def wait_until(test, what, limit=LIMIT):
    """Calls test until it gives a true value, at most `limit` seconds; what() says why not."""
    deadline = time.monotonic() + limit
    delay = 0.01
    while True:
        result = test()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure(what())
        time.sleep(delay)
        delay = min(delay * 2, 0.1)


class Shot:
    """A screenshot of a window: 0xRRGGBB pixels, row after row."""

    def __init__(self, window, env):
        got = subprocess.run(["xwd", "-silent", "-id", window], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if got.returncode != 0:
            raise Failure("no screenshot of window %s: %s" % (window, got.stderr.decode().strip()))
        data = got.stdout
        header = array.array("I", data[:100])
        if sys.byteorder == "little":
            header.byteswap()  # the header is big-endian
        size, width, height = header[0], header[4], header[5]
        bpp, line, colours = header[11], header[12], header[19]
        if bpp != 32:
            raise Failure("a screenshot of %d bits per pixel" % bpp)
        start = size + colours * 12
        pixels = array.array("I", data[start:start + line * height])
        if (header[7] == 0) != (sys.byteorder == "little"):
            pixels.byteswap()
        self.width, self.height, self.stride = width, height, line // 4
        self.pixels = pixels
        self.raw = data

    def at(self, x, y):
        return self.pixels[y * self.stride + x] & 0xFFFFFF

    def box(self, x0, y0, w, h):
        return [self.pixels[y * self.stride + x0:y * self.stride + x0 + w]
                for y in range(y0, y0 + h)]


def rgb(p):
    return (p >> 16) & 255, (p >> 8) & 255, p & 255


def distance(a, b):
    return sum((x - y) ** 2 for x, y in zip(rgb(a), rgb(b)))


class Grid:
    """Where the cells are and the emulator's palette, from the calibration pattern."""

    def __init__(self, shot):
        # The red cell at (1, 1): the first red pixel, and how far the red goes right and down
        # from it (the palette's red further along the row is not joined to it).
        first = next(((x, y) for y in range(min(shot.height, 200))
                      for x in range(min(shot.width, 200)) if self.reddish(shot.at(x, y))), None)
        if first is None:
            raise Failure("the calibration's red cell is not on the screenshot")
        self.x0, self.y0 = first
        x, y = first
        while x + 1 < shot.width and self.reddish(shot.at(x + 1, self.y0)):
            x += 1
        while y + 1 < shot.height and self.reddish(shot.at(self.x0, y + 1)):
            y += 1
        self.w, self.h = x - self.x0 + 1, y - self.y0 + 1
        if (self.x0 + 80 * self.w > shot.width or self.y0 + 25 * self.h > shot.height):
            raise Failure("a %dx%d cell at (%d, %d) does not fit 80 x 25 in the window"
                          % (self.w, self.h, self.x0, self.y0))
        centre = lambda r, c: shot.at(self.x0 + (c - 1) * self.w + self.w // 2,
                                      self.y0 + (r - 1) * self.h + self.h // 2)
        blue = centre(25, 80)
        r, g, b = rgb(blue)
        if not (b > 100 and r < 90 and g < 90):
            raise Failure("the calibration's blue cell is not at (25, 80) of a %dx%d grid at "
                          "(%d, %d): shown %06x" % (self.w, self.h, self.x0, self.y0, blue))
        self.bg = [centre(1, 3 + i) for i in range(8)]          # ANSI order
        self.fg = [centre(1, 12 + i) for i in range(16)]
        self.default_bg = centre(5, 5)

    @staticmethod
    def reddish(p):
        r, g, b = rgb(p)
        return r > 120 and g < 60 and b < 60

    def cell(self, shot, r, c):
        return shot.box(self.x0 + (c - 1) * self.w, self.y0 + (r - 1) * self.h, self.w, self.h)

    def read(self, shot):
        """Every cell as (background PC colour, foreground PC colour or None, ink pixels)."""
        cells = []
        for r in range(1, ROWS + 1):
            row = []
            for c in range(1, COLUMNS + 1):
                lines = self.cell(shot, r, c)
                # The background is what most of the cell's edge shows (a wide or bold glyph
                # may cover most of its inside), the foreground the commonest other colour.
                edge = collections.Counter(lines[0])
                edge.update(line[0] for line in lines)
                back = edge.most_common(1)[0][0]
                counts = collections.Counter()
                for line in lines:
                    counts.update(line)
                del counts[back]
                bg = self.nearest(back & 0xFFFFFF, self.bg)
                fg, ink = None, sum(counts.values())
                if counts:
                    fg = self.nearest(counts.most_common(1)[0][0] & 0xFFFFFF, self.fg)
                row.append((bg, fg, ink))
            cells.append(row)
        return cells

    @staticmethod
    def nearest(p, palette):
        best = min(range(len(palette)), key=lambda i: distance(p, palette[i]))
        ansi = best & 7
        return (8 if best >= 8 else 0) + PC_TO_ANSI.index(ansi)

    def look(self, shot, r, c, bg_pc):
        """The cursor's look at a cell that shows a blank: 'block', 'underline' or None."""
        background = self.bg[PC_TO_ANSI[bg_pc & 7]]
        lines = self.cell(shot, r, c)
        off = [[distance(p & 0xFFFFFF, background) > 3000 for p in line] for line in lines]
        total = sum(map(sum, off))
        if total > 0.5 * self.w * self.h:
            return "block"
        bottom = off[-max(1, self.h // 6):]
        if any(sum(line) >= 0.7 * self.w for line in bottom) and total < 0.4 * self.w * self.h:
            return "underline"
        return None


def expected(screens, screen, folder):
    if isinstance(screen, str):
        screen = {"extends": screen}
    return screens.resolve(screen, folder)


def is_line_drawing(ch):
    return ch is not None and "\u2500" <= ch <= "\u257f"


def compare(grid, cells, want, text, cursor_look, shot, text_has_lines=True):
    """The differences between the screenshot's cells (and the dump's text) and the screen."""
    chars, colours, cursor = want
    out = []
    at = tuple(cursor) if isinstance(cursor, list) else None
    for r in range(ROWS):
        for c in range(COLUMNS):
            if at == (r + 1, c + 1):
                continue
            ch, colour = chars[r][c], colours[r][c]
            bg, fg, ink = cells[r][c]
            if ch is None:
                continue
            if colour is not None and bg != colour[1]:
                out.append("cell (%d, %d) %r: background %d, wanted %d" % (r + 1, c + 1, ch,
                                                                            bg, colour[1]))
            elif (ch != " ") != (ink > 0):
                out.append("cell (%d, %d): %s, wanted %r" % (
                    r + 1, c + 1, "a character" if ink else "blank", ch))
            elif ch != " " and colour is not None and colour[0] is not None and fg != colour[0]:
                out.append("cell (%d, %d) %r: foreground %s, wanted %d" % (r + 1, c + 1, ch,
                                                                            fg, colour[0]))
            if len(out) > 8:
                return out
    if text is not None:
        for r in range(ROWS):
            line = text[r] if r < len(text) else ""
            shown = lambda c: line[c] if c < len(line) else " "
            # screen's hardcopy writes line drawing as the letters of its own character set.
            wanted = "".join(shown(c) if ch is None or (is_line_drawing(ch) and not
                                                        text_has_lines) else ch
                             for c, ch in enumerate(chars[r]))
            if line.rstrip() != wanted.rstrip():
                out.append("row %d: shown %r, wanted %r" % (r + 1, line.rstrip(), wanted.rstrip()))
    if at and cursor_look:
        bg = colours[at[0] - 1][at[1] - 1]
        got = grid.look(shot, at[0], at[1], bg[1] if bg else 0)
        if got != cursor_look:
            out.append("cursor at (%d, %d): looks %s, wanted %s" % (at[0], at[1], got or
                                                                     "like no cursor",
                                                                     cursor_look))
    return out


class Emulator:
    def __init__(self, name, spec, build, display, env, keep):
        self.name, self.spec, self.build, self.env, self.keep = name, spec, build, env, keep
        self.folder = tempfile.mkdtemp(prefix="vex-emul-")
        os.mkfifo(os.path.join(self.folder, "go"))
        shutil.copy(os.path.join(ROOT, "programs", "vexdemo", "VEXDEMO.BAS"), self.folder)
        self.proc = None
        self.screen_session = "vexcheck%d" % os.getpid()
        self.tmux_socket = os.path.join(self.folder, "tmux.sock")
        self.looks = {}

    def fail(self, key, seen, shot=None):
        path = ""
        error = os.path.join(self.folder, "driver-error.json")
        if os.path.exists(error):
            with open(error) as f:
                seen += "; the driver: " + json.load(f)["error"]
        if shot is not None:
            path = os.path.join(self.keep, "%s.xwd" % self.name.replace(" ", "-"))
            with open(path, "wb") as f:
                f.write(shot.raw)
        raise Failure("%s: after %s: %s%s" % (self.name, key or "the start", seen,
                                              " (screenshot: %s)" % path if path else ""))

    def start(self):
        program = [os.path.join(self.build, "programs", "vexdemo", "vexdemo")]
        inner = [sys.executable, os.path.join(ROOT, "tools", "emulator_driver.py"), self.folder]
        inner += program
        if self.spec.get("inside") == "screen":
            rc = os.path.join(self.folder, "screenrc")
            with open(rc, "w") as f:
                f.write("startup_message off\n")
            inner = ["screen", "-S", self.screen_session, "-c", rc] + inner
        if self.spec.get("inside") == "tmux":
            conf = os.path.join(self.folder, "tmux.conf")
            with open(conf, "w") as f:
                f.write("set -g status off\nset -g default-terminal tmux-256color\n")
            inner = ["tmux", "-S", self.tmux_socket, "-f", conf, "new-session"] + inner
        env = dict(self.env, SCREENDIR=os.path.join(self.folder, "screens"))
        if self.spec.get("ask_shape"):
            env["VEX_CHECK_ASK_SHAPE"] = "1"
        os.makedirs(env["SCREENDIR"], mode=0o700)
        command = list(self.spec["command"])
        if self.spec.get("dump") == "xterm":
            command += ["-xrm", "XTerm*printFileImmediate: " + os.path.join(self.folder, "print"),
                        "-xrm", "XTerm*printAttributes: 0", "-xrm", "XTerm*printOptsImmediate: 1"]
        self.proc = subprocess.Popen(command + ["-e"] + inner, env=env,
                                     cwd=self.folder, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        self.screen_env = env
        before = os.path.join(self.folder, "before.json")
        wait_until(lambda: os.path.exists(before) or self.proc.poll() is not None,
                   lambda: "%s: the terminal did not start" % self.name, 20)
        if not os.path.exists(before):
            raise Failure("%s: the terminal ended at once (status %s)"
                          % (self.name, self.proc.returncode))
        with open(before) as f:
            self.before = json.load(f)
        self.window = self.before["window"]
        if not self.window:
            raise Failure("%s: the terminal gave no WINDOWID" % self.name)
        run("xdotool", "windowfocus", "--sync", self.window, env=self.env)
        wait_until(lambda: run("xdotool", "getwindowfocus", "-f", env=self.env).strip() ==
                   self.window, lambda: "%s: the window does not get the focus" % self.name)
        self.go("calibrate")
        self.calibration_error = "nothing drawn"
        self.grid = wait_until(self.calibrate, lambda: "%s: calibration: %s" % (
            self.name, self.calibration_error))
        # The user's cursor, once two screenshots in a row agree on it.
        seen = [None]

        def steady():
            now = self.cell_pixels(Shot(self.window, self.env), 12, 40)
            same, seen[0] = now == seen[0], now
            return same

        wait_until(steady, lambda: "%s: the cursor before the run never holds still" % self.name)
        self.user_cursor = seen[0]

    def calibrate(self):
        if self.proc.poll() is not None:
            raise Failure("%s: the terminal ended before it was drawn on (status %s)"
                          % (self.name, self.proc.returncode))
        try:
            return Grid(Shot(self.window, self.env))
        except Failure as e:
            self.calibration_error = str(e)
            return None

    def cell_pixels(self, shot, r, c):
        return [list(line) for line in self.grid.cell(shot, r, c)]

    def go(self, word):
        """Tells the driver the next step, once it reads the FIFO (bounded: a driver or terminal
        that is gone is a failure, not a hang)."""
        path = os.path.join(self.folder, "go")

        def opened():
            if self.proc.poll() is not None:
                raise Failure("%s: the terminal ended (status %s) before %r"
                              % (self.name, self.proc.returncode, word))
            try:
                return os.open(path, os.O_WRONLY | os.O_NONBLOCK)
            except OSError as e:
                if e.errno == errno.ENXIO:  # no reader yet
                    return None
                raise

        fd = wait_until(opened, lambda: "%s: the driver does not take %r" % (self.name, word))
        try:
            os.write(fd, (word + "\n").encode())
        finally:
            os.close(fd)

    def dump(self):
        """The text the emulator itself says it shows, or None where it has no dump."""
        kind = self.spec.get("dump")
        if kind == "screen":
            path = os.path.join(self.folder, "hardcopy.txt")
            if os.path.exists(path):
                os.remove(path)
            subprocess.run(["screen", "-S", self.screen_session, "-X", "hardcopy", path],
                           env=self.screen_env, check=True)
            wait_until(lambda: os.path.exists(path) and self.complete(path),
                       lambda: "%s: screen wrote no whole hardcopy" % self.name, 5)
        elif kind == "tmux":
            return subprocess.run(["tmux", "-S", self.tmux_socket, "capture-pane", "-p"],
                                  check=True, stdout=subprocess.PIPE, text=True,
                                  env=self.screen_env).stdout.split("\n")[:ROWS]
        elif kind == "xterm":
            for old in glob.glob(os.path.join(self.folder, "print*")):
                os.remove(old)
            run("xdotool", "key", "--clearmodifiers", PRINT_KEY, env=self.env)
            found = wait_until(lambda: glob.glob(os.path.join(self.folder, "print*")),
                               lambda: "xterm's print-immediate wrote nothing", 5)
            path = found[0]
            wait_until(lambda: self.complete(path),
                       lambda: "%s: xterm's print-immediate wrote a short dump" % self.name, 5)
        else:
            return None
        return self.read_lines(path)

    @staticmethod
    def complete(path):
        with open(path, "rb") as f:
            return f.read().count(b"\n") >= ROWS

    @staticmethod
    def read_lines(path):
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read().split("\n")[:ROWS]

    def expect(self, key, screen, look, screens):
        want = expected(screens, screen, self.folder)
        state = {}

        def matches():
            shot = Shot(self.window, self.env)
            cells = self.grid.read(shot)
            diff = compare(self.grid, cells, want, None, look, shot)
            state["shot"], state["diff"] = shot, diff
            return not diff

        try:
            wait_until(matches, lambda: "")
        except Failure:
            self.fail(key, "; ".join(state["diff"]), state.get("shot"))
        if self.spec.get("dump"):
            # The text too, until it agrees (a screenshot cannot tell one digit from another).
            cells = self.grid.read(state["shot"])

            def text_matches():
                state["text"] = compare(self.grid, cells, want, self.dump(), None, state["shot"],
                                        self.spec["dump"] != "screen")
                return not state["text"]

            try:
                wait_until(text_matches, lambda: "")
            except Failure:
                self.fail(key, "the text dump: " + "; ".join(state["text"]))
        cursor = want[2]
        if look and isinstance(cursor, list):
            pixels = self.cell_pixels(state["shot"], *cursor)
            self.looks.setdefault(look, pixels)

    def press(self, key):
        if key.startswith("type:"):
            run("xdotool", "type", "--delay", "20", key[5:], env=self.env)
        else:
            run("xdotool", "key", "--clearmodifiers", *key.split(), env=self.env)

    def journey(self, screens):
        self.go("run")
        for key, screen, look in steps(self.spec.get("keypad_cursor_keys", False),
                                          self.spec.get("keypad_signs", True)):
            if key:
                self.press(key)
            if screen is None:
                continue
            self.expect(key, screen, look, screens)
        after = os.path.join(self.folder, "after.json")
        wait_until(lambda: os.path.exists(after), lambda: "%s: the program did not end after "
                   "Y (the driver noted nothing)" % self.name)
        with open(after) as f:
            done = json.load(f)
        if done["status"] != 0:
            self.fail("y", "exit status %d" % done["status"])
        if done["mode"] != self.before["mode"]:
            self.fail("y", "the terminal mode after the run differs from before it")
        if done["shape"] != self.before["shape"]:
            self.fail("y", "the cursor shape after the run is %r, before it %r"
                      % (done["shape"], self.before["shape"]))
        # The cursor at (12, 40) on a cleared screen, as before the run.
        self.go("clear")
        cleared = os.path.join(self.folder, "cleared.json")
        wait_until(lambda: os.path.exists(cleared), lambda: "%s: the driver did not clear the "
                   "screen" % self.name)
        state = {}

        def same():
            if self.proc.poll() is not None:
                self.fail("y", "the terminal ended (status %s)" % self.proc.returncode)
            shot = Shot(self.window, self.env)
            state["shot"] = shot
            return self.cell_pixels(shot, 12, 40) == self.user_cursor

        try:
            wait_until(same, lambda: "", 3)
        except Failure:
            self.fail("y", "the cursor after the run does not look as before it",
                      state.get("shot"))
        if self.looks.get("block") == self.looks.get("underline"):
            self.fail("Insert", "insert mode looks the same as overwrite mode")
        self.go("end")

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.spec.get("inside") == "tmux":
            subprocess.run(["tmux", "-S", self.tmux_socket, "kill-server"],
                           env=self.screen_env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        if self.spec.get("inside") == "screen":
            subprocess.run(["screen", "-S", self.screen_session, "-X", "quit"],
                           env=self.screen_env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        shutil.rmtree(self.folder, ignore_errors=True)


def start_xvfb(keep):
    read, write = os.pipe()
    log = open(os.path.join(keep, "xvfb.log"), "wb")  # read only on a failure: never fills
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp"], pass_fds=[write], stdout=subprocess.DEVNULL,
                            stderr=log)
    os.close(write)
    number = b""
    with os.fdopen(read, "rb") as f:
        # Xvfb writes its display's number once it is ready; at most 30 seconds.
        if select.select([f], [], [], 30)[0]:
            number = f.readline().strip()
    if not number:
        xvfb.kill()
        xvfb.wait()
        with open(log.name, "rb") as f:
            raise Failure("Xvfb did not start: %s" % f.read().decode(errors="replace")[-400:])
    return xvfb, ":" + number.decode()


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    build, names = argv[1], argv[2:] or list(EMULATORS)
    missing = [t for t in ("Xvfb", "xdotool", "xwd", "xterm", "urxvt", "stterm", "pterm",
                           "screen", "tmux") if not shutil.which(t)]
    if missing:
        print("emulators: not installed: %s (tools/deps/test/emulators.txt)" % " ".join(missing))
        return 1
    with open(os.path.join(ROOT, "journeys", "vexdemo.json")) as f:
        screens = journeys.Screens(json.load(f)["screens"])
    keep = os.path.join(build, "emulator-check")
    os.makedirs(keep, exist_ok=True)
    xvfb, display = start_xvfb(keep)
    env = dict(os.environ, DISPLAY=display, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    env.pop("TERM", None)
    env.pop("TMUX", None)
    env.pop("STY", None)
    failures = []
    try:
        for name in names:
            started = time.monotonic()
            emulator = Emulator(name, EMULATORS[name], build, display, env, keep)
            try:
                try:
                    emulator.start()
                except Failure as e:
                    # An emulator that fails before the program runs is started once more (once
                    # seen: st's window gone before its first screenshot); the program's own
                    # steps are never tried twice.
                    print("emulators: %s: starting again after: %s" % (name, e))
                    emulator.stop()
                    emulator = Emulator(name, EMULATORS[name], build, display, env, keep)
                    emulator.start()
                emulator.journey(screens)
                print("emulators: %s: ok (%.1f s)" % (name, time.monotonic() - started))
            except Failure as e:
                failures.append(str(e))
                print("emulators: FAILED: %s" % e)
            except (OSError, subprocess.CalledProcessError) as e:
                failures.append(str(e))
                print("emulators: FAILED: %s: %s" % (name, e))
            finally:
                emulator.stop()
    finally:
        xvfb.terminate()
        xvfb.wait()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
