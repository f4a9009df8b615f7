#!/usr/bin/env python3
"""The instructions of one durable insert and of one Get Equal, counted by valgrind's callgrind:
ours the whole way a program goes (BtrieveCall, interrupt 7Bh, the engine, SQLite) against plain
SQLite programs with the same durability (WAL, synchronous=FULL, one transaction per change) on
the same 48-byte records keyed on their first 30 bytes: a rowid table with a unique index on the
key, and a WITHOUT ROWID table keyed on it (bench/raw_sqlite.h). Deterministic where the rates of
build/bench/btrieve_bench drift with a shared disk: only the calls are counted (callgrind's
--toggle-collect on the loop that makes them), not the file's making, opening or warming.

Inserts: --inserts N (default 1,000) into a new file, and as many into the files of --records R
(default 1,000,000) made beforehand without valgrind, after Get Equal: --gets N (default 2,000)
in those files, keys at random.

Usage: bench/btrieve_instructions.py BUILD_DIR [--inserts N] [--gets N] [--records R]. Prints a
Markdown table; asserts nothing. The files go to $TMPDIR. Needs valgrind.
"""

import os
import shutil
import subprocess
import sys
import tempfile

SIDES = [("ours", "ours"), ("rowid", "rowid table"), ("norowid", "WITHOUT ROWID table")]


def option(name, default):
    args = sys.argv[2:]
    return int(args[args.index(name) + 1]) if name in args else default


def instructions(program, argv, n):
    out = tempfile.mkdtemp(prefix="btrieve-callgrind-")
    try:
        result = subprocess.run(
            ["valgrind", "--tool=callgrind", "-q", "--toggle-collect=*MeasuredCalls*",
             "--callgrind-out-file=%s/cg" % out, program] + argv,
            check=True, capture_output=True, text=True)
        if result.stdout.strip() != "0":
            print("%s: %s calls answered a status other than 0" % (" ".join(argv),
                                                                   result.stdout.strip()))
        for line in open(os.path.join(out, "cg")):
            if line.startswith(("summary:", "totals:")):
                return int(line.split()[1]) / n
        return None
    finally:
        shutil.rmtree(out, ignore_errors=True)


def main():
    if len(sys.argv) < 2 or not shutil.which("valgrind"):
        sys.exit(__doc__)
    program = os.path.join(sys.argv[1], "bench", "btrieve_instructions")
    inserts, gets = option("--inserts", 1000), option("--gets", 2000)
    records = option("--records", 1000000)
    work = tempfile.mkdtemp(prefix="btrieve-instructions-")
    try:
        subprocess.run([program, "make", work, str(records)], check=True)
        rows = []
        for op, n, what in [("insert", inserts, "durable insert (new file)"),
                            ("get", gets, "Get Equal (%d records)" % records),
                            ("append", inserts, "durable insert (%d records)" % records)]:
            counts = {side: instructions(program, [side, op, work, str(n)], n)
                      for side, _ in SIDES}
            rows.append((what, counts))
        print("| instructions per call | ours | rowid table | WITHOUT ROWID table "
              "| ours / rowid | ours / WITHOUT ROWID |")
        print("|---|---|---|---|---|---|")
        for what, c in rows:
            print("| %s | %.0f | %.0f | %.0f | %.2f | %.2f |" % (
                what, c["ours"], c["rowid"], c["norowid"], c["ours"] / c["rowid"],
                c["ours"] / c["norowid"]))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
