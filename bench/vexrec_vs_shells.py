#!/usr/bin/env python3
"""vexrec's save, load and copy beside the plain shells on the same rows:

  - save of a customer file of N records (default 1,000,000) against `sqlite3 FILE .dump`
    of the same file, and load of the save file into a new file against `sqlite3 NEW ".read
    DUMP"` (the dump recreates the same table, indexes and triggers, in one transaction);
  - copy of the file to the PostgreSQL server (RECMGR_SERVER, else RECMGR_TEST_SERVER; left
    out without either) against psql's \\copy of the same records (bytea, hexadecimal) into a
    table of the same shape: an identity id, the record with its length CHECK, a unique index
    on the name. vexrec's copy includes its verification (both files read again);
  - peak memory (maxrss) of every vexrec run, at N and at N / 10: flat when it does not grow
    with the file.

Records per second and the ratios (ours / theirs in records per second, higher is better).
Usage: bench/vexrec_vs_shells.py BUILD_DIR [--records N]. Prints a Markdown table; asserts
nothing. The files go to $TMPDIR, which must be on a real disk.
"""

import os
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

RECORD_LENGTH = 48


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


def run(argv, env=None, stdin=None, stdout=None):
    """Seconds and the child's peak memory (KiB) of one run, which must succeed."""
    start = time.perf_counter()
    p = subprocess.Popen(argv, env=env, stdin=stdin, stdout=stdout or subprocess.DEVNULL,
                         stderr=subprocess.PIPE)
    _, status, usage = os.wait4(p.pid, 0)
    seconds = time.perf_counter() - start
    p.returncode = os.waitstatus_to_exitcode(status)
    err = p.stderr.read().decode(errors="replace")
    p.stderr.close()
    if p.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(argv), p.returncode, err))
    return seconds, usage.ru_maxrss


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    n = int(sys.argv[sys.argv.index("--records") + 1]) if "--records" in sys.argv else 1000000
    vexrec = os.path.join(build, "programs", "vexrec", "vexrec")
    sqlite3 = shutil.which("sqlite3")
    if not sqlite3:
        sys.exit("the sqlite3 shell is needed (apt-get install sqlite3)")
    server = os.environ.get("RECMGR_SERVER") or os.environ.get("RECMGR_TEST_SERVER")
    folder = tempfile.mkdtemp(prefix="vexrec-bench-")
    rows = []
    memory = []
    try:
        for size in (n // 10, n):
            saved = os.path.join(folder, "gen%d.sav" % size)
            write_save_file(saved, size)
            a = os.path.join(folder, "A%d.MAS" % size)
            load_s, load_kb = run([vexrec, "load", a, saved])
            save_s, save_kb = run([vexrec, "save", a, os.path.join(folder, "out.sav")])
            memory.append((size, load_kb, save_kb))
            if size != n:
                continue
            dump = os.path.join(folder, "dump.sql")
            with open(dump, "wb") as out:
                dump_s, _ = run([sqlite3, a, ".dump"], stdout=out)
            read_s, _ = run([sqlite3, os.path.join(folder, "B.db"), ".read " + dump])
            rows.append(("save (`vexrec save` / `sqlite3 .dump`)", save_s, dump_s))
            rows.append(("load (`vexrec load` / `sqlite3 .read`)", load_s, read_s))
            if server:
                env = dict(os.environ, RECMGR_SERVER=server)
                name = "server:BENCH%d.MAS" % os.getpid()
                copy_s, copy_kb = run([vexrec, "copy", a, name], env=env)
                memory.append((size, copy_kb, None))
                hexrows = os.path.join(folder, "rows.txt")
                with open(hexrows, "w") as out:
                    for i in range(n):
                        out.write("\\\\x" + customer(i).hex() + "\n")
                table = "bench_copy_%d" % os.getpid()
                subprocess.run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", server, "-c",
                                "CREATE TABLE %s (id bigint GENERATED ALWAYS AS IDENTITY, rec bytea"
                                " NOT NULL CHECK (length(rec) = 48)); CREATE UNIQUE INDEX ON %s"
                                " (substring(rec from 1 for 30))" % (table, table)], check=True)
                psql_s, _ = run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", server, "-c",
                                 "\\copy %s (rec) FROM '%s'" % (table, hexrows)])
                subprocess.run(["psql", "-X", "-q", server, "-c", "DROP TABLE " + table],
                               check=True)
                rows.append(("copy to the server (`vexrec copy` / `psql \\copy`)", copy_s, psql_s))
    finally:
        shutil.rmtree(folder)

    print("%d customer records of 48 bytes.\n" % n)
    print("| Work | vexrec | baseline | ratio (records/s, ours / theirs) |")
    print("|---|---|---|---|")
    for work, ours, theirs in rows:
        print("| %s | %.2f s (%d/s) | %.2f s (%d/s) | %.2f |" %
              (work, ours, n / ours, theirs, n / theirs, theirs / ours))
    print("\n| Records | peak memory of load | of save | of copy |")
    print("|---|---|---|---|")
    for size, load_kb, save_kb in memory[:2]:
        print("| %d | %.1f MB | %.1f MB | |" % (size, load_kb / 1024, save_kb / 1024))
    if len(memory) > 2:
        print("| %d | | | %.1f MB |" % (memory[2][0], memory[2][1] / 1024))


if __name__ == "__main__":
    main()
