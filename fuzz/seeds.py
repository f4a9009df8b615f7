#!/usr/bin/env python3
"""Writes the seed corpus of each fuzz target into fuzz/corpus/<target>/.

Each seed is a plain case a user or a caller could produce; the fuzzer grows the rest from
them. The layouts are the headers that the targets read (see each target's comment).
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

ENTER, ESC, TAB, BS = b"\r", b"\x1b", b"\t", b"\b"


def ext(scan):
    return bytes([0, scan])


SHIFT_TAB, F10, HOME, UP, PGUP, LEFT, RIGHT, END, DOWN, PGDN, INS, DEL = (
    ext(s) for s in (15, 68, 71, 72, 73, 75, 77, 79, 80, 81, 82, 83))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def field(row, column, length, type_, keys, mono=False, seed=1, colour=0x02):
    header = bytes([1 if mono else 0]) + struct.pack("<I", seed)
    header += bytes([colour, 6, 7, row + 1, column + 1, length + 1, type_ + 1])
    return header + keys


def form(count, index, fields, keys, seed=2):
    data = bytes([0]) + struct.pack("<I", seed) + bytes([0x02, count + 1, index + 1, len(fields)])
    for row, column, length, type_, up, down in fields:
        data += bytes([255 if row == 999 else row, column + 1, length + 1, type_ + 1, up + 1,
                       down + 1])
    return data + keys


def main():
    write("field", "date", field(17, 37, 10, 1, b"02/29/1992"))
    write("field", "upper", field(5, 1, 8, 12, b"ab\x84c" + PGDN))
    write("field", "money", field(10, 20, 8, 4, b"1.2345" + ENTER))
    write("field", "edits", field(25, 71, 10, 3, b"12" + LEFT + INS + b"9" + HOME + DEL + BS +
                                  END + RIGHT, mono=True))
    write("field", "exits", field(1, 1, 80, 14, TAB + SHIFT_TAB + UP + DOWN + F10 + PGUP + ESC))
    write("field", "off", field(26, 80, 2, 1, ENTER))
    write("field", "short_money", field(3, 3, 2, 4, b"9" + ENTER))

    five = [(5, 20, 25, 12, 5, 2), (6, 20, 30, 2, 1, 3), (7, 20, 8, 3, 2, 4),
            (8, 20, 8, 4, 3, 5), (9, 20, 10, 1, 4, 1)]
    write("form", "customer", form(5, 1, five, b"ACME" + ENTER + b"Main" + TAB + b"12" + DOWN +
                                   b"3.5" + ENTER + b"x" + F10))
    write("form", "wrap", form(5, 1, five, ENTER * 5 + SHIFT_TAB + LEFT + UP + DOWN + ESC))
    write("form", "end_of_table", form(3, 2, five[:3] + [(999, 0, 0, 0, 0, 0)], b"1" + PGUP +
                                       F10))
    write("form", "count_zero", form(0, 1, five, ENTER))
    write("form", "big_index", form(26, 26, five, ENTER))


if __name__ == "__main__":
    main()
