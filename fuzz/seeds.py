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


OPS = [0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15, 26]


def call(op, data_len=0, key_len=64, key_number=0, data=b"", key=b"", name=None, wild=0,
         data_slot=0, key_slot=8, position_slot=16, status_slot=30):
    """One call; a slot given as (segment, offset) is a wild address."""
    def place(slot, bit):
        nonlocal wild
        if isinstance(slot, tuple):
            wild |= bit
            return struct.pack("<HH", *slot)
        return bytes([slot])
    places = [place(data_slot, 1), place(key_slot, 2), place(position_slot, 4),
              place(status_slot, 8)]
    out = bytes([OPS.index(op)]) if op in OPS else bytes([250]) + struct.pack("<H", op)
    out += bytes([wild | (64 if name is None else 0)]) + places[0]
    out += bytes([data_len]) if data_len < 255 else bytes([255]) + struct.pack("<H", data_len)
    out += places[1] + bytes([key_len, key_number & 0xFF]) + places[2] + places[3]
    out += bytes([len(data)]) + data + bytes([len(key)]) + key
    if name is not None:
        out += bytes([name])
    return out


def customer_spec(duplicates=False):
    spec = struct.pack("<HHH4sHHH", 48, 1024, 1, b"\0" * 4, 0, 0, 0)
    flags = 2 | (1 if duplicates else 0)
    return spec + struct.pack("<HHH4sBB4s", 1, 30, flags, b"\0" * 4, 0, 0, b"\0" * 4)


def record(name):
    return name.ljust(30).encode() + b"555-0100  " + b"REF-0001" + b"\0\0"


KEY_CASES = os.path.join(HERE, "..", "vex", "terminal", "tests", "key_cases.txt")
# The keys target's terminal types, by the header's low three bits (fuzz/keys_fuzz.cpp).
KEY_TERMS = ["xterm", "xterm-256color", "linux", "screen", "tmux-256color", "rxvt-unicode",
             "vt100", "dumb"]
KEY_ESCAPES = {"e": 0x1B, "s": 0x20, "\\": 0x5C, "r": 0x0D, "n": 0x0A, "t": 0x09, "a": 0x07,
               "b": 0x08}


def key_read(word):
    """The bytes of a read of key_cases.txt (its opening comment describes the format)."""
    times = 1
    text, star, count = word.rpartition("*")
    if star and count.isdigit():
        times = int(count)
    else:
        text = word
    out = bytearray()
    i = 0
    while i < len(text):
        if text[i] != "\\":
            out.append(ord(text[i]))
            i += 1
        elif text[i + 1] == "x":
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
        else:
            out.append(KEY_ESCAPES[text[i + 1]])
            i += 2
    return bytes(out) * times


def key_case_seeds():
    """A seed for each case: its first terminal type the target knows (else dumb, which has no
    key strings), its reads as pieces of at most 127 bytes, the wait after each WAIT and at the
    end."""
    names = set()
    with open(KEY_CASES, encoding="ascii") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            terms, what, reads, _ = line.split(" | ", 3)
            term, _, form = next((t for t in terms.split(",") if t.split("/")[0] in KEY_TERMS),
                                 "dumb").partition("/")
            data = bytearray([KEY_TERMS.index(term) | (0 if form == "latin1" else 0x80)])
            pieces = []  # [bytes, the wait after it]
            for word in reads.split(" "):
                if word == "WAIT":
                    if pieces:
                        pieces[-1][1] = True
                    continue
                read = key_read(word)
                pieces += [[read[i:i + 127], False] for i in range(0, len(read), 127)]
            pieces[-1][1] = True
            for piece, wait in pieces:
                data += bytes([len(piece) | (0x80 if wait else 0)]) + piece
            name = "".join(c if c.isalnum() else "_" for c in what.lower()).strip("_")[:48]
            name = "_".join(filter(None, name.split("_")))
            unique, n = name, 2
            while unique in names:
                unique, n = f"{name}_{n}", n + 1
            names.add(unique)
            write("keys", unique, bytes(data))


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

    create = call(14, 32, key_number=-1, data=customer_spec(), name=0)
    opened = call(0, 0, name=0)
    write("recmgr", "customer", create + opened + call(2, 48, 30, data=record("ACME")) +
          call(2, 48, 30, data=record("BAKER")) + call(1))
    write("recmgr", "walk", create + opened + call(2, 48, 30, data=record("X")) +
          call(2, 48, 30, data=record("A")) + call(12, 48, 30) + call(6, 48, 30) +
          call(6, 48, 30) + call(13, 48, 30) + call(7, 48, 30) + call(15, 100, 64) +
          call(26, 5) + call(1))
    write("recmgr", "change", create + opened + call(2, 48, 30, data=record("OLD")) +
          call(5, 48, 30, key=b"OLD".ljust(30)) + call(3, 48, 30, data=record("NEW")) +
          call(4, 48, 30) + call(1))
    write("recmgr", "duplicates", call(14, 32, key_number=0, data=customer_spec(True), name=1) +
          call(0, 0, name=1) + call(2, 48, 30, data=record("SAME")) +
          call(2, 48, 30, data=record("SAME")) + call(2, 47, 30, data=record("SHORT")) + call(1))
    write("recmgr", "foreign", call(0, 0, name=2) + call(0, 0, name=3) + call(14, 32, 64, -1,
          data=customer_spec(), name=2) + call(1) + call(99))
    write("recmgr", "wild", create + call(0, 0, name=0, position_slot=(0xFFFF, 0xFFF0)) +
          call(26, 5, data_slot=(0xFFFF, 0x00FE)) + call(2, 600, data_slot=(0x3000, 0xFF00)) +
          call(12, 48, 30, key_slot=(0xFFFF, 0x0000), status_slot=(0x2000, 0x0010)))


    def pieces(*parts, flush_last=True):
        out = b""
        for i, p in enumerate(parts):
            out += bytes([len(p) | (0x80 if flush_last and i == len(parts) - 1 else 0)]) + p
        return out
    # The key decoder's byte-to-key cases, one seed each (key_cases.txt).
    key_case_seeds()
    # The target's whole strings from the terminal, which the cases cannot give (they are made
    # by the target, up to 64 KiB; header bit 6): after each piece a byte splitting the string
    # that follows into reads of that many bytes (0: no string), then its kind (introducer in
    # bits 0-3, terminator in bits 4-5), repeats (bit 7: times 256), the body's length and body.
    def string(step, kind, repeats, body):
        return bytes([step, kind, repeats, len(body)]) + body
    write("keys", "strings_answers", bytes([0xC0]) + pieces(b"a") +
          string(200, 0x00, 0, b"11;rgb:0000/0000/0000") + pieces(b"\x1b[A") +
          string(1, 0x01, 0, b"1$r0m") + pieces(b"b") + string(3, 0x22, 0, b"Gi=1;OK") +
          pieces(b"c") + string(2, 0x13, 0, b"x") + pieces(b"d") + string(7, 0x04, 0, b"sos"))
    write("keys", "strings_c1", bytes([0x40]) + pieces(b"a") + string(5, 0x15, 0, b"0;t\xe4") +
          pieces(b"b") + string(1, 0x16, 0, b"1$r0m") + pieces(b"c") +
          string(9, 0x27, 0, b"_") + pieces(b"d") + string(4, 0x08, 0, b"pm") + pieces(b"e"))
    write("keys", "strings_long", bytes([0xC1]) + pieces(b"\x1b]2;") +
          string(255, 0x20, 0x81, "title \u00fc\u015c ".encode()) + pieces(b"x") +
          string(127, 0x01, 0xFF, b"0123456789abcdef") + pieces(b"y"))

    def cell(r, c, ch, attr):
        return bytes([0, r - 1, c - 1, ch, attr])

    def run(r, c, n, ch, attr):
        return bytes([1, r - 1, c - 1, n, ch, attr])

    def cursor(r, c, visible=True, block=False, focus=None):
        data = bytes([2, r - 1, c - 1, (1 if visible else 0) | (2 if block else 0) |
                      (4 if focus else 0)])
        if focus:
            row, column, width = focus
            data += bytes([row - 1, column - 1, width - 1])
        return data

    menu = run(1, 1, 255, 32, 0x02) + run(9, 28, 25, 0xCD, 0x02) + cell(9, 28, 0xC9, 0x02)
    menu += run(10, 29, 23, ord("D"), 0x0E) + cell(10, 30, ord("a"), 0x0A) + cursor(16, 1)
    for kind in range(4):
        write("renderer", f"menu_{kind}", bytes([kind]) + menu + bytes([3]) +
              run(10, 29, 23, ord("D"), 0x02) + run(11, 29, 23, ord("T"), 0x0E))
    write("renderer", "all_codes", bytes([0]) + bytes([7]) + struct.pack("<I", 7) + bytes([255]) +
          bytes([7]) + struct.pack("<I", 9) + bytes([255]) + cursor(25, 80, block=True))
    write("renderer", "resize", bytes([1]) + menu + bytes([4, 19, 79]) + cell(5, 5, ord("x"), 0x1F) +
          bytes([4, 24, 79]) + bytes([4, 39, 119]) + cursor(1, 1, visible=False))
    # Narrow terminals: the long message, the short one, the tiny one and the tiny one cut.
    write("renderer", "narrow", bytes([0]) + menu + bytes([4, 24, 78, 4, 24, 59, 4, 24, 29]) +
          bytes([4, 24, 9, 4, 24, 79]))
    def scroll(top, bottom, by, fill, left=1, right=80):
        return bytes([11, top - 1, bottom - top, by + bottom - top + 1, fill, left - 1, right - left])

    for which in range(8):
        text = b"".join(scroll(1, 25, 1, 0x07) + run(25, 1, 12 + n, ord("A") + n, 0x07)
                        for n in range(4))
        box = scroll(18, 22, 1, 0x1F, 11, 69) + run(22, 12, 40, ord("x"), 0x1F)
        box += scroll(18, 22, -2, 0x1F, 11, 69) + run(18, 12, 40, ord("y"), 0x1E)
        write("renderer", f"scrolls_{which}", bytes([which << 2 | which % 4]) + menu + text + box)
    # Without colours: the menu's bar as the focus, the hidden cursor on it, a move of the bar,
    # scrolls, then a whole frame mostly on blue (reverse video, which no erase leaves).
    for which in (0, 1, 4, 7):
        bar = cursor(16, 1, visible=False, focus=(10, 29, 23)) + bytes([3])
        bar += cursor(16, 1, visible=False, focus=(11, 29, 23))
        blue = b"".join(run(k * 255 // 80 + 1, k * 255 % 80 + 1, 255, 32, 0x17) for k in range(8))
        blue += bytes([7]) + struct.pack("<I", 5) + bytes([200])
        blue += bytes([5, 0]) + cursor(5, 21, block=True)
        write("renderer", f"no_colours_{which}", bytes([32 | which << 2 | which % 4]) + menu +
              bar + text + box + blue)
    write("renderer", "lost_and_restored", bytes([2]) + menu + bytes([5, 3]) + b"abc" +
          bytes([6]) + cell(25, 80, 0xDB, 0x8C) + bytes([6, 3]))


def save_file(records):
    """A vexrec save file of the customer description holding `records` (48 bytes each)."""
    import zlib
    spec = struct.pack("<HHH4sHHH", 48, 1536, 1, b"\0" * 4, 0, 0, 0)
    spec += struct.pack("<HHH4sBB4s", 1, 30, 2, b"\0" * 4, 0, 0, b"\0" * 4)
    body = b"VEXRECSV" + struct.pack("<HH", 1, len(spec)) + spec
    for r in records:
        body += struct.pack("<I", len(r)) + r
    body += struct.pack("<IQ", 0xFFFFFFFF, len(records))
    return body + struct.pack("<I", zlib.crc32(body))


def vexrec_seeds():
    # The first byte chooses the reader: 0 save file, 1 CSV, 2 layout file, 3 description.
    customers = [("J\u00f6rg B\u00e4cker".encode("cp437").ljust(30) + b"555-0102  " + b"     333"),
                 (b"Ann".ljust(30) + b"555-0100  " + b"       1")]
    write("vexrec", "save_two", b"\0" + save_file(customers))
    write("vexrec", "save_empty", b"\0" + save_file([]))
    write("vexrec", "csv_customers", b"\1" + "name,phone,reference\r\nJ\u00f6rg \u2554\u2550\u2557,"
          "555,7\r\n\"Smith, Ann\",\"5 \"\"x\"\"\",12\r\n".encode())
    write("vexrec", "layout_stock", b"\2# stock\npart 1 8 text\ncount 9 6 number\nflags 15 2 hex\n")
    write("vexrec", "description", b"\3" + b'{"record_length":48,"page_size":1536,"keys":[{"segments":'
          b'[{"position":1,"length":30,"flags":2},{"position":31,"length":4,"flags":3}]}]}')


if __name__ == "__main__":
    main()
    vexrec_seeds()
