#!/usr/bin/env python3
"""Measures the real vexdemo on a pseudo-terminal of 80 x 25 (xterm-256color, UTF-8):

  - start to drawn menu: from starting the process to the last byte of its first frame
    (median and worst of several starts);
  - CPU while waiting at the menu: processor time the process uses over a quiet spell, from
    /proc/PID/schedstat (nanoseconds on the CPU) and its wake-ups (context switches);
  - bytes written per menu-bar move over 30 Down keys.

Usage: tools/terminal_figures.py [BUILD_DIR] [--quiet-seconds N]. Not a test: it prints figures.
"""

import os
import pty
import select
import signal
import statistics
import struct
import sys
import time
import fcntl
import termios


def start(program):
    pid, fd = pty.fork()
    if pid == 0:
        os.environ.update(TERM="xterm-256color", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        os.execv(program, [program])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    return pid, fd


def read_until_quiet(fd, quiet=0.15):
    """Reads until nothing arrives for `quiet` seconds; returns (bytes, time of the last byte)."""
    data, last = b"", None
    while True:
        ready, _, _ = select.select([fd], [], [], quiet)
        if not ready:
            return data, last
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            return data, last
        if not chunk:
            return data, last
        data += chunk
        last = time.monotonic()


def stop(pid, fd):
    os.kill(pid, signal.SIGTERM)
    read_until_quiet(fd, 0.2)
    os.waitpid(pid, 0)
    os.close(fd)


def cpu_ns(pid):
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0])


def switches(pid):
    total = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                total += int(line.split()[1])
    return total


def main():
    args = sys.argv[1:]
    quiet_seconds = 10.0
    if "--quiet-seconds" in args:
        i = args.index("--quiet-seconds")
        quiet_seconds = float(args[i + 1])
        del args[i:i + 2]
    build = args[0] if args else "build"
    program = os.path.abspath(os.path.join(build, "programs", "vexdemo", "vexdemo"))

    starts = []
    for _ in range(15):
        t0 = time.monotonic()
        pid, fd = start(program)
        data, last = read_until_quiet(fd)
        if b"xit to DOS" not in data or last is None:
            sys.exit("the menu was not drawn: %r" % data[:200])
        starts.append((last - t0) * 1000)
        stop(pid, fd)
    print("start to drawn menu: median %.1f ms, worst %.1f ms (%d starts, first frame %d bytes)"
          % (statistics.median(starts), max(starts), len(starts), len(data)))

    pid, fd = start(program)
    read_until_quiet(fd)
    cpu0, sw0, t0 = cpu_ns(pid), switches(pid), time.monotonic()
    ready, _, _ = select.select([fd], [], [], quiet_seconds)
    cpu1, sw1, t1 = cpu_ns(pid), switches(pid), time.monotonic()
    print("CPU while waiting at the menu: %.4f %% of a core over %.1f s (%d ns, %d wake-ups)%s"
          % (100.0 * (cpu1 - cpu0) / ((t1 - t0) * 1e9), t1 - t0, cpu1 - cpu0, sw1 - sw0,
             "" if not ready else " (the program wrote meanwhile)"))

    moves, total = 30, 0
    for _ in range(moves):
        os.write(fd, b"\x1b[B")
        data, _ = read_until_quiet(fd, 0.05)
        total += len(data)
    print("bytes per menu-bar move: %.1f (%d moves, %d bytes)" % (total / moves, moves, total))
    stop(pid, fd)


if __name__ == "__main__":
    main()
