// The key decoder: the byte-to-key cases of key_cases.txt (sequences xterm, the Linux console,
// tmux, screen and rxvt send, to the key texts a PC keyboard gives), then what a table of cases
// cannot show: what the decoder holds between reads, strings of any length split anywhere, and
// the key texts of keys the PC has no text for.
#include "vex/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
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
    // Each call builds its own decoder, so nothing held back by one case can reach the next. The
    // bytes go in as a single Push; tests of input split across reads have to keep a KeyDecoder of
    // their own.
    KeyDecoder decoder(term, utf8);
    Keys keys = decoder.Push(bytes);
    // Push keeps back bytes that may still grow into a longer sequence. For "\x1b" it returns
    // nothing and waiting() is true; Flush then gives the Esc key. Without this step a table row
    // that ends in a lone Esc would lose its last key. The flushed keys are appended because they
    // were typed last.
    if (decoder.waiting()) {
        Keys rest = decoder.Flush();
        keys.insert(keys.end(), rest.begin(), rest.end());
    }
    return keys;
}

// A case of key_cases.txt (its opening comment describes the format).
struct FileCase {
    int line = 0;
    std::vector<std::string> terms;  // each with "/latin1" or not
    std::string what;
    std::vector<std::optional<std::string>> reads;  // nothing: the Esc wait passes
    // In the order they must arrive. An empty list means that the whole input is dropped.
    Keys keys;
};

// "*N" at the end of a word: the word without it and N (1 without).
std::pair<std::string, int> Repeats(const std::string& word) {
    const size_t star = word.rfind('*');
    if (star == std::string::npos || star + 1 == word.size() ||
        !std::all_of(word.begin() + star + 1, word.end(), ::isdigit))
        return {word, 1};
    return {word.substr(0, star), std::stoi(word.substr(star + 1))};
}

// The bytes of a read as the file writes them; nothing when it is not well written.
std::optional<std::string> ReadBytes(const std::string& word) {
    auto [text, times] = Repeats(word);
    std::string bytes;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        if (++i == text.size()) return std::nullopt;
        static const std::string kNamed = "es\\rntab", kByte = "\x1b \\\r\n\t\a\b";
        if (const size_t at = kNamed.find(text[i]); at != std::string::npos) {
            bytes += kByte[at];
        } else if (text[i] == 'x' && i + 2 < text.size() && isxdigit(text[i + 1]) &&
                   isxdigit(text[i + 2])) {
            bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    std::string all;
    for (int n = 0; n < times; ++n)
        all += bytes;
    return all;
}

// The key texts a word of KEYS stands for; nothing when it is not well written.
std::optional<Keys> KeyTexts(const std::string& word) {
    using namespace pc::key;
    static const std::pair<const char*, std::string> kNames[] = {{"Enter", Char(kEnter)},
                                                                 {"Tab", Char(kTab)},
                                                                 {"Esc", Char(kEsc)},
                                                                 {"Backspace", Char(kBackspace)},
                                                                 {"Up", Extended(kUp)},
                                                                 {"Down", Extended(kDown)},
                                                                 {"Left", Extended(kLeft)},
                                                                 {"Right", Extended(kRight)},
                                                                 {"Home", Extended(kHome)},
                                                                 {"End", Extended(kEnd)},
                                                                 {"PgUp", Extended(kPgUp)},
                                                                 {"PgDn", Extended(kPgDn)},
                                                                 {"Ins", Extended(kIns)},
                                                                 {"Del", Extended(kDel)},
                                                                 {"ShiftTab", Extended(kShiftTab)},
                                                                 {"F1", Extended(59)},
                                                                 {"F2", Extended(60)},
                                                                 {"F3", Extended(61)},
                                                                 {"F4", Extended(62)},
                                                                 {"F5", Extended(63)},
                                                                 {"F6", Extended(64)},
                                                                 {"F7", Extended(65)},
                                                                 {"F8", Extended(66)},
                                                                 {"F9", Extended(67)},
                                                                 {"F10", Extended(68)}};
    auto [text, times] = Repeats(word);
    auto number = [](std::string_view digits) -> std::optional<int> {
        if (digits.empty() || digits.size() > 3 ||
            !std::all_of(digits.begin(), digits.end(), ::isdigit))
            return std::nullopt;
        const int n = std::stoi(std::string(digits));
        if (n < 1 || n > 255) return std::nullopt;
        return n;
    };
    std::optional<std::string> key;
    if (text.size() == 3 && text[0] == '\'' && text[2] == '\'') {
        key = Char(static_cast<unsigned char>(text[1]));
    } else if (auto n = number(text)) {
        key = Char(static_cast<unsigned char>(*n));
    } else if (auto scan =
                   text[0] == 'e' ? number(std::string_view(text).substr(1)) : std::nullopt) {
        key = Extended(static_cast<unsigned char>(*scan));
    } else {
        for (const auto& [name, named] : kNames)
            if (text == name) key = named;
    }
    if (!key) return std::nullopt;
    return Keys(static_cast<size_t>(times), *key);
}

std::vector<std::string> Split(const std::string& text, const std::string& by) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t at; (at = text.find(by, from)) != std::string::npos; from = at + by.size())
        parts.push_back(text.substr(from, at - from));
    parts.push_back(text.substr(from));
    return parts;
}

// The cases of the file; a line that is not well written fails the test.
std::vector<FileCase> ReadCases() {
    std::ifstream in(KEY_CASES_FILE);
    EXPECT_TRUE(in) << "cannot read " << KEY_CASES_FILE;
    std::vector<FileCase> cases;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> fields = Split(line, " | ");
        FileCase c;
        c.line = number;
        bool good = fields.size() == 4;
        if (good) {
            c.terms = Split(fields[0], ",");
            c.what = fields[1];
            for (const std::string& word : Split(fields[2], " ")) {
                if (word == "WAIT") {
                    c.reads.emplace_back();
                } else if (auto bytes = ReadBytes(word)) {
                    c.reads.push_back(std::move(bytes));
                } else {
                    good = false;
                }
            }
            if (fields[3] != "-") {
                for (const std::string& word : Split(fields[3], " ")) {
                    if (auto keys = KeyTexts(word))
                        c.keys.insert(c.keys.end(), keys->begin(), keys->end());
                    else
                        good = false;
                }
            }
        }
        if (!good) {
            ADD_FAILURE() << KEY_CASES_FILE << ":" << number << ": not a case: " << line;
            continue;
        }
        cases.push_back(std::move(c));
    }
    return cases;
}

// Key texts as the file writes them: 'c', a code, or "e" and a scan code.
std::string Show(const Keys& keys) {
    std::string s;
    for (const std::string& k : keys) {
        if (!s.empty()) s += ' ';
        const unsigned char c = static_cast<unsigned char>(k.back());
        if (k.size() == 2)
            s += "e" + std::to_string(c);
        else if (c > 32 && c < 127 && c != '\'')
            s += std::string("'") + k + "'";
        else
            s += std::to_string(c);
    }
    return s.empty() ? "-" : s;
}

// Every case, on each of its terminal types: the reads through one decoder, the Esc wait
// passing where the case says and at the end.
TEST(KeyDecoder, TheCasesOfTheFile) {
    const std::vector<FileCase> cases = ReadCases();
    EXPECT_GT(cases.size(), 100u);
    for (const FileCase& c : cases) {
        for (const std::string& term : c.terms) {
            const size_t slash = term.find('/');
            const bool latin1 = slash != std::string::npos && term.substr(slash) == "/latin1";
            ASSERT_TRUE(slash == std::string::npos || latin1) << "line " << c.line;
            KeyDecoder decoder(term.substr(0, slash).c_str(), !latin1);
            Keys keys;
            for (const std::optional<std::string>& read : c.reads)
                for (const std::string& k : read ? decoder.Push(*read) : decoder.Flush())
                    keys.push_back(k);
            for (const std::string& k : decoder.Flush())
                keys.push_back(k);
            EXPECT_FALSE(decoder.waiting());
            EXPECT_EQ(Show(keys), Show(c.keys))
                << KEY_CASES_FILE << ":" << c.line << ": " << term << ": " << c.what;
        }
    }
}

// A sequence to drop split across reads, a mouse report split and cut short by the wait, and a
// UTF-8 character cut short by the wait: nothing of them joins what follows.
TEST(KeyDecoder, DroppedUnitsSplitAcrossReads) {
    using namespace pc::key;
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

// Flush stands for the end of the wait: the same lone Esc becomes Up if "[A" follows in later
// reads, and the Esc key if Flush comes first.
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
    // C3 BC is U+00FC, which is 81h in code page 437. The half character has to survive from one
    // Push to the next.
    EXPECT_EQ(d.Push("\xbc"), Keys{Char(0x81)});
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

// A string the wait ends, and the Esc of ST at the end of a read.
TEST(KeyDecoder, StringsAcrossReadsAndTheWait) {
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

// What terminfo gives is read through libtinfo; a terminal type it does not know has none (its
// decoder still reads the common forms: a case of key_cases.txt).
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
}

// A sequence longer than any key is dropped to its final byte across reads and past the wait;
// what follows arrives.
TEST(KeyDecoder, OverLongSequencesAreDroppedWhole) {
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

// These keys are recognised but have no PC key text, so the result tests as false. This is how a
// sequence can be read in full and still add nothing to the output.
TEST(KeyDecoder, PcKeyTextOfKeysWithoutText) {
    EXPECT_FALSE(PcKeyText(Key{Key::kBegin, 0, 0}));
    // The same combination as "\x1b[1;7D" in the xterm table, which gives no key there.
    EXPECT_FALSE(PcKeyText(Key{Key::kLeft, Key::kCtrl | Key::kAlt, 0}));
    // The last field is the function key's number; the PC codes used in these tests end at F12.
    EXPECT_FALSE(PcKeyText(Key{Key::kFunction, 0, 13}));
    // The key behind xterm's "\x1b[3;5~" and rxvt's "\x1b[3^"; both come out as 147.
    EXPECT_EQ(PcKeyText(Key{Key::kDel, Key::kCtrl, 0}), pc::key::Extended(147));
}

}  // namespace
}  // namespace vex::terminal
