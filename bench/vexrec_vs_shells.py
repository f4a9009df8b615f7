#!/usr/bin/env python3
"""vexrec's load, save and copy beside the plain programs doing the same work the best plain way,
on the same customer rows (48 bytes: the name, 30, the key; the telephone, 10; a reference, 8):

  - load: `vexrec load NEW SAVEFILE` against the sqlite3 shell's `.import --csv` of the same rows
    into the best plain table: WAL, synchronous=FULL (every commit on the disk, as ours),
    WITHOUT ROWID keyed on the name;
  - save: `vexrec save FILE OUT` against `sqlite3 -csv` exporting that table;
  - copy to the PostgreSQL server (RECMGR_SERVER, else RECMGR_TEST_SERVER; left out without
    either): `vexrec copy FILE server:NAME`, which includes its verification (both files read
    again), against `psql \\copy` of the same records into (k bytea PRIMARY KEY, rest bytea).

Ours and theirs alternate in each round (the one that goes first alternating too), so that a
machine's load falls on both; per round the ratio theirs / ours in seconds (above 1: ours is
faster), and over the rounds their median with the lowest and highest. Beside these noisy
times the deterministic figures of the same work on a smaller file (--count N, default 20,000):
the instructions the program runs (valgrind's callgrind, the client only for the server) and
the bytes it leaves: the file on disk (with its side files) or the save file and the CSV, and
the server's write-ahead log written by the copy. Peak memory (maxrss) of every vexrec run, at N
and at N / 10: flat when it does not grow with the file.

Usage: bench/vexrec_vs_shells.py BUILD_DIR [--records N] [--rounds R] [--count N]. Prints
Markdown tables; asserts nothing. The files go to $TMPDIR, which must be on a real disk. Needs
the sqlite3 shell, psql for the copy, valgrind for the instructions (left out without it).
"""

import csv
import glob
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

RECORD_LENGTH = 48
PLAIN_TABLE = ("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE customers "
               "(name TEXT PRIMARY KEY, phone TEXT, reference TEXT) WITHOUT ROWID;")


def customer(i):
    name = ("Kunde %07d Jörg Ñúñez" % i).encode("cp437").ljust(30, b" ")
    phone = ("555-%06d" % (i % 1000000)).encode("cp437")[:10].ljust(10, b" ")
    reference = str(i % 100000000).encode("cp437").rjust(8, b" ")
    return name + phone + reference


def description():
    # The Create buffer of the customer file: one key, the name (1-30, modifiable).
    spec = struct.pack("<HHH4sHHH", RECORD_LENGTH, 1536, 1, b"\0" * 4, 0, 0, 0)
    segment = struct.pack("<HHH4sBB4s", 1, 30, 2, b"\0" * 4, 0, 0, b"\0" * 4)
    return spec + segment


def write_save_file(path, n):
    with open(path, "wb") as out:
        crc = 0

        def put(b):
            nonlocal crc
            crc = zlib.crc32(b, crc)
            out.write(b)

        d = description()
        put(b"VEXRECSV" + struct.pack("<HH", 1, len(d)) + d)
        length = struct.pack("<I", RECORD_LENGTH)
        chunk = []
        for i in range(n):
            chunk.append(length + customer(i))
            if len(chunk) == 10000:
                put(b"".join(chunk))
                chunk = []
        put(b"".join(chunk) + struct.pack("<IQ", 0xFFFFFFFF, n))
        out.write(struct.pack("<I", crc))


def write_csv(path, n):
    """The same rows as text for the sqlite3 shell: the three fields, in UTF-8."""
    with open(path, "w", newline="", encoding="utf-8") as out:
        w = csv.writer(out)
        for i in range(n):
            r = customer(i).decode("cp437")
            w.writerow([r[:30], r[30:40], r[40:]])


def write_copy_rows(path, n):
    """The same records for psql's \\copy: the key and the rest as bytea in hexadecimal."""
    with open(path, "w") as out:
        for i in range(n):
            r = customer(i)
            out.write("\\\\x%s\t\\\\x%s\n" % (r[:30].hex(), r[30:].hex()))


def run(argv, env=None, stdout=None):
    """Seconds and the child's peak memory (KiB) of one run, which must succeed."""
    start = time.perf_counter()
    p = subprocess.Popen(argv, env=env, stdout=stdout or subprocess.DEVNULL,
                         stderr=subprocess.PIPE)
    _, status, usage = os.wait4(p.pid, 0)
    seconds = time.perf_counter() - start
    p.returncode = os.waitstatus_to_exitcode(status)
    err = p.stderr.read().decode(errors="replace")
    p.stderr.close()
    if p.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(argv), p.returncode, err))
    return seconds, usage.ru_maxrss


def instructions(argv, env=None, stdout=None):
    """The instructions one run executes, every thread (callgrind); None without valgrind."""
    if not shutil.which("valgrind"):
        return None
    out = tempfile.mkdtemp(prefix="vexrec-callgrind-")
    try:
        run(["valgrind", "--tool=callgrind", "-q", "--callgrind-out-file=%s/cg" % out] + argv,
            env=env, stdout=stdout)
        for line in open(os.path.join(out, "cg")):
            if line.startswith(("summary:", "totals:")):
                return int(line.split()[1])
        return None
    finally:
        shutil.rmtree(out, ignore_errors=True)


def disk_bytes(path):
    """The bytes of a file on disk with its side files (-wal, -shm, -journal)."""
    return sum(os.path.getsize(p) for p in glob.glob(glob.escape(path) + "*"))


def psql_program():
    """psql itself: Debian's /usr/bin/psql is a Perl script that chooses a version and starts
    it, which would be timed and counted too."""
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/psql"))
    return found[-1] if found else shutil.which("psql")


class Server:
    def __init__(self, conninfo):
        self.conninfo = conninfo
        self.program = psql_program()
        self.env = dict(os.environ, RECMGR_SERVER=conninfo)

    def psql(self, sql, capture=False):
        p = subprocess.run([self.program, "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1",
                            self.conninfo, "-c", sql], check=True, capture_output=True,
                           text=True)
        return p.stdout.strip() if capture else None

    def plain_table(self, name):
        self.psql("DROP TABLE IF EXISTS %s; CREATE TABLE %s (k bytea PRIMARY KEY, rest bytea)"
                  % (name, name))

    def copy_argv(self, table, rows):
        return [self.program, "-X", "-q", "-v", "ON_ERROR_STOP=1", self.conninfo, "-c",
                "\\copy %s FROM '%s'" % (table, rows)]

    def wal(self):
        return self.psql("SELECT pg_current_wal_lsn()", capture=True)

    def wal_since(self, lsn):
        return int(self.psql("SELECT pg_wal_lsn_diff(pg_current_wal_lsn(), '%s')" % lsn,
                             capture=True))


class Work:
    """One piece of work done by ours and by theirs, its times over the rounds."""

    def __init__(self, name, ours, theirs):
        self.name, self.ours_name, self.theirs_name = name, ours, theirs
        self.ours, self.theirs = [], []

    def ratios(self):
        return sorted(t / o for o, t in zip(self.ours, self.theirs))


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)

    def option(name, default):
        if name in args:
            i = args.index(name)
            value = int(args[i + 1])
            del args[i:i + 2]
            return value
        return default

    n = option("--records", 1000000)
    rounds = option("--rounds", 3)
    small = option("--count", 20000)
    build = os.path.abspath(args[0])
    vexrec = os.path.join(build, "programs", "vexrec", "vexrec")
    sqlite3 = shutil.which("sqlite3")
    if not sqlite3:
        sys.exit("the sqlite3 shell is needed (apt-get install sqlite3)")
    conninfo = os.environ.get("RECMGR_SERVER") or os.environ.get("RECMGR_TEST_SERVER")
    server = Server(conninfo) if conninfo and psql_program() else None
    folder = tempfile.mkdtemp(prefix="vexrec-bench-")
    tag = "%d" % os.getpid()
    load = Work("load", "`vexrec load`", "`sqlite3 .import --csv`")
    save = Work("save", "`vexrec save`", "`sqlite3 -csv` export")
    copy = Work("copy to the server", "`vexrec copy`", "`psql \\copy`")
    memory = []
    counted = []
    try:
        inputs = {}
        for size in sorted({small, n // 10, n}):
            inputs[size] = (os.path.join(folder, "in%d.sav" % size),
                            os.path.join(folder, "in%d.csv" % size),
                            os.path.join(folder, "in%d.rows" % size))
            write_save_file(inputs[size][0], size)
            write_csv(inputs[size][1], size)
            if server:
                write_copy_rows(inputs[size][2], size)

        def ours_load(size, r):
            a = os.path.join(folder, "A%d_%d.MAS" % (size, r))
            return a, [vexrec, "load", a, inputs[size][0]]

        def theirs_load(size, r):
            b = os.path.join(folder, "B%d_%d.db" % (size, r))
            return b, [sqlite3, "-cmd", PLAIN_TABLE, b, ".import --csv %s customers"
                       % inputs[size][1]]

        def export(b):
            return [sqlite3, "-csv", b, "SELECT * FROM customers"]

        # The times at N, interleaved.
        for r in range(rounds):
            first_ours = r % 2 == 0
            a, ours_argv = ours_load(n, r)
            b, theirs_argv = theirs_load(n, r)
            for mine in ((True, False) if first_ours else (False, True)):
                if mine:
                    s, kb = run(ours_argv)
                    load.ours.append(s)
                    memory.append(("load", n, kb))
                else:
                    load.theirs.append(run(theirs_argv)[0])
            for mine in ((True, False) if first_ours else (False, True)):
                if mine:
                    s, kb = run([vexrec, "save", a, os.path.join(folder, "out.sav")])
                    save.ours.append(s)
                    memory.append(("save", n, kb))
                else:
                    with open(os.path.join(folder, "out.csv"), "wb") as out:
                        save.theirs.append(run(export(b), stdout=out)[0])
            if server:
                table = "bench_plain_%s_%d" % (tag, r)
                server.plain_table(table)
                for mine in ((True, False) if first_ours else (False, True)):
                    if mine:
                        s, kb = run([vexrec, "copy", a, "server:BENCH%s_%d.MAS" % (tag, r)],
                                    env=server.env)
                        copy.ours.append(s)
                        memory.append(("copy", n, kb))
                    else:
                        copy.theirs.append(run(server.copy_argv(table, inputs[n][2]))[0])
                server.psql("DROP TABLE " + table)
            for path in (a, b):
                for p in glob.glob(glob.escape(path) + "*"):
                    os.unlink(p)

        # Memory at N / 10 beside N.
        a, argv = ours_load(n // 10, 0)
        memory.append(("load", n // 10, run(argv)[1]))
        memory.append(("save", n // 10,
                       run([vexrec, "save", a, os.path.join(folder, "out.sav")])[1]))

        # The deterministic figures on the small file.
        a, ours_argv = ours_load(small, 99)
        b, theirs_argv = theirs_load(small, 99)
        counted.append(("load: instructions", instructions(ours_argv),
                        instructions(theirs_argv)))
        counted.append(("load: the file's bytes on disk", disk_bytes(a), disk_bytes(b)))
        out_sav = os.path.join(folder, "small.sav")
        out_csv = os.path.join(folder, "small.csv")
        with open(out_csv, "wb") as out:
            counted.append(("save: instructions", instructions([vexrec, "save", a, out_sav]),
                            instructions(export(b), stdout=out)))
        counted.append(("save: the bytes written", os.path.getsize(out_sav),
                        os.path.getsize(out_csv)))
        if server:
            table = "bench_plain_%s_small" % tag
            server.plain_table(table)
            lsn = server.wal()
            ours_i = instructions([vexrec, "copy", a, "server:BENCH%s_small.MAS" % tag],
                                  env=server.env)
            ours_wal = server.wal_since(lsn)
            lsn = server.wal()
            theirs_i = instructions(server.copy_argv(table, inputs[small][2]))
            theirs_wal = server.wal_since(lsn)
            server.psql("DROP TABLE " + table)
            counted.append(("copy: the client's instructions", ours_i, theirs_i))
            counted.append(("copy: the server's write-ahead log (bytes)", ours_wal, theirs_wal))
    finally:
        shutil.rmtree(folder)

    print("%d customer records of 48 bytes, %d rounds interleaved.\n" % (n, rounds))
    print("| Work | ours (median) | theirs (median) | ratio theirs / ours: median (lowest-highest)"
          " |")
    print("|---|---|---|---|")
    for w in (load, save, copy):
        if not w.ours:
            continue
        r = w.ratios()
        print("| %s | %s %.2f s (%d/s) | %s %.2f s (%d/s) | %.2f (%.2f-%.2f) |" %
              (w.name, w.ours_name, statistics.median(w.ours), n / statistics.median(w.ours),
               w.theirs_name, statistics.median(w.theirs), n / statistics.median(w.theirs),
               statistics.median(r), r[0], r[-1]))
    print("\nThe same work on %d records, deterministic:\n" % small)
    print("| figure | ours | theirs | ratio ours / theirs |")
    print("|---|---|---|---|")
    for what, ours, theirs in counted:
        if ours is None or theirs is None:
            print("| %s | (valgrind not installed) | | |" % what)
            continue
        print("| %s | {:,} | {:,} | %.2f |".format(ours, theirs) % (what, ours / theirs))
    print("\n| vexrec | records | peak memory (maxrss) |")
    print("|---|---|---|")
    peaks = {}
    for work, size, kb in memory:
        peaks[(work, size)] = max(kb, peaks.get((work, size), 0))
    for (work, size), kb in sorted(peaks.items()):
        print("| %s | %d | %.1f MB |" % (work, size, kb / 1024))

if __name__ == "__main__":
    main()
