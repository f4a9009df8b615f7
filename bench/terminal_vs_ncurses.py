#!/usr/bin/env python3
"""The terminal figures of vexdemo beside an ncurses program that draws the same menu
(bench/ncurses_menu.c), both on a pseudo-terminal of 80 x 25 (xterm-256color, UTF-8), measured in
one run, interleaved (ours and the baseline alternate, the one that goes first alternating too):

  - start to the menu drawn: from just before the fork to the last byte of the first frame;
    the median of the paired ratios (ours / ncurses) over the rounds, with their spread;
  - beside it the deterministic figure: the instructions executed from the start to the first
    frame drawn, the dynamic linker's included (valgrind's callgrind, one start each: the
    counts are dumped once the frame has come and the program waits for a key);
  - bytes of the first frame, of the redraw after a resize (to 100 x 30 and back to 80 x 25),
    and per menu-bar move (30 Down keys);
  - the print of VEXDEMO.BAS to the screen with its lines arriving 0, 5 and 40 ms apart (from a
    FIFO fed by a writer that waits between lines), against the bytes of the text;
  - peak memory (VmHWM) at the end of a round, and the CPU used over a quiet spell at the menu.

Usage: bench/terminal_vs_ncurses.py BUILD_DIR [--rounds N] [--starts N] [--quiet-seconds S]
(--starts: the further starts alone, interleaved likewise, that the start's ratio is taken over
beside the rounds', default 100). Prints a
Markdown table. Not a test: it asserts nothing. The instructions need valgrind (left out without
it).
"""

import fcntl
import glob
import os
import pty
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TEXT = os.path.join(HERE, "..", "programs", "vexdemo", "VEXDEMO.BAS")


def size(fd, rows, columns):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


def start(argv, folder):
    t0 = time.monotonic()
    pid, fd = pty.fork()
    if pid == 0:
        os.environ.update(TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        os.environ.pop("RECMGR_SERVER", None)
        os.chdir(folder)
        os.execv(argv[0], argv)
    size(fd, 25, 80)
    return pid, fd, t0


# What xterm answers to the queries a program sends at start to learn which terminal it is and
# its cursor shape; answered here as a terminal would, and left out of the bytes counted.
ANSWERS = [(b"\x1b[>c", b"\x1b[>41;379;0c"), (b"\x1bP$q q\x1b\\", b"\x1bP1$r2 q\x1b\\"),
           (b"\x1b[c", b"\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c")]


def answer_queries(fd, chunk):
    """Answers the queries in chunk, in their order; returns chunk without them."""
    found = sorted((chunk.find(q), q, a) for q, a in ANSWERS if q in chunk)
    for _, query, reply in found:
        os.write(fd, reply)
        chunk = chunk.replace(query, b"", 1)
    return chunk


def read_until_quiet(fd, quiet=0.15, until=None):
    """Reads until nothing arrives for `quiet` seconds (after `until` has been seen, if given);
    returns (bytes, time of the last byte). Queries are answered as xterm answers them."""
    data, last, give_up = b"", None, time.monotonic() + 30
    while True:
        ready, _, _ = select.select([fd], [], [], quiet)
        if not ready:
            if until is None or until in data:
                return data, last
            if time.monotonic() > give_up:
                sys.exit("no %r after 30 s; the last bytes: %r" % (until, data[-300:]))
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            return data, last
        if not chunk:
            return data, last
        data += answer_queries(fd, chunk)
        last = time.monotonic()


def instructions(argv, folder):
    """The instructions executed from the exec to the first frame drawn (callgrind): the
    program runs under valgrind until its output has been quiet for two seconds (it waits for a
    key by then), the counts are dumped, and it is killed."""
    if not shutil.which("valgrind") or not shutil.which("callgrind_control"):
        return None
    out = tempfile.mkdtemp(prefix="vex-callgrind-")
    try:
        pid, fd, _ = start([shutil.which("valgrind"), "--tool=callgrind", "-q",
                            "--callgrind-out-file=%s/cg.%%p" % out] + argv, folder)
        while not read_until_quiet(fd, 2.0)[0]:
            pass
        subprocess.run(["callgrind_control", "--dump", str(pid)], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True)
        dumps = []
        give_up = time.monotonic() + 30
        while not dumps and time.monotonic() < give_up:
            dumps = glob.glob(os.path.join(out, "cg.*.1"))
            select.select([fd], [], [], 0.1)
        time.sleep(0.5)  # the dump is written whole before the program is killed
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        os.close(fd)
        for line in open(dumps[0]):
            if line.startswith(("summary:", "totals:")):
                return int(line.split()[1])
        return None
    finally:
        shutil.rmtree(out, ignore_errors=True)


def stop(pid, fd):
    with open("/proc/%d/status" % pid) as f:
        peak = int(f.read().split("VmHWM:")[1].split()[0])
    os.kill(pid, signal.SIGTERM)
    read_until_quiet(fd, 0.1)
    os.waitpid(pid, 0)
    os.close(fd)
    return peak


def cpu_ns(pid):
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0])


def feed(path, lines, pace):
    """Writes the lines into the FIFO, `pace` seconds apart."""
    with open(path, "wb", buffering=0) as f:
        for line in lines:
            f.write(line)
            time.sleep(pace)


class Program:
    def __init__(self, name, argv, to_print, printed_mark, down):
        self.name, self.argv, self.to_print, self.mark = name, argv, to_print, printed_mark
        self.down = down
        self.starts, self.first, self.redraw, self.back, self.moves = [], [], [], [], []
        self.prints, self.peak, self.idle = {}, [], []

    def start_only(self, folder):
        pid, fd, t0 = start(self.argv, folder)
        _, last = read_until_quiet(fd)
        self.starts.append((last - t0) * 1000)
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        os.close(fd)

    def round(self, folder, pace, idle_seconds):
        pid, fd, t0 = start(self.argv, folder)
        data, last = read_until_quiet(fd)
        self.starts.append((last - t0) * 1000)
        self.first.append(len(data))
        if idle_seconds:
            c0, w0 = cpu_ns(pid), time.monotonic()
            select.select([fd], [], [], idle_seconds)
            self.idle.append((cpu_ns(pid) - c0) / ((time.monotonic() - w0) * 1e9))
        size(fd, 30, 100)
        self.redraw.append(len(read_until_quiet(fd)[0]))
        size(fd, 25, 80)
        self.back.append(len(read_until_quiet(fd)[0]))
        total = 0
        for _ in range(30):
            os.write(fd, self.down)
            total += len(read_until_quiet(fd, 0.05)[0])
        self.moves.append(total / 30)
        fifo = os.path.join(folder, "VEXDEMO.BAS")
        os.unlink(fifo)
        with open(TEXT, "rb") as f:
            text = f.read()
        writer = None
        if pace == 0:
            with open(fifo, "wb") as f:
                f.write(text)
        else:
            os.mkfifo(fifo)
            writer = threading.Thread(target=feed, args=(fifo, text.splitlines(True), pace))
            writer.start()
        for keys in self.to_print[:-1]:
            os.write(fd, keys)
            read_until_quiet(fd, 0.1)
        os.write(fd, self.to_print[-1])
        # Until the last line has been written and the output has been quiet for a while
        # (shorter than the half second vexdemo waits before it draws its page again).
        out = b""
        while writer is not None and writer.is_alive():
            out += read_until_quiet(fd, 0.02)[0]
        while b"printed" not in out:
            out += read_until_quiet(fd, 0.02)[0]
        out += read_until_quiet(fd, 0.25)[0]
        if b"Report Options" in out:
            sys.exit("%s: the page after the print was counted too" % self.name)
        self.prints.setdefault(pace, []).append(len(out))
        if writer:
            writer.join()
        self.peak.append(stop(pid, fd))


def main():
    args = sys.argv[1:]
    rounds, quiet, starts = 24, 2.0, 100
    if "--rounds" in args:
        i = args.index("--rounds")
        rounds = int(args[i + 1])
        del args[i:i + 2]
    if "--starts" in args:
        i = args.index("--starts")
        starts = int(args[i + 1])
        del args[i:i + 2]
    if "--quiet-seconds" in args:
        i = args.index("--quiet-seconds")
        quiet = float(args[i + 1])
        del args[i:i + 2]
    build = os.path.abspath(args[0] if args else "build")
    folder = tempfile.mkdtemp(prefix="vex-bench-")
    try:
        ours = Program("vexdemo", [os.path.join(build, "programs", "vexdemo", "vexdemo")],
                       [b"r", b"\r", b"2", b"s"], b"File has been printed!", b"\x1b[B")
        base = Program("ncurses", [os.path.join(build, "bench", "ncurses_menu"),
                                   os.path.join(folder, "VEXDEMO.BAS")],
                       [b"p"], b"File has been printed!", b"\x1bOB")  # keypad mode
        with open(TEXT, "rb") as f:
            text_bytes = len(f.read())
        paces = [0, 0.005, 0.040]
        counted = {p.name: instructions(p.argv, folder) for p in (ours, base)}
        for n in range(rounds):
            pace = paces[n % 3]
            idle = quiet if n < 2 else 0
            for p in ((ours, base) if n % 2 == 0 else (base, ours)):
                target = os.path.join(folder, "VEXDEMO.BAS")
                if os.path.lexists(target):
                    os.unlink(target)
                shutil.copy(TEXT, target)
                p.round(folder, pace, idle)
        target = os.path.join(folder, "VEXDEMO.BAS")
        if os.path.lexists(target):
            os.unlink(target)  # a FIFO after a round with a paced print
        shutil.copy(TEXT, target)
        for n in range(starts):
            for p in ((ours, base) if n % 2 == 0 else (base, ours)):
                p.start_only(folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    ratios = sorted(a / b for a, b in zip(ours.starts, base.starts))
    med = statistics.median

    def row(what, a, b, note=""):
        print("| %s | %s | %s | %s |" % (what, a, b, note))

    print("| what | vexdemo | ncurses | |")
    print("|---|---|---|---|")
    row("first draw of the main menu (bytes)", "%d" % med(ours.first), "%d" % med(base.first))
    row("redraw after a resize to 100 x 30 (bytes)", "%d" % med(ours.redraw),
        "%d" % med(base.redraw))
    row("redraw back at 80 x 25 (bytes)", "%d" % med(ours.back), "%d" % med(base.back))
    row("bytes per menu-bar move", "%.1f" % med(ours.moves), "%.1f" % med(base.moves))
    for pace in paces:
        a, b = med(ours.prints[pace]), med(base.prints[pace])
        row("print of VEXDEMO.BAS (%d bytes), lines %d ms apart" % (text_bytes, pace * 1000),
            "%d (%.2fx the text)" % (a, a / text_bytes), "%d (%.2fx)" % (b, b / text_bytes),
            "worst ours %.2fx" % (max(ours.prints[pace]) / text_bytes))
    row("start to the menu drawn (ms, median)", "%.2f" % med(ours.starts),
        "%.2f" % med(base.starts),
        "paired ratio median %.2f (quartiles %.2f-%.2f, %d pairs)"
        % (med(ratios), ratios[len(ratios) // 4], ratios[(3 * len(ratios)) // 4], len(ratios)))
    if counted["vexdemo"] and counted["ncurses"]:
        row("instructions from the start to the menu drawn (callgrind)",
            "{:,}".format(counted["vexdemo"]), "{:,}".format(counted["ncurses"]),
            "ratio %.2f" % (counted["vexdemo"] / counted["ncurses"]))
    else:
        row("instructions from the start to the menu drawn", "(valgrind not installed)", "", "")
    row("peak memory, VmHWM (kB, median)", "%d" % med(ours.peak), "%d" % med(base.peak),
        "ratio %.2f" % (med(ours.peak) / med(base.peak)))
    row("CPU while waiting at the menu (share of a core over %.0f s)" % quiet,
        " / ".join("%.4f%%" % (100 * x) for x in ours.idle),
        " / ".join("%.4f%%" % (100 * x) for x in base.idle))


if __name__ == "__main__":
    main()
