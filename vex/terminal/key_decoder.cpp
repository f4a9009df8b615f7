// The key decoder: bytes from the terminal to PC key texts, in one pass over each unit.
//
// Units, as the first bytes tell them apart:
// - a printable character: ASCII; in UTF-8 input a well-formed UTF-8 character (no over-long
//   form, no surrogate, nothing beyond U+10FFFF); otherwise a Latin-1 byte. It gives its code
//   page 437 byte, or nothing when the code page has no such character.
// - a control code: 13 Enter, 9 Tab, 8 and 127 both Backspace (8), 1-31 themselves (Ctrl with
//   a letter or [ \ ] ^ _), NUL nothing.
// - Esc followed by a character or control code: Alt with that key (Alt with a letter or digit
//   gives its scan code; Alt with anything else has no PC text). Esc followed by Esc: the first
//   is the Esc key. Esc with nothing after it: the Esc key, once kEscWaitMs has passed.
// - CSI (Esc [ or 9Bh) and SS3 (Esc O or 8Fh) sequences, read whole: a private marker
//   (< = > ?), parameters (digits separated by ";"), intermediate bytes (20h-2Fh) and a final
//   byte (40h-7Eh). Also read whole: the Linux console's "Esc [ [" and a letter, the X10 mouse
//   report "CSI M" and its three bytes, rxvt's "CSI n $" (its "$" is a final byte when one
//   number precedes it).
// - strings: OSC (Esc ] or 9Dh), DCS (Esc P or 90h), APC (Esc _ or 9Fh), PM (Esc ^ or 9Eh) and
//   SOS (Esc X or 98h), up to their terminator: ST (Esc \ or 9Ch) or BEL. Terminals send them
//   as reports and answers to queries (a colour, a setting), also late, after the program
//   that asked has gone. They are never keys: each is dropped as it is read, however long and
//   however split between reads, and nothing of it is kept. Esc followed by anything but a
//   backslash cuts one short (the Esc starts the next unit), and so does the Esc wait: a
//   string the terminal stops sending for kEscWaitMs is over. The introducer alone when the
//   wait passes is the key the user typed: Esc P Alt-P, Esc X Alt-X (Alt with ] ^ _ has no
//   PC text).
//
// What a sequence read whole means, the terminal's table says (key_table.h); what a key
// gives, PcKeyText (pc_key_text.cpp).
//
// Guarantees, whatever the bytes and however they are split between reads:
// - every text delivered is a valid PC key text (one character 1-255, or NUL and a scan code);
// - a unit that is no PC key (a report, a mouse sequence, a sequence of a key the PC does not
//   have, broken UTF-8, a parameter of more than five digits, a sequence of more than
//   kLongest bytes, a string of any length) is dropped whole, up to and including its final
//   byte or terminator;
// - a sequence cut short by a byte that cannot continue it (Esc, a control code, a byte beyond
//   ASCII) is dropped up to that byte, which then starts the next unit; nothing of a dropped
//   unit joins what follows, so a valid key after garbage still arrives;
// - at most one unit is held between reads (at most kLongest bytes; of a string, at most the
//   Esc that may begin its terminator), and after the Esc wait (Flush) nothing is held: a lone
//   Esc is the Esc key, a lone "Esc O" is Alt-O, a lone "Esc P" Alt-P, any other unit cut
//   short by the wait is dropped.
#include "vex/terminal/key_decoder.h"

#include "vex/pc/keyboard.h"
#include "vex/terminal/key_table.h"

namespace vex::terminal {

namespace {

constexpr size_t kLongest = 32;  // the longest sequence held; a longer one is no key

}  // namespace

struct KeyDecoder::Unit {
    enum Kind { kKey, kDrop, kMore, kString } kind;
    size_t length = 0;
    std::optional<Key> key;        // for kKey; nothing: a key of no PC text
    bool skip = false;             // dropped while still open: the rest goes up to its final byte
    unsigned char introducer = 0;  // for kString: the letter after Esc, or the C1 byte

    static Unit More() { return {kMore, 0, {}, false}; }
    static Unit Drop(size_t length, bool skip = false) { return {kDrop, length, {}, skip}; }
    static Unit Of(size_t length, std::optional<Key> key) { return {kKey, length, key, false}; }
    static Unit String(size_t length, unsigned char introducer) {
        return {kString, length, {}, false, introducer};
    }
};

namespace {

// The strings' introducers: after Esc, P (DCS), X (SOS), ] (OSC), ^ (PM), _ (APC); alone, their
// C1 bytes 90h, 98h, 9Dh, 9Eh, 9Fh.
constexpr bool StartsString(unsigned char after_esc) {
    return after_esc == 'P' || after_esc == 'X' || after_esc == ']' || after_esc == '^' ||
           after_esc == '_';
}
constexpr bool IsC1StringStart(unsigned char b) {
    return b == 0x90 || b == 0x98 || b == 0x9D || b == 0x9E || b == 0x9F;
}

}  // namespace

KeyDecoder::KeyDecoder(const char* term, bool utf8)
    : table_(Table::For(term && *term ? term : "")), utf8_(utf8) {}

KeyDecoder::KeyDecoder(std::shared_ptr<const Table> table, bool utf8)
    : table_(std::move(table)), utf8_(utf8) {}

KeyDecoder::~KeyDecoder() = default;

// A character at s[at]: UTF-8 or Latin-1, with modifiers; the unit spans s[0] to its end.
KeyDecoder::Unit KeyDecoder::Character(const unsigned char* s, size_t n, size_t at,
                                       int mods) const {
    const unsigned char b = s[at];
    if (b < 0x80) return Unit::Of(at + 1, MakeKey(Key::kCharacter, mods, b));
    if (!utf8_) return Unit::Of(at + 1, MakeKey(Key::kCharacter, mods, b));
    size_t length;
    char32_t cp;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2, cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3, cp = b & 0x0F;
        if (b == 0xE0) low = 0xA0;   // over-long
        if (b == 0xED) high = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4, cp = b & 0x07;
        if (b == 0xF0) low = 0x90;   // over-long
        if (b == 0xF4) high = 0x8F;  // beyond U+10FFFF
    } else {
        return Unit::Drop(at + 1);  // not the start of a character
    }
    for (size_t i = 1; i < length; ++i) {
        if (at + i >= n) return Unit::More();
        const unsigned char c = s[at + i];
        // Broken: a byte that cannot follow (ASCII, a first byte) starts afresh; a continuation
        // byte out of the second byte's range goes with the broken character (so that an
        // over-long or surrogate form never starts a C1 string).
        if (c < 0x80 || c > 0xBF) return Unit::Drop(at + i);
        if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF)) return Unit::Drop(at + i + 1);
        cp = (cp << 6) | (c & 0x3F);
    }
    return Unit::Of(at + length, MakeKey(Key::kCharacter, mods, cp));
}

// A CSI or SS3 sequence whose introducer takes `introducer` bytes.
KeyDecoder::Unit KeyDecoder::Sequence(const unsigned char* s, size_t n, size_t introducer,
                                      bool csi) const {
    Parsed q;
    bool intermediate = false;
    size_t i = introducer;
    if (csi && i < n && s[i] >= 0x3C && s[i] <= 0x3F) q.plain = false, ++i;  // private marker
    int digits = 0;
    for (;; ++i) {
        if (i >= kLongest) return Unit::Drop(i, /*skip=*/true);
        if (i >= n) return Unit::More();
        const unsigned char c = s[i];
        if (c >= 0x30 && c <= 0x3F) {
            // ":", a marker after the first byte, or a parameter after an intermediate byte
            // make a sequence of no key.
            if (intermediate || c == ':' || c >= 0x3C) {
                q.plain = false;
                continue;
            }
            if (q.count == 0) q.count = 1, q.params[0] = -1;
            if (c == ';') {
                if (q.count == kMaxParameters)
                    q.plain = false;
                else
                    q.params[q.count++] = -1;
                digits = 0;
            } else if (q.plain) {
                if (++digits > kMaxDigits) q.plain = false;
                int& p = q.params[q.count - 1];
                p = (p < 0 ? 0 : p * 10) + (c - '0');
            }
            continue;
        }
        if (c >= 0x20 && c <= 0x2F) {
            // rxvt's Shift with a numbered key ends in "$" after one number; in a report "$"
            // is an intermediate byte ("CSI ? 1 ; 2 $ y").
            if (csi && c == '$' && q.plain && !intermediate && q.count == 1 && q.params[0] >= 0) {
                q.final_byte = c;
                break;
            }
            if (!csi) break;  // cut short
            intermediate = true;
            q.plain = false;
            continue;
        }
        if (c >= 0x40 && c <= 0x7E) q.final_byte = c;
        break;
    }
    if (q.final_byte == 0) {
        // Cut short: dropped up to the byte that cut it, which starts afresh. "Esc O" with
        // nothing more is Alt-O.
        if (!csi && i == introducer && s[0] == 0x1B)
            return Unit::Of(2, MakeKey(Key::kCharacter, Key::kAlt, 'O'));
        return Unit::Drop(i);
    }
    size_t length = i + 1;
    if (csi && q.plain && q.count == 0) {
        if (q.final_byte == '[') {  // the Linux console's F1-F5: one more letter
            if (length >= n) return Unit::More();
            const unsigned char c = s[length];
            if (c < 0x40 || c > 0x7E) return Unit::Drop(length);
            ++length;
        } else if (q.final_byte == 'M') {  // an X10 mouse report: three bytes, whatever they are
            if (length + 3 > n) return Unit::More();
            return Unit::Drop(length + 3);
        }
    }
    if (!q.plain) return Unit::Drop(length);
    const std::string_view body(reinterpret_cast<const char*>(s) + introducer, length - introducer);
    if (const Table::Entry* e = table_->Find(csi ? '[' : 'O', body))
        return Unit::Of(length, e->key);
    if (csi && q.final_byte == '[') return Unit::Of(length, LinuxConsoleKey(s[length - 1]));
    return Unit::Of(length, csi ? CsiKey(q, table_->rxvt) : Ss3Key(q));
}

KeyDecoder::Unit KeyDecoder::Next(const unsigned char* s, size_t n) const {
    const unsigned char b = s[0];
    if (b >= 0x20 && b < 0x7F) return Unit::Of(1, MakeKey(Key::kCharacter, 0, b));
    switch (b) {
        case 0x00:
            return Unit::Of(1, std::nullopt);
        case 0x08:
        case 0x7F:
            return Unit::Of(1, MakeKey(Key::kBackspace));
        case 0x09:
            return Unit::Of(1, MakeKey(Key::kTab));
        case 0x0D:
            return Unit::Of(1, MakeKey(Key::kEnter));
        case 0x9B:
            return Sequence(s, n, 1, true);
        case 0x8F:
            return Sequence(s, n, 1, false);
        case 0x1B:
            break;
        case 0x90:
        case 0x98:
        case 0x9D:
        case 0x9E:
        case 0x9F:
            return Unit::String(1, b);
        default:
            if (b < 0x20) return Unit::Of(1, MakeKey(Key::kCharacter, 0, b));
            return Character(s, n, 0, 0);
    }
    if (n < 2) return Unit::More();
    const unsigned char c = s[1];
    if (c == '[') return Sequence(s, n, 2, true);
    if (c == 'O') return Sequence(s, n, 2, false);
    if (StartsString(c)) return Unit::String(2, c);
    if (c == 0x1B || c == 0x9B || c == 0x8F || IsC1StringStart(c))
        return Unit::Of(1, MakeKey(Key::kEsc));
    if (c < 0x20 || c == 0x7F) {
        // Esc and a control code: a key string of the terminal's (the Linux console's Esc Tab
        // is Shift-Tab), or Alt with the control key, which the PC has no text for.
        const char body[1] = {static_cast<char>(c)};
        if (const Table::Entry* e = table_->Find('E', {body, 1})) return Unit::Of(2, e->key);
        return Unit::Of(2, std::nullopt);
    }
    Unit u = Character(s, n, 1, Key::kAlt);
    if (u.kind == Unit::kDrop) return Unit::Of(1, MakeKey(Key::kEsc));  // Esc, then broken bytes
    return u;
}

void KeyDecoder::Run(std::string_view in, std::vector<std::string>& keys) {
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    const size_t n = in.size();
    size_t p = 0;
    while (p < n) {
        if (string_) {
            p += SkipString(s + p, n - p);
            if (string_ && p < n) {  // an Esc at the end: perhaps the terminator
                held_.assign(in.substr(p));
                return;
            }
            continue;
        }
        if (skipping_) {
            const unsigned char b = s[p];
            if (b >= 0x20 && b <= 0x3F) {
                ++p;
                continue;
            }
            skipping_ = false;
            if (b >= 0x40 && b <= 0x7E) ++p;
            continue;
        }
        const Unit u = Next(s + p, n - p);
        if (u.kind == Unit::kMore) {
            held_.assign(in.substr(p));
            return;
        }
        if (u.kind == Unit::kString) {
            string_ = true;
            string_letter_ = u.introducer < 0x80 ? u.introducer : 0;
            string_body_ = false;
            string_need_ = 0;
            p += u.length;
            continue;
        }
        if (u.key)
            if (auto text = PcKeyText(*u.key)) keys.push_back(std::move(*text));
        skipping_ = u.skip;
        p += u.length;
    }
}

std::vector<std::string> KeyDecoder::Push(std::string_view bytes) {
    std::vector<std::string> keys;
    if (held_.empty()) {
        Run(bytes, keys);
    } else {
        std::string in = std::move(held_);
        held_.clear();
        in.append(bytes);
        Run(in, keys);
    }
    return keys;
}

// The terminators: ST (Esc \ or 9Ch) and BEL. BEL ends OSC strings by xterm's convention; it
// ends the others too, which a terminal should not send, so that a wrong one does not take
// the keys after it. In UTF-8 input a 9Ch that continues a character (U+015C is C5h 9Ch) is
// part of the string, and the character U+009C, C2h 9Ch, is ST. Esc followed by anything but
// a backslash cuts the string short there: the Esc starts the next unit.
size_t KeyDecoder::SkipString(const unsigned char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = s[i];
        if (c == 0x1B) {
            if (i + 1 >= n) return i;  // held until the next byte tells
            string_ = false;
            return s[i + 1] == '\\' ? i + 2 : i;
        }
        string_body_ = true;
        if (utf8_) {
            if (string_need_ > 0 && c >= 0x80 && c <= 0xBF) {
                --string_need_;
                if (string_lead_ == 0xC2 && c == 0x9C) {
                    string_ = false;
                    return i + 1;
                }
                string_lead_ = 0;
                continue;
            }
            string_need_ = c >= 0xC2 && c <= 0xDF   ? 1
                           : c >= 0xE0 && c <= 0xEF ? 2
                           : c >= 0xF0 && c <= 0xF4 ? 3
                                                    : 0;
            string_lead_ = c;
        }
        if (c == 0x07 || c == 0x9C) {
            string_ = false;
            return i + 1;
        }
    }
    return n;
}

std::vector<std::string> KeyDecoder::Flush() {
    std::vector<std::string> keys;
    if (string_) {
        // A string that the wait cut short is over, dropped. Its introducer alone was a key:
        // Esc P is Alt-P (and Esc X Alt-X), as the user typed them.
        if (!string_body_ && held_.empty() && string_letter_ != 0)
            if (auto text = PcKeyText(MakeKey(Key::kCharacter, Key::kAlt, string_letter_)))
                keys.push_back(std::move(*text));
        string_ = false;
        held_.clear();
        return keys;
    }
    if (held_ == "\x1b") keys.push_back(pc::key::Char(pc::key::kEsc));
    if (held_ == "\x1bO") keys.push_back(*PcKeyText(MakeKey(Key::kCharacter, Key::kAlt, 'O')));
    held_.clear();
    skipping_ = false;
    return keys;
}

// The key `bytes` are read as when they are one unit, a key (inside, nothing: a key of no PC
// text); nothing when they are more or less than one unit, or not a key.
std::optional<std::optional<Key>> KeyDecoder::WholeKey(std::string_view bytes) const {
    const Unit u = Next(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    if (u.kind != Unit::kKey || u.length != bytes.size()) return std::nullopt;
    return u.key;
}

}  // namespace vex::terminal
