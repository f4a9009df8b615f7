// Byte sequences that xterm, the Linux console, tmux, screen and rxvt send, through the decoder,
// to the key texts a PC keyboard gives.
#include "vex/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vex/pc/keyboard.h"

namespace vex::terminal {
namespace {

using pc::key::Char;
using pc::key::Extended;
using Keys = std::vector<std::string>;

// What the program receives for `bytes` once the Esc wait has passed.
Keys Decode(const char* term, std::string_view bytes, bool utf8 = true) {
    KeyDecoder decoder(term, utf8);
    Keys keys = decoder.Push(bytes);
    if (decoder.waiting()) {
        Keys rest = decoder.Flush();
        keys.insert(keys.end(), rest.begin(), rest.end());
    }
    return keys;
}

struct Case {
    const char* term;
    const char* what;
    std::string bytes;
    Keys keys;
};

std::string Show(const Keys& keys) {
    std::string s;
    for (const std::string& k : keys) {
        s += '[';
        for (unsigned char c : k)
            s += std::to_string(c) + ' ';
        s += ']';
    }
    return s;
}

void ExpectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases)
        EXPECT_EQ(Show(Decode(c.term, c.bytes)), Show(c.keys)) << c.term << ": " << c.what;
}

TEST(KeyDecoder, XtermKeys) {
    using namespace pc::key;
    ExpectCases({
        {"xterm", "Up (normal mode)", "\x1b[A", {Extended(kUp)}},
        {"xterm", "Up (application mode)", "\x1bOA", {Extended(kUp)}},
        {"xterm",
         "Down, Right, Left",
         "\x1b[B\x1b[C\x1b[D",
         {Extended(kDown), Extended(kRight), Extended(kLeft)}},
        {"xterm", "Home, End", "\x1b[H\x1b[F", {Extended(kHome), Extended(kEnd)}},
        {"xterm", "Home, End (application)", "\x1bOH\x1bOF", {Extended(kHome), Extended(kEnd)}},
        {"xterm", "PgUp, PgDn", "\x1b[5~\x1b[6~", {Extended(kPgUp), Extended(kPgDn)}},
        {"xterm", "Ins, Del", "\x1b[2~\x1b[3~", {Extended(kIns), Extended(kDel)}},
        {"xterm",
         "F1-F4",
         "\x1bOP\x1bOQ\x1bOR\x1bOS",
         {Extended(59), Extended(60), Extended(61), Extended(62)}},
        {"xterm",
         "F5-F10",
         "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
         {Extended(63), Extended(64), Extended(65), Extended(66), Extended(67), Extended(kF10)}},
        {"xterm", "F11, F12", "\x1b[23~\x1b[24~", {Extended(133), Extended(134)}},
        {"xterm", "Shift-F1, Ctrl-F1", "\x1b[1;2P\x1b[1;5P", {Extended(84), Extended(94)}},
        {"xterm", "Shift-Tab", "\x1b[Z", {Extended(kShiftTab)}},
        {"xterm", "Ctrl-Left, Ctrl-Right", "\x1b[1;5D\x1b[1;5C", {Extended(115), Extended(116)}},
        {"xterm", "Shift-Up is Up", "\x1b[1;2A", {Extended(kUp)}},
        {"xterm", "keypad 1 (application mode)", "\x1bOq", {Char('1')}},
        {"xterm", "keypad Enter", "\x1bOM", {Char(kEnter)}},
    });
}

TEST(KeyDecoder, LinuxConsoleKeys) {
    using namespace pc::key;
    ExpectCases({
        {"linux",
         "F1-F5",
         "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
         {Extended(59), Extended(60), Extended(61), Extended(62), Extended(63)}},
        {"linux", "F6, F10", "\x1b[17~\x1b[21~", {Extended(64), Extended(kF10)}},
        {"linux", "Home, End", "\x1b[1~\x1b[4~", {Extended(kHome), Extended(kEnd)}},
        {"linux",
         "Ins, Del, PgUp, PgDn",
         "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
         {Extended(kIns), Extended(kDel), Extended(kPgUp), Extended(kPgDn)}},
        {"linux", "arrows", "\x1b[A\x1b[B", {Extended(kUp), Extended(kDown)}},
        {"linux", "keypad 5 (no PC meaning)", "\x1b[G", {}},
        {"linux", "Backspace (127)", "\x7f", {Char(kBackspace)}},
    });
}

TEST(KeyDecoder, TmuxAndRxvtKeys) {
    using namespace pc::key;
    ExpectCases({
        {"tmux-256color", "Home, End", "\x1b[1~\x1b[4~", {Extended(kHome), Extended(kEnd)}},
        {"screen", "Home, End", "\x1b[1~\x1b[4~", {Extended(kHome), Extended(kEnd)}},
        {"tmux-256color", "Up (application mode)", "\x1bOA", {Extended(kUp)}},
        {"tmux-256color", "F1, F5", "\x1bOP\x1b[15~", {Extended(59), Extended(63)}},
        {"tmux-256color", "Shift-Tab", "\x1b[Z", {Extended(kShiftTab)}},
        {"rxvt", "Home, End", "\x1b[7~\x1b[8~", {Extended(kHome), Extended(kEnd)}},
    });
}

TEST(KeyDecoder, CharactersAndControlKeys) {
    using namespace pc::key;
    ExpectCases({
        {"xterm", "letters and digits", "aZ9 ", {Char('a'), Char('Z'), Char('9'), Char(' ')}},
        {"xterm", "Enter is 13", "\r", {Char(kEnter)}},
        {"xterm", "Tab is 9", "\t", {Char(kTab)}},
        {"xterm", "Backspace as 8", "\x08", {Char(kBackspace)}},
        {"xterm", "Backspace as 127", "\x7f", {Char(kBackspace)}},
        {"xterm", "a lone Esc", "\x1b", {Char(kEsc)}},
        {"xterm", "Ctrl-A, Ctrl-Z, Ctrl-backslash", "\x01\x1a\x1c", {Char(1), Char(26), Char(28)}},
        {"xterm", "Ctrl-J (line feed)", "\n", {Char(10)}},
        {"xterm", "Ctrl-Space has no character", std::string("\0", 1), {}},
        {"xterm", "a umlaut is 84h", "\xc3\xa4", {Char(0x84)}},
        {"xterm",
         "N tilde, e acute, sharp s",
         "\xc3\x91\xc3\xa9\xc3\x9f",
         {Char(0xA5), Char(0x82), Char(0xE1)}},
        {"xterm",
         "pound sign, one half, micro",
         "\xc2\xa3\xc2\xbd\xc2\xb5",
         {Char(0x9C), Char(0xAB), Char(0xE6)}},
        {"xterm", "euro sign: not in the code page", "\xe2\x82\xac", {}},
        {"xterm",
         "Alt-X, Alt-1",
         "\x1bx\x1b"
         "1",
         {Extended(45), Extended(120)}},
    });
}

TEST(KeyDecoder, UnknownInputIsDroppedAndWhatFollowsStillArrives) {
    using namespace pc::key;
    ExpectCases({
        {"xterm", "an unknown CSI key", "\x1b[99~x", {Char('x')}},
        {"xterm", "a focus report", "\x1b[Iy", {Char('y')}},
        {"xterm", "a mouse click", "\x1b[M !!z", {Char('z')}},
        {"xterm", "F20 is xterm's Shift-F8", "\x1b[34~", {Extended(91)}},
        {"xterm", "F40 has no PC key", "\x1b[1;6R", {}},
    });
}

// Reports with a marker or an intermediate byte, sequences cut short, over-long parameters and
// mouse reports: the fuzz findings against the earlier decoder (docs/fuzzing.md), kept with
// their expected keys.
TEST(KeyDecoder, ReportsWithMarkersOrIntermediateBytesAreDroppedWhole) {
    using namespace pc::key;
    ExpectCases({
        {"linux", "an intermediate byte", "\x1b[.Ax", {Char('x')}},
        {"xterm", "a mode report", "\x1b[?1;2$yx", {Char('x')}},
        {"xterm", "a cursor style request", "\x1b[2 qx", {Char('x')}},
        {"xterm", "an SGR mouse report", "\x1b[<0;10;5Mx", {Char('x')}},
        {"xterm", "a marker before a cursor key", "\x1b[<A\x1b[=A\x1b[>Ax", {Char('x')}},
        {"xterm", "a device attributes answer", "\x1b[?64;1;2c\x1b[B", {Extended(kDown)}},
        {"xterm", "cut short by the next sequence", "\x1b[?1\x1b[A", {Extended(kUp)}},
        {"xterm", "a plain sequence still passes", "\x1b[1;5A", {Extended(141)}},
        {"vt100",
         "cut short by a byte beyond ASCII",
         std::string("\x1b[1\xca\x00 ;2P", 10),
         {Char(' '), Char(';'), Char('2'), Char('P')}},
        {"xterm",
         "the one-byte CSI",
         "\x9b.A\x9b"
         "Bx",
         {Extended(kDown), Char('x')}},
        {"xterm", "9Bh inside a UTF-8 character", "\xc4\x9b.A", {Char('.'), Char('A')}},
        {"xterm",
         "9Bh after a broken UTF-8 character",
         "\xf5\x9b\xff\x9b(\x9b"
         "Ax",
         {Extended(kUp), Char('x')}},
        {"xterm", "a box-drawing character ending in 9Bh", "\xe2\x95\x9b", {Char(0xBE)}},
        {"xterm", "no first parameter before u", "\x1b[;uC\x1b[u\x1b[;5ux", {Char('C'), Char('x')}},
        {"xterm",
         "what is around a dropped sequence stays apart",
         "\x1b\x1b[$\"~[$\x18Z",
         {Char(pc::key::kEsc), Char('['), Char('$'), Char(0x18), Char('Z')}},
        {"xterm",
         "a parameter of more than five digits",
         "\x1b[777777777777777777777777777;u\x1b[123456~x\x1b[12345~",
         {Char('x')}},
        {"xterm", "no first parameter before ~", "\x1b[~\x1b[;5~\x1b[::~x", {Char('x')}},
        // An X10 mouse report's three bytes go with it, UTF-8 or not.
        {"xterm", "a mouse report that is not UTF-8", "\x1b[M \xfd\x9b(A", {Char('('), Char('A')}},
        {"xterm",
         "a mouse report after an Esc",
         "\x1b\x1b[M\xff\xff\xff[A",
         {Char(pc::key::kEsc), Char('['), Char('A')}},
        {"xterm", "xterm's character form", "\x1b[27;5;65~\x1b[27;1;98~", {Char(1), Char('b')}},
        {"dumb",
         "the character form without its character",
         "\x1b[7;;;~\x1b[27~\x1b[027;5~\x1b[27;5;~\x1b[27;;9~\x1b[27:5:9~x",
         {Extended(pc::key::kHome), Char('x')}},
        {"xterm", "a colon in the parameters", "\x1b[2:7;;;~\x1b[1:5Ax", {Char('x')}},
        {"xterm", "a final byte that no key has", "\x1b[5T\x1b[2J\x1b[1;2mx", {Char('x')}},
    });
    KeyDecoder d("xterm", true);
    EXPECT_TRUE(d.Push("\x1b[1").empty());
    EXPECT_TRUE(d.waiting());
    EXPECT_TRUE(d.Push(" ").empty());  // now a sequence to drop, split across reads
    EXPECT_EQ(d.Push("qx"), Keys{Char('x')});
    EXPECT_FALSE(d.waiting());
    // A mouse report split across reads, and one cut short by the wait.
    EXPECT_TRUE(d.Push("\x1b[M ").empty());
    EXPECT_TRUE(d.waiting());
    EXPECT_EQ(d.Push("!!y"), Keys{Char('y')});
    EXPECT_TRUE(d.Push("\x9bM!").empty());
    EXPECT_TRUE(d.Flush().empty());
    EXPECT_FALSE(d.waiting());
    EXPECT_EQ(d.Push("!z"), (Keys{Char('!'), Char('z')}));
    // A UTF-8 character cut short by the wait is over: a one-byte CSI after it starts afresh.
    d.Push("\xf5");
    d.Flush();
    EXPECT_EQ(d.Push("\x9b(A\x9b"
                     "Bx"),
              (Keys{Extended(pc::key::kDown), Char('x')}));
}

TEST(KeyDecoder, SequencesSplitAcrossReadsAndTheEscWait) {
    KeyDecoder d("xterm", true);
    EXPECT_TRUE(d.Push("\x1b").empty());
    EXPECT_TRUE(d.waiting());
    EXPECT_TRUE(d.Push("[").empty());
    EXPECT_EQ(d.Push("A"), Keys{Extended(pc::key::kUp)});
    EXPECT_FALSE(d.waiting());

    EXPECT_TRUE(d.Push("\x1b").empty());
    EXPECT_EQ(d.Flush(), Keys{Char(pc::key::kEsc)});
    EXPECT_FALSE(d.waiting());

    EXPECT_TRUE(d.Push("\xc3").empty());  // half a UTF-8 character
    EXPECT_EQ(d.Push("\xbc"), Keys{Char(0x81)});
}

TEST(KeyDecoder, LongInputIsTakenWhole) {
    std::string bytes;
    for (int i = 0; i < 300; ++i)
        bytes += "\x1b[B";
    Keys keys = Decode("xterm", bytes);
    ASSERT_EQ(keys.size(), 300u);
    EXPECT_EQ(keys.back(), Extended(pc::key::kDown));

    // Alt-P (Esc P, which starts a device control string) and a long run of keys after it (a
    // fuzz finding): Alt-P arrives once the wait has passed, and then the keys, in order.
    KeyDecoder d("xterm", true);
    keys = d.Push("\x1bP");
    EXPECT_TRUE(keys.empty());
    keys = d.Flush();
    for (const std::string& k : d.Push(std::string(300, 'a')))
        keys.push_back(k);
    ASSERT_EQ(keys.size(), 301u);
    EXPECT_EQ(keys.front(), Extended(25));
    EXPECT_EQ(std::count(keys.begin(), keys.end(), Char('a')), 300);

    // Esc after Esc is a key of its own, however long the run (a fuzz finding).
    EXPECT_EQ(Decode("xterm", "\x1b\x1b\x1b[A"),
              (Keys{Char(pc::key::kEsc), Char(pc::key::kEsc), Extended(pc::key::kUp)}));
    keys = Decode("dumb", std::string(300, '\x1b'));
    EXPECT_EQ(std::count(keys.begin(), keys.end(), Char(pc::key::kEsc)), 300);
}

// The strings a terminal sends (reports, answers to queries, also late ones) are dropped to
// their terminator, whatever their length and however they are split between reads, and the
// key after them arrives at once.
TEST(KeyDecoder, StringsFromTheTerminalAreDroppedWhole) {
    struct Kind {
        const char* name;
        std::string esc, c1;  // the introducer, as Esc and a letter and as its C1 byte
    };
    const Kind kinds[] = {{"OSC", "\x1b]", "\x9d"},
                          {"DCS", "\x1bP", "\x90"},
                          {"APC", "\x1b_", "\x9f"},
                          {"PM", "\x1b^", "\x9e"},
                          {"SOS", "\x1bX", "\x98"}};
    const std::string terminators[] = {"\x1b\\", "\x9c", "\a"};
    // A body with what a report holds: digits, signs, letters, a UTF-8 character whose second
    // byte is 9Ch (U+015C), a lone Esc-free control code.
    const std::string body = "11;rgb:0000/ffff/0000 \xc5\x9c$r0m\x01P[A";
    std::string long_body;
    while (long_body.size() < 64 * 1024)
        long_body += body;
    for (const Kind& kind : kinds) {
        for (const std::string& introducer : {kind.esc, kind.c1}) {
            for (const std::string& end : terminators) {
                const std::string what = std::string(kind.name) +
                                         (introducer == kind.c1 ? " (C1)" : "") + " ended by " +
                                         (end == "\a"       ? "BEL"
                                          : end.size() == 2 ? "Esc \\"
                                                            : "9Ch");
                for (bool utf8 : {true, false}) {
                    // Outside UTF-8 the 9Ch of a character is ST already: a plain body there.
                    const std::string b = utf8 ? body : "11;rgb:0000/ffff/0000";
                    const std::string bytes = introducer + b + end + "x";
                    for (size_t split = 0; split <= bytes.size(); ++split) {
                        KeyDecoder d("xterm", utf8);
                        Keys keys = d.Push(bytes.substr(0, split));
                        for (const std::string& k : d.Push(bytes.substr(split)))
                            keys.push_back(k);
                        EXPECT_EQ(keys, Keys{Char('x')}) << what << ", split at " << split;
                        EXPECT_FALSE(d.waiting()) << what;
                    }
                    KeyDecoder d("xterm", utf8);
                    Keys keys;
                    for (char c : bytes)
                        for (const std::string& k : d.Push(std::string(1, c)))
                            keys.push_back(k);
                    EXPECT_EQ(keys, Keys{Char('x')}) << what << ", a byte per read";
                }
                // 64 KiB of it, whole, a byte per read, and in reads of 4093 bytes.
                const std::string bytes = introducer + long_body + end + "\x1b[Ay";
                const Keys after = {Extended(pc::key::kUp), Char('y')};
                EXPECT_EQ(Decode("xterm", bytes), after) << what << ", 64 KiB";
                for (size_t step : {size_t(1), size_t(4093)}) {
                    KeyDecoder d("xterm", true);
                    Keys keys;
                    for (size_t at = 0; at < bytes.size(); at += step) {
                        for (const std::string& k : d.Push(bytes.substr(at, step)))
                            keys.push_back(k);
                        if (at + step <= bytes.size() - 4) {  // inside the string
                            ASSERT_TRUE(keys.empty()) << what << " at " << at;
                        }
                    }
                    EXPECT_EQ(keys, after) << what << ", 64 KiB in reads of " << step;
                }
            }
        }
    }
}

TEST(KeyDecoder, StringsCutShortAndWhatTheUserTyped) {
    using namespace pc::key;
    ExpectCases({
        // The answers of the issue's kind: a colour, a setting, both followed by typing.
        {"xterm", "a colour answer", "\x1b]11;rgb:0000/0000/0000\x1b\\12", {Char('1'), Char('2')}},
        {"xterm", "a setting's answer", "\x1bP1$r0m\x1b\\12", {Char('1'), Char('2')}},
        {"xterm",
         "an answer among keys",
         "a\x1b]10;rgb:ffff/ffff/ffff\ab\x1bP>|xterm(388)\x1b\\c",
         {Char('a'), Char('b'), Char('c')}},
        {"xterm", "BEL ends a DCS too", "\x1bP1$r0m\ax", {Char('x')}},
        {"xterm", "U+009C ends a string", "\x1b]2;t\xc2\x9cx", {Char('x')}},
        {"xterm", "an empty string", "\x1b]\x1b\\\x1b_\ax", {Char('x')}},
        // An Esc that does not begin ST cuts the string short and starts the next key.
        {"xterm", "cut short by a key", "\x1b]11;rgb:00\x1b[Ax", {Extended(kUp), Char('x')}},
        {"xterm", "cut short by Esc Esc", "\x1bPab\x1b\x1b[B", {Char(kEsc), Extended(kDown)}},
        {"xterm", "Esc before a string", "\x1b\x1b]0;t\ax", {Char(kEsc), Char('x')}},
        {"xterm",
         "Esc before a C1 string",
         "\x1b\x9d"
         "0;t\ax",
         {Char(kEsc), Char('x')}},
        // Typed alone, the introducers are keys once the wait has passed.
        {"xterm", "Alt-P typed", "\x1bP", {Extended(25)}},
        {"xterm", "Alt-X typed", "\x1bX", {Extended(45)}},
        {"xterm", "Alt-] typed (no PC key)", "\x1b]", {}},
        {"xterm", "a C1 introducer alone", "\x9d", {}},
        // A string that stops coming is over once the wait has passed, dropped.
        {"xterm", "never ended", "\x1b]11;rgb:0000/00", {}},
        {"xterm", "never ended but for an Esc", "\x1bPab\x1b", {}},
    });
    {
        SCOPED_TRACE("outside UTF-8 the C1 introducers and ST are the same");
        EXPECT_EQ(Decode("xterm",
                         "\x9d"
                         "0;t\x9cx\x1b]0;t\xe4\x9cy",
                         false),
                  (Keys{Char('x'), Char('y')}));
    }
    // The wait ends an unfinished string; the keys typed after it arrive.
    KeyDecoder d("xterm", true);
    EXPECT_TRUE(d.Push("\x1b]11;rgb:0").empty());
    EXPECT_TRUE(d.waiting());
    EXPECT_TRUE(d.Push("000/").empty());
    EXPECT_TRUE(d.Flush().empty());
    EXPECT_FALSE(d.waiting());
    EXPECT_EQ(d.Push("12"), (Keys{Char('1'), Char('2')}));
    // The Esc of ST at the end of a read: held, and the backslash in the next read ends it.
    EXPECT_TRUE(d.Push("\x1bP1$r0m\x1b").empty());
    EXPECT_TRUE(d.waiting());
    EXPECT_EQ(d.Push("\\z"), Keys{Char('z')});
    EXPECT_FALSE(d.waiting());
    // Alt-] typed, then a key after the wait: the key.
    EXPECT_TRUE(d.Push("\x1b]").empty());
    EXPECT_TRUE(d.Flush().empty());
    EXPECT_EQ(d.Push("q"), Keys{Char('q')});
}

TEST(KeyDecoder, BytesAsLatin1OutsideUtf8) {
    EXPECT_EQ(Decode("xterm", "\xe4\xfc", /*utf8=*/false), (Keys{Char(0x84), Char(0x81)}));
}

// The modified forms of each terminal type, as its terminfo entry and its own conventions give
// them. PC scan codes: Shift-F1 84, Ctrl-F1 94, Alt-F1 104, F11/F12 133/134 and with Shift
// 135/136, Ctrl 137/138, Alt 139/140; Ctrl with Up 141, Down 145, Left 115, Right 116, Home
// 119, End 117, PgUp 132, PgDn 118, Ins 146, Del 147; Alt with them 152 160 155 157 151 159 153
// 161 162 163.
TEST(KeyDecoder, XtermModifiedKeys) {
    using namespace pc::key;
    for (const char* term : {"xterm", "xterm-256color"}) {
        ExpectCases({
            {term,
             "Shift-F1 to F4",
             "\x1b[1;2P\x1b[1;2Q\x1b[1;2R\x1b[1;2S",
             {Extended(84), Extended(85), Extended(86), Extended(87)}},
            {term,
             "Ctrl-F5, Alt-F10, Shift-F12, Ctrl-F11, Alt-F12",
             "\x1b[15;5~\x1b[21;3~\x1b[24;2~\x1b[23;5~\x1b[24;3~",
             {Extended(98), Extended(113), Extended(136), Extended(137), Extended(140)}},
            {term,
             "Ctrl-Up, Alt-Down, Ctrl-Home, Alt-End",
             "\x1b[1;5A\x1b[1;3B\x1b[1;5H\x1b[1;3F",
             {Extended(141), Extended(160), Extended(119), Extended(159)}},
            {term,
             "Ctrl-PgUp, Ctrl-PgDn, Shift-Del, Alt-Ins, Ctrl-Del",
             "\x1b[5;5~\x1b[6;5~\x1b[3;2~\x1b[2;3~\x1b[3;5~",
             {Extended(132), Extended(118), Extended(kDel), Extended(162), Extended(147)}},
            {term, "Meta is Alt", "\x1b[1;9A", {Extended(152)}},
            {term, "Ctrl-Shift-Left is Ctrl-Left", "\x1b[1;6D", {Extended(115)}},
            {term,
             "Ctrl-Alt-Left and Ctrl-Shift-F1: no PC key",
             "\x1b[1;7D\x1b[1;6Px",
             {Char('x')}},
            {term, "SS3 with a modifier", "\x1bO5P\x1bO1;2Q", {Extended(94), Extended(85)}},
            {term,
             "the keypad in application mode",
             "\x1bOp\x1bOq\x1bOu\x1bOy\x1bOn\x1bOk\x1bOm\x1bOj\x1bOo\x1bOX\x1bOM",
             {Char('0'), Char('1'), Char('5'), Char('9'), Char('.'), Char('+'), Char('-'),
              Char('*'), Char('/'), Char('='), Char(kEnter)}},
            {term, "the keypad's middle key with Num Lock off", "\x1bOE\x1b[Ex", {Char('x')}},
            {term,
             "modifyOtherKeys: Alt-a, Ctrl-Enter, Shift-Tab",
             "\x1b[27;3;97~\x1b[27;5;13~\x1b[27;2;9~",
             {Extended(30), Char(10), Extended(kShiftTab)}},
            {term,
             "CSI u: Ctrl-a, Enter, Ctrl-Backspace",
             "\x1b[97;5u\x1b[13u\x1b[127;5u",
             {Char(1), Char(kEnter), Char(127)}},
            {term, "a mode report without a marker", "\x1b[1;2$yx", {Char('x')}},
        });
    }
}

TEST(KeyDecoder, TmuxAndScreenModifiedKeys) {
    using namespace pc::key;
    ExpectCases({
        {"tmux-256color",
         "Shift-Left, Ctrl-Right",
         "\x1b[1;2D\x1b[1;5C",
         {Extended(kLeft), Extended(116)}},
        {"tmux-256color",
         "Ctrl-F3, Shift-F5, Alt-F1",
         "\x1b[1;5R\x1b[15;2~\x1b[1;3P",
         {Extended(96), Extended(88), Extended(104)}},
        {"tmux-256color",
         "the keypad: Enter, 7, 0, .",
         "\x1bOM\x1bOw\x1bOp\x1bOn",
         {Char(kEnter), Char('7'), Char('0'), Char('.')}},
        {"tmux-256color", "Alt-x, Ctrl-PgDn", "\x1bx\x1b[6;5~", {Extended(45), Extended(118)}},
        {"screen", "F1, F12", "\x1bOP\x1b[24~", {Extended(59), Extended(134)}},
        {"screen",
         "Ctrl-Left, Alt-Up, Shift-Tab",
         "\x1b[1;5D\x1b[1;3A\x1b[Z",
         {Extended(115), Extended(152), Extended(kShiftTab)}},
        {"screen", "the keypad: Enter, 3", "\x1bOM\x1bOs", {Char(kEnter), Char('3')}},
    });
}

TEST(KeyDecoder, LinuxConsoleModifiedKeys) {
    using namespace pc::key;
    ExpectCases({
        {"linux",
         "Shift-F1, Shift-F2, Shift-F8",
         "\x1b[25~\x1b[26~\x1b[34~",
         {Extended(84), Extended(85), Extended(91)}},
        {"linux", "Shift-Tab is Esc Tab", "\x1b\t", {Extended(kShiftTab)}},
        {"linux",
         "Alt-a, Alt-Backspace (no PC key)",
         "\x1b"
         "a\x1b\x7fx",
         {Extended(30), Char('x')}},
        {"linux", "the keypad in application mode", "\x1bOq\x1bOM", {Char('1'), Char(kEnter)}},
        {"linux", "a sequence of no key between", "\x1b[[Z\x1b[[Bx", {Extended(60), Char('x')}},
    });
}

TEST(KeyDecoder, RxvtShiftedForms) {
    using namespace pc::key;
    for (const char* term : {"rxvt", "rxvt-unicode"}) {
        ExpectCases({
            {term, "F1, F4", "\x1b[11~\x1b[14~", {Extended(59), Extended(62)}},
            {term,
             "Shift-F3, Shift-F10 (its F13, F20)",
             "\x1b[25~\x1b[34~",
             {Extended(86), Extended(93)}},
            {term, "Shift-F11, Shift-F12", "\x1b[23$\x1b[24$", {Extended(135), Extended(136)}},
            {term, "Ctrl-F1, Ctrl-F12", "\x1b[11^\x1b[24^", {Extended(94), Extended(138)}},
            {term, "Ctrl-Shift-F3: no PC key", "\x1b[13@x", {Char('x')}},
            {term,
             "Shift-Up, Shift-Left (as Up, Left)",
             "\x1b[a\x1b[d",
             {Extended(kUp), Extended(kLeft)}},
            {term, "Ctrl-Up, Ctrl-Right", "\x1bOa\x1bOc", {Extended(141), Extended(116)}},
            {term,
             "Shift-Del, Ctrl-Del, Ctrl-Home, Ctrl-End",
             "\x1b[3$\x1b[3^\x1b[7^\x1b[8^",
             {Extended(kDel), Extended(147), Extended(119), Extended(117)}},
            {term, "Ctrl-Shift-Ins is Ctrl-Ins", "\x1b[2@", {Extended(146)}},
            {term,
             "Find and Select are Home and End",
             "\x1b[1~\x1b[4~",
             {Extended(kHome), Extended(kEnd)}},
            {term, "the keypad: Enter, 8", "\x1bOM\x1bOx", {Char(kEnter), Char('8')}},
        });
    }
}

// What terminfo gives is read through libtinfo; a terminal type it does not know has none, and
// its decoder still reads the common forms.
TEST(KeyDecoder, TerminfoKeyStrings) {
    auto find = [](const std::vector<KeyString>& strings, std::string_view cap) {
        for (const KeyString& s : strings)
            if (s.capability == cap) return s.bytes;
        return std::string();
    };
    const std::vector<KeyString> xterm = TerminfoKeyStrings("xterm");
    EXPECT_EQ(find(xterm, "kcuu1"), "\x1bOA");
    EXPECT_EQ(find(xterm, "kf13"), "\x1b[1;2P");
    EXPECT_EQ(find(TerminfoKeyStrings("linux"), "kf1"), "\x1b[[A");
    EXPECT_TRUE(TerminfoKeyStrings("no-such-terminal").empty());
    EXPECT_EQ(Decode("no-such-terminal", "\x1b[A\x1bOP\x1b[1;5C"),
              (Keys{Extended(pc::key::kUp), Extended(59), Extended(116)}));
}

// A sequence longer than any key is dropped to its final byte, also across reads and past the
// wait; what follows arrives.
TEST(KeyDecoder, OverLongSequencesAreDroppedWhole) {
    EXPECT_EQ(Decode("xterm", "\x1b[" + std::string(60, '1') + "Ax"), Keys{Char('x')});
    std::string params;
    for (int i = 0; i < 20; ++i)
        params += "1;";
    EXPECT_EQ(Decode("xterm", "\x1b[" + params + "5Ay"), Keys{Char('y')});
    KeyDecoder d("xterm", true);
    EXPECT_TRUE(d.Push("\x1b[" + std::string(40, '2')).empty());
    EXPECT_TRUE(d.waiting());
    EXPECT_TRUE(d.Push("22;5").empty());
    EXPECT_EQ(d.Push("~z"), Keys{Char('z')});
    EXPECT_FALSE(d.waiting());
    EXPECT_TRUE(d.Push("\x1b[" + std::string(40, '3')).empty());
    EXPECT_TRUE(d.Flush().empty());
    EXPECT_FALSE(d.waiting());
    EXPECT_EQ(d.Push("3q"), (Keys{Char('3'), Char('q')}));
}

// Broken UTF-8 goes, the byte that broke it starts the next key.
TEST(KeyDecoder, BrokenUtf8IsDropped) {
    using namespace pc::key;
    ExpectCases({
        {"xterm", "a lone continuation byte", "\x80x", {Char('x')}},
        {"xterm", "an over-long slash", "\xc0\xaf\xe0\x80\xafx", {Char('x')}},
        {"xterm", "a surrogate", "\xed\xa0\x80x", {Char('x')}},
        {"xterm", "beyond U+10FFFF", "\xf4\x90\x80\x80x", {Char('x')}},
        {"xterm", "cut short by a letter", "\xc3y\xe2\x95z", {Char('y'), Char('z')}},
        {"xterm", "cut short by a key", "\xc3\x1b[A", {Extended(kUp)}},
        {"xterm", "Esc and broken UTF-8", "\x1b\xc3x", {Char(kEsc), Char('x')}},
    });
}

TEST(KeyDecoder, PcKeyTextOfKeysWithoutText) {
    EXPECT_FALSE(PcKeyText(Key{Key::kBegin, 0, 0}));
    EXPECT_FALSE(PcKeyText(Key{Key::kLeft, Key::kCtrl | Key::kAlt, 0}));
    EXPECT_FALSE(PcKeyText(Key{Key::kFunction, 0, 13}));
    EXPECT_EQ(PcKeyText(Key{Key::kDel, Key::kCtrl, 0}), pc::key::Extended(147));
}

}  // namespace
}  // namespace vex::terminal
