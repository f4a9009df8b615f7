// Byte sequences that xterm, the Linux console and tmux send, through libtermkey and our
// mapping, to the key texts a PC keyboard gives.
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

// Sequences with an intermediate byte crashed libtermkey; with a private marker it gave keys
// with unset fields or stray characters (found by fuzzing).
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
        // libtermkey read past its buffer on a mouse report that is not valid UTF-8.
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

    // Alt-P starts what libtermkey takes for a string to its terminator; typed on past its
    // buffer (found by fuzzing), the keys still all arrive, in order.
    KeyDecoder d("xterm", true);
    keys = d.Push("\x1bP" + std::string(300, 'a'));
    for (const std::string& k : d.Flush())
        keys.push_back(k);
    ASSERT_EQ(keys.size(), 301u);
    EXPECT_EQ(keys.front(), Extended(25));
    EXPECT_EQ(std::count(keys.begin(), keys.end(), Char('a')), 300);

    // Esc after Esc is a key of its own; a long run of them made libtermkey read past its
    // buffer (found by fuzzing).
    EXPECT_EQ(Decode("xterm", "\x1b\x1b\x1b[A"),
              (Keys{Char(pc::key::kEsc), Char(pc::key::kEsc), Extended(pc::key::kUp)}));
    keys = Decode("dumb", std::string(300, '\x1b'));
    EXPECT_EQ(std::count(keys.begin(), keys.end(), Char(pc::key::kEsc)), 300);
}

TEST(KeyDecoder, BytesAsLatin1OutsideUtf8) {
    EXPECT_EQ(Decode("xterm", "\xe4\xfc", /*utf8=*/false), (Keys{Char(0x84), Char(0x81)}));
}

TEST(KeyDecoder, PcKeyTextOfOtherKeyTypes) {
    TermKeyKey mouse{};
    mouse.type = TERMKEY_TYPE_MOUSE;
    EXPECT_FALSE(PcKeyText(mouse));
    TermKeyKey sym{};
    sym.type = TERMKEY_TYPE_KEYSYM;
    sym.code.sym = TERMKEY_SYM_HELP;
    EXPECT_FALSE(PcKeyText(sym));
    sym.code.sym = TERMKEY_SYM_DELETE;
    sym.modifiers = TERMKEY_KEYMOD_CTRL;
    EXPECT_EQ(PcKeyText(sym), Extended(147));
}

}  // namespace
}  // namespace vex::terminal
