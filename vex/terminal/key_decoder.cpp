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
// A sequence means a key when it is one of the terminal's key strings from terminfo (cursor
// keys, Home, End, PgUp, PgDn, Ins, Del, F1-F63 by the terminal's own numbering, their shifted
// forms, Shift-Tab, the keypad's Enter), or else when it has one of these forms:
// - CSI A B C D H F (the cursor keys, Home, End), E and G (the keypad's middle key), P Q R S
//   (F1-F4), Z (Shift-Tab); with xterm's modifiers "CSI 1 ; m X", m - 1 being the sum of
//   Shift 1, Alt 2, Ctrl 4 (and Meta 8, taken as Alt);
// - CSI n ~ for the numbered keys (1 and 7 Home, 2 Ins, 3 Del, 4 and 8 End, 5 PgUp, 6 PgDn,
//   11-15 F1-F5, 17-21 F6-F10, 23-26 F11-F14, 28-29 F15-F16, 31-34 F17-F20), "CSI n ; m ~"
//   with modifiers, rxvt's "CSI n $" (Shift), "CSI n ^" (Ctrl), "CSI n @" (Ctrl-Shift) and
//   "CSI a" to "CSI d" (Shift with the cursor keys);
// - a character with modifiers: xterm's "CSI 27 ; m ; c ~" and "CSI c ; m u";
// - SS3 A B C D H F E P Q R S as their CSI forms, SS3 M the keypad's Enter, SS3 j-y and X the
//   keypad's * + , - . / 0-9 and =, rxvt's SS3 a-d (Ctrl with the cursor keys); a modifier may
//   stand before the final byte ("SS3 5 P", "SS3 1 ; 5 P");
// - the Linux console's "Esc [ [ A" to "Esc [ [ E" (F1-F5).
// Function keys numbered beyond 12 are the shifted ones by the terminal's numbering: xterm's
// and the Linux console's (13-24 Shift, 25-36 Ctrl, 37-48 Ctrl-Shift, 49-60 Alt, 61-63
// Alt-Shift), or rxvt's where terminfo shows it (13-20 Shift-F3 to F10, 21-22 Shift-F11 and
// F12, 23-34 Ctrl, 35-44 Ctrl-Shift). The keypad gives its digits and signs, as the PC keypad
// does with Num Lock on, and its Enter gives 13; its cursor keys, sent as cursor keys, are
// cursor keys.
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

#include <algorithm>
#include <map>
#include <mutex>
#include <span>

#include "vex/pc/keyboard.h"
#include "vex/terminal/cp437.h"

namespace vex::terminal {

namespace {

using pc::key::Extended;

constexpr size_t kLongest = 32;    // the longest sequence held; a longer one is no key
constexpr int kMaxParameters = 8;  // more is no key
constexpr int kMaxDigits = 5;      // a longer parameter is no key

// Scan codes of the cursor keys: plain (shifted alike), with Ctrl, with Alt.
struct Nav {
    unsigned char plain, ctrl, alt;
};
constexpr Nav NavOf(Key::Name name) {
    switch (name) {
        case Key::kUp:
            return {72, 141, 152};
        case Key::kDown:
            return {80, 145, 160};
        case Key::kLeft:
            return {75, 115, 155};
        case Key::kRight:
            return {77, 116, 157};
        case Key::kHome:
            return {71, 119, 151};
        case Key::kEnd:
            return {79, 117, 159};
        case Key::kPgUp:
            return {73, 132, 153};
        case Key::kPgDn:
            return {81, 118, 161};
        case Key::kIns:
            return {82, 146, 162};
        case Key::kDel:
            return {83, 147, 163};
        default:
            return {0, 0, 0};
    }
}

// Alt + a letter: the scan code of the letter's key.
constexpr unsigned char kAltLetter[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                          49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

std::optional<std::string> CharacterText(char32_t cp, int mods) {
    const bool alt = mods & Key::kAlt, ctrl = mods & Key::kCtrl;
    if (alt) {
        if (ctrl) return std::nullopt;
        if (cp >= 'a' && cp <= 'z') return Extended(kAltLetter[cp - 'a']);
        if (cp >= 'A' && cp <= 'Z') return Extended(kAltLetter[cp - 'A']);
        if (cp >= '1' && cp <= '9') return Extended(static_cast<unsigned char>(120 + cp - '1'));
        if (cp == '0') return Extended(129);
        return std::nullopt;
    }
    if (ctrl) {
        // Control codes 1-31: Ctrl with a letter or with [ \ ] ^ _ (Ctrl-@ has no character).
        if (cp >= 'a' && cp <= 'z') return pc::key::Char(static_cast<unsigned char>(cp - 'a' + 1));
        if (cp >= 'A' && cp <= '_') return pc::key::Char(static_cast<unsigned char>(cp - 'A' + 1));
        return std::nullopt;
    }
    if (cp >= 1 && cp < 32) return pc::key::Char(static_cast<unsigned char>(cp));  // typed as such
    if (auto code = UnicodeToCp437(cp); code && *code != 0) return pc::key::Char(*code);
    return std::nullopt;
}

std::optional<std::string> FunctionText(char32_t number, int mods) {
    if (number < 1 || number > 12) return std::nullopt;
    static constexpr unsigned char kF1To10[] = {59, 84, 94, 104};  // plain, Shift, Ctrl, Alt
    static constexpr unsigned char kF11[] = {133, 135, 137, 139};
    int column;
    switch (mods) {
        case 0:
            column = 0;
            break;
        case Key::kShift:
            column = 1;
            break;
        case Key::kCtrl:
            column = 2;
            break;
        case Key::kAlt:
            column = 3;
            break;
        default:
            return std::nullopt;  // two modifiers: the PC has no such key
    }
    if (number <= 10) return Extended(static_cast<unsigned char>(kF1To10[column] + number - 1));
    return Extended(static_cast<unsigned char>(kF11[column] + (number - 11)));
}

Key Make(Key::Name name, int mods = 0, char32_t code = 0) {
    Key k;
    k.name = name;
    k.modifiers = mods;
    k.code = code;
    return k;
}

// A function key by the terminal's numbering: those beyond 12 are F1-F12 with modifiers.
std::optional<Key> Function(int number, int mods, bool rxvt) {
    if (number >= 1 && number <= 12) return Make(Key::kFunction, mods, char32_t(number));
    if (mods != 0) return std::nullopt;
    struct Range {
        int first, last, to, mods;
    };
    static constexpr Range kXterm[] = {{13, 24, 1, Key::kShift},
                                       {25, 36, 1, Key::kCtrl},
                                       {37, 48, 1, Key::kCtrl | Key::kShift},
                                       {49, 60, 1, Key::kAlt},
                                       {61, 63, 1, Key::kAlt | Key::kShift}};
    static constexpr Range kRxvt[] = {{13, 20, 3, Key::kShift},
                                      {21, 22, 11, Key::kShift},
                                      {23, 34, 1, Key::kCtrl},
                                      {35, 44, 3, Key::kCtrl | Key::kShift}};
    for (const Range& r : rxvt ? std::span<const Range>(kRxvt) : std::span<const Range>(kXterm))
        if (number >= r.first && number <= r.last)
            return Make(Key::kFunction, r.mods, char32_t(number - r.first + r.to));
    return std::nullopt;
}

// The keys of "CSI n ~" (and of rxvt's "$", "^" and "@"), by n: a cursor-pad key, or a
// function key's number as 100 + F.
constexpr int NumberedKey(int n) {
    switch (n) {
        case 1:
        case 7:
            return Key::kHome;
        case 2:
            return Key::kIns;
        case 3:
            return Key::kDel;
        case 4:
        case 8:
            return Key::kEnd;
        case 5:
            return Key::kPgUp;
        case 6:
            return Key::kPgDn;
        default:
            break;
    }
    if (n >= 11 && n <= 15) return 100 + n - 10;
    if (n >= 17 && n <= 21) return 100 + n - 11;
    if (n >= 23 && n <= 26) return 100 + n - 12;
    if (n >= 28 && n <= 29) return 100 + n - 13;
    if (n >= 31 && n <= 34) return 100 + n - 14;
    return -1;
}

// A sequence as read: parameters (-1 where empty), whether it can be a key at all (no marker,
// no intermediate byte, no colon, no over-long parameter), and its final byte.
struct Parsed {
    int count = 0;
    int params[kMaxParameters];
    bool plain = true;
    unsigned char final_byte = 0;

    // The modifiers of parameter i: absent or empty is none; 2-16 as xterm numbers them.
    std::optional<int> Modifiers(int i) const {
        if (i >= count || params[i] < 0) return 0;
        const int m = params[i] - 1;
        if (m < 0 || m > 15) return std::nullopt;
        return (m & 1 ? Key::kShift : 0) | (m & 10 ? Key::kAlt : 0) | (m & 4 ? Key::kCtrl : 0);
    }
};

// A character given by its code with modifiers ("CSI c ; m u", "CSI 27 ; m ; c ~").
std::optional<Key> CodedCharacter(int code, int mods) {
    switch (code) {
        case 13:
            return Make(Key::kEnter, mods);
        case 9:
            return Make(Key::kTab, mods);
        case 27:
            return Make(Key::kEsc, mods);
        case 8:
        case 127:
            return Make(Key::kBackspace, mods);
        default:
            break;
    }
    if (code < 32 || code > 0x10FFFF) return std::nullopt;
    return Make(Key::kCharacter, mods, char32_t(code));
}

std::optional<Key> CursorFinal(unsigned char f, int mods) {
    switch (f) {
        case 'A':
            return Make(Key::kUp, mods);
        case 'B':
            return Make(Key::kDown, mods);
        case 'C':
            return Make(Key::kRight, mods);
        case 'D':
            return Make(Key::kLeft, mods);
        case 'H':
            return Make(Key::kHome, mods);
        case 'F':
            return Make(Key::kEnd, mods);
        case 'E':
            return Make(Key::kBegin, mods);
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            return Make(Key::kFunction, mods, f - 'P' + 1);
        default:
            return std::nullopt;
    }
}

std::optional<Key> CsiKey(const Parsed& q, bool rxvt) {
    const int p0 = q.count > 0 ? q.params[0] : -1;
    switch (q.final_byte) {
        case '~':
        case '$':
        case '^':
        case '@': {
            if (p0 < 0) return std::nullopt;
            int mods;
            if (q.final_byte == '~') {
                if (p0 == 27) {  // xterm's character form: all three parameters
                    if (q.count != 3 || q.params[1] < 0 || q.params[2] < 0) return std::nullopt;
                    auto m = q.Modifiers(1);
                    if (!m) return std::nullopt;
                    return CodedCharacter(q.params[2], *m);
                }
                auto m = q.Modifiers(1);
                if (!m) return std::nullopt;
                mods = *m;
            } else {
                if (q.count != 1) return std::nullopt;
                mods = q.final_byte == '$'   ? Key::kShift
                       : q.final_byte == '^' ? Key::kCtrl
                                             : Key::kCtrl | Key::kShift;
            }
            const int k = NumberedKey(p0);
            if (k < 0) return std::nullopt;
            if (k >= 100) {
                if (k - 100 > 12) return mods ? std::nullopt : Function(k - 100, 0, rxvt);
                return Make(Key::kFunction, mods, char32_t(k - 100));
            }
            return Make(static_cast<Key::Name>(k), mods);
        }
        case 'u': {
            if (p0 < 0 || q.count > 2) return std::nullopt;
            auto m = q.Modifiers(1);
            if (!m) return std::nullopt;
            return CodedCharacter(p0, *m);
        }
        case 'a':
        case 'b':
        case 'c':
        case 'd': {  // rxvt: Shift with the cursor keys
            if (q.count != 0) return std::nullopt;
            static constexpr Key::Name kDirection[] = {Key::kUp, Key::kDown, Key::kRight,
                                                       Key::kLeft};
            return Make(kDirection[q.final_byte - 'a'], Key::kShift);
        }
        default:
            break;
    }
    // The letter forms: no parameter, or 1 and the modifiers.
    if (q.count > 2 || (q.count >= 1 && p0 >= 0 && p0 != 1)) return std::nullopt;
    auto m = q.Modifiers(1);
    if (!m) return std::nullopt;
    if (q.final_byte == 'Z') return Make(Key::kTab, *m | Key::kShift);
    if (q.final_byte == 'G') return Make(Key::kBegin, *m);
    return CursorFinal(q.final_byte, *m);
}

std::optional<Key> Ss3Key(const Parsed& q) {
    if (q.count > 2) return std::nullopt;
    auto m = q.Modifiers(q.count == 2 ? 1 : 0);
    if (!m) return std::nullopt;
    const unsigned char f = q.final_byte;
    if (f == 'M') return Make(Key::kEnter, *m);
    if (f == 'X') return Make(Key::kCharacter, *m, '=');
    if (f >= 'j' && f <= 'y') {
        static constexpr char kKeypad[] = "*+,-./0123456789";
        return Make(Key::kCharacter, *m, char32_t(kKeypad[f - 'j']));
    }
    if (f >= 'a' && f <= 'd') {  // rxvt: Ctrl with the cursor keys
        static constexpr Key::Name kDirection[] = {Key::kUp, Key::kDown, Key::kRight, Key::kLeft};
        return Make(kDirection[f - 'a'], *m | Key::kCtrl);
    }
    return CursorFinal(f, *m);
}

// What terminfo's key capabilities mean (the function keys kf0-kf63 are added by number).
struct Capability {
    const char* name;
    Key::Name key;
    int mods;
};
constexpr Capability kCapabilities[] = {
    {"kcuu1", Key::kUp, 0},
    {"kcud1", Key::kDown, 0},
    {"kcub1", Key::kLeft, 0},
    {"kcuf1", Key::kRight, 0},
    {"khome", Key::kHome, 0},
    {"kend", Key::kEnd, 0},
    {"kpp", Key::kPgUp, 0},
    {"knp", Key::kPgDn, 0},
    {"kich1", Key::kIns, 0},
    {"kdch1", Key::kDel, 0},
    {"kent", Key::kEnter, 0},
    {"kcbt", Key::kTab, Key::kShift},
    {"kbeg", Key::kBegin, 0},
    {"kfnd", Key::kHome, 0},
    {"kslt", Key::kEnd, 0},
    {"kri", Key::kUp, Key::kShift},
    {"kind", Key::kDown, Key::kShift},
    {"kLFT", Key::kLeft, Key::kShift},
    {"kRIT", Key::kRight, Key::kShift},
    {"kHOM", Key::kHome, Key::kShift},
    {"kEND", Key::kEnd, Key::kShift},
    {"kPRV", Key::kPgUp, Key::kShift},
    {"kNXT", Key::kPgDn, Key::kShift},
    {"kIC", Key::kIns, Key::kShift},
    {"kDC", Key::kDel, Key::kShift},
};

}  // namespace

// The terminal's key strings, by the introducer ('[' CSI, 'O' SS3, 'E' Esc and anything else)
// and the bytes after it, sorted for a binary search. A key string of no PC key is kept too (as
// nothing), so that it is not read by the forms.
struct KeyDecoder::Table {
    struct Entry {
        char kind;
        std::string body;
        std::optional<Key> key;
        bool operator<(const Entry& o) const {
            return kind != o.kind ? kind < o.kind : body < o.body;
        }
    };
    std::vector<Entry> entries;
    bool rxvt = false;  // rxvt's numbering of the function keys beyond 12

    const Entry* Find(char kind, std::string_view body) const {
        if (entries.empty()) return nullptr;
        auto it = std::lower_bound(entries.begin(), entries.end(), 0, [&](const Entry& e, int) {
            return e.kind != kind ? e.kind < kind : e.body < body;
        });
        return it != entries.end() && it->kind == kind && it->body == body ? &*it : nullptr;
    }

    static std::shared_ptr<const Table> For(const char* term) {
        static std::mutex mutex;
        static std::map<std::string, std::shared_ptr<const Table>> tables;
        const std::string name = term ? term : "";
        std::lock_guard lock(mutex);
        auto& t = tables[name];
        if (!t) t = Build(name);
        return t;
    }

    static std::shared_ptr<const Table> Build(const std::string& term);
};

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
    if (b < 0x80) return Unit::Of(at + 1, Make(Key::kCharacter, mods, b));
    if (!utf8_) return Unit::Of(at + 1, Make(Key::kCharacter, mods, b));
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
    return Unit::Of(at + length, Make(Key::kCharacter, mods, cp));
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
            return Unit::Of(2, Make(Key::kCharacter, Key::kAlt, 'O'));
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
    if (csi && q.final_byte == '[') {
        const unsigned char c = s[length - 1];
        if (c >= 'A' && c <= 'E') return Unit::Of(length, Make(Key::kFunction, 0, c - 'A' + 1));
        return Unit::Of(length, std::nullopt);
    }
    return Unit::Of(length, csi ? CsiKey(q, table_->rxvt) : Ss3Key(q));
}

KeyDecoder::Unit KeyDecoder::Next(const unsigned char* s, size_t n) const {
    const unsigned char b = s[0];
    if (b >= 0x20 && b < 0x7F) return Unit::Of(1, Make(Key::kCharacter, 0, b));
    switch (b) {
        case 0x00:
            return Unit::Of(1, std::nullopt);
        case 0x08:
        case 0x7F:
            return Unit::Of(1, Make(Key::kBackspace));
        case 0x09:
            return Unit::Of(1, Make(Key::kTab));
        case 0x0D:
            return Unit::Of(1, Make(Key::kEnter));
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
            if (b < 0x20) return Unit::Of(1, Make(Key::kCharacter, 0, b));
            return Character(s, n, 0, 0);
    }
    if (n < 2) return Unit::More();
    const unsigned char c = s[1];
    if (c == '[') return Sequence(s, n, 2, true);
    if (c == 'O') return Sequence(s, n, 2, false);
    if (StartsString(c)) return Unit::String(2, c);
    if (c == 0x1B || c == 0x9B || c == 0x8F || IsC1StringStart(c))
        return Unit::Of(1, Make(Key::kEsc));
    if (c < 0x20 || c == 0x7F) {
        // Esc and a control code: a key string of the terminal's (the Linux console's Esc Tab
        // is Shift-Tab), or Alt with the control key, which the PC has no text for.
        const char body[1] = {static_cast<char>(c)};
        if (const Table::Entry* e = table_->Find('E', {body, 1})) return Unit::Of(2, e->key);
        return Unit::Of(2, std::nullopt);
    }
    Unit u = Character(s, n, 1, Key::kAlt);
    if (u.kind == Unit::kDrop) return Unit::Of(1, Make(Key::kEsc));  // Esc, then broken bytes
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
            if (auto text = PcKeyText(Make(Key::kCharacter, Key::kAlt, string_letter_)))
                keys.push_back(std::move(*text));
        string_ = false;
        held_.clear();
        return keys;
    }
    if (held_ == "\x1b") keys.push_back(pc::key::Char(pc::key::kEsc));
    if (held_ == "\x1bO") keys.push_back(*PcKeyText(Make(Key::kCharacter, Key::kAlt, 'O')));
    held_.clear();
    skipping_ = false;
    return keys;
}

std::shared_ptr<const KeyDecoder::Table> KeyDecoder::Table::Build(const std::string& term) {
    auto table = std::make_shared<Table>();
    if (term.empty()) return table;
    std::vector<KeyString> strings = TerminfoKeyStrings(term.c_str());
    auto bytes_of = [&](std::string_view cap) -> std::string {
        for (const KeyString& s : strings)
            if (s.capability == cap) return s.bytes;
        return {};
    };
    table->rxvt = bytes_of("kf1") == "\x1b[11~" && bytes_of("kf13") == "\x1b[25~";
    auto add = [&](const std::string& bytes, std::optional<Key> key) {
        // Only sequences: a key string of one byte (kbs as 8 or 127) is read as that byte.
        if (bytes.size() < 2 || bytes[0] != '\x1b') return;
        Entry e;
        e.kind = bytes[1] == '[' || bytes[1] == 'O' ? bytes[1] : 'E';
        e.body = bytes.substr(e.kind == 'E' ? 1 : 2);
        e.key = key;
        auto at = std::lower_bound(table->entries.begin(), table->entries.end(), e);
        if (at != table->entries.end() && at->kind == e.kind && at->body == e.body)
            return;  // the first capability with these bytes counts
        table->entries.insert(at, std::move(e));
    };
    for (const Capability& c : kCapabilities)
        add(bytes_of(c.name), Make(c.key, c.mods));
    for (int n = 0; n <= 63; ++n)
        add(bytes_of("kf" + std::to_string(n)), Function(n == 0 ? 10 : n, 0, table->rxvt));
    // A key string that the forms read as the same key need not be looked up: most terminals'
    // are all of that kind, and a lookup in an empty table costs nothing.
    auto forms = std::make_shared<Table>();
    forms->rxvt = table->rxvt;
    const KeyDecoder probe(forms, true);
    std::erase_if(table->entries, [&](const Entry& e) {
        const std::string bytes = (e.kind == 'E'   ? "\x1b"
                                   : e.kind == '[' ? "\x1b["
                                                   : "\x1bO") +
                                  e.body;
        const Unit u =
            probe.Next(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        if (u.kind != Unit::kKey || u.length != bytes.size() ||
            u.key.has_value() != e.key.has_value())
            return false;
        return !u.key || (u.key->name == e.key->name && u.key->modifiers == e.key->modifiers &&
                          u.key->code == e.key->code);
    });
    return table;
}

std::optional<std::string> PcKeyText(const Key& key) {
    const int mods = key.modifiers;
    const bool shift = mods & Key::kShift, alt = mods & Key::kAlt, ctrl = mods & Key::kCtrl;
    switch (key.name) {
        case Key::kCharacter:
            return CharacterText(key.code, mods);
        case Key::kFunction:
            return FunctionText(key.code, mods);
        case Key::kBegin:
            return std::nullopt;
        case Key::kEnter:
            if (alt) return std::nullopt;
            return pc::key::Char(ctrl ? 10 : pc::key::kEnter);
        case Key::kTab:
            if (alt || ctrl) return std::nullopt;
            return shift ? Extended(pc::key::kShiftTab) : pc::key::Char(pc::key::kTab);
        case Key::kBackspace:
            if (alt) return std::nullopt;
            return pc::key::Char(ctrl ? 127 : pc::key::kBackspace);
        case Key::kEsc:
            if (alt) return std::nullopt;
            return pc::key::Char(pc::key::kEsc);
        default:
            break;
    }
    const Nav nav = NavOf(key.name);
    if (nav.plain == 0 || (ctrl && alt)) return std::nullopt;
    return Extended(ctrl ? nav.ctrl : alt ? nav.alt : nav.plain);
}

}  // namespace vex::terminal
