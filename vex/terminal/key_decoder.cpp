#include "vex/terminal/key_decoder.h"

#include <algorithm>
#include <stdexcept>

#include "vex/pc/keyboard.h"
#include "vex/terminal/cp437.h"

namespace vex::terminal {

namespace {

using pc::key::Extended;

enum Mod { kPlain, kShift, kCtrl, kAlt };

Mod ModOf(int modifiers) {
    if (modifiers & TERMKEY_KEYMOD_ALT) return kAlt;
    if (modifiers & TERMKEY_KEYMOD_CTRL) return kCtrl;
    if (modifiers & TERMKEY_KEYMOD_SHIFT) return kShift;
    return kPlain;
}

// Scan codes of the cursor keys: plain (shifted alike), with Ctrl, with Alt.
struct Nav {
    TermKeySym sym;
    unsigned char plain, ctrl, alt;
};
constexpr Nav kNav[] = {
    {TERMKEY_SYM_UP, 72, 141, 152},     {TERMKEY_SYM_DOWN, 80, 145, 160},
    {TERMKEY_SYM_LEFT, 75, 115, 155},   {TERMKEY_SYM_RIGHT, 77, 116, 157},
    {TERMKEY_SYM_HOME, 71, 119, 151},   {TERMKEY_SYM_FIND, 71, 119, 151},
    {TERMKEY_SYM_END, 79, 117, 159},    {TERMKEY_SYM_SELECT, 79, 117, 159},
    {TERMKEY_SYM_PAGEUP, 73, 132, 153}, {TERMKEY_SYM_PAGEDOWN, 81, 118, 161},
    {TERMKEY_SYM_INSERT, 82, 146, 162}, {TERMKEY_SYM_DELETE, 83, 147, 163},
};

// Alt + a letter: the scan code of the letter's key.
constexpr unsigned char kAltLetter[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                          49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

std::optional<std::string> FunctionKey(int number, Mod mod) {
    // xterm numbers shifted keys 13-24, Ctrl 25-36, Alt 49-60.
    if (mod == kPlain && number > 12) {
        if (number <= 24)
            mod = kShift, number -= 12;
        else if (number <= 36)
            mod = kCtrl, number -= 24;
        else if (number >= 49 && number <= 60)
            mod = kAlt, number -= 48;
        else
            return std::nullopt;
    }
    if (number < 1 || number > 12) return std::nullopt;
    static constexpr unsigned char kF1To10[] = {59, 84, 94, 104};  // plain, Shift, Ctrl, Alt
    static constexpr unsigned char kF11[] = {133, 135, 137, 139};
    if (number <= 10) return Extended(static_cast<unsigned char>(kF1To10[mod] + number - 1));
    return Extended(static_cast<unsigned char>(kF11[mod] + (number - 11)));
}

std::optional<std::string> Symbol(TermKeySym sym, Mod mod) {
    switch (sym) {
        case TERMKEY_SYM_BACKSPACE:
        case TERMKEY_SYM_DEL:
            if (mod == kPlain || mod == kShift) return pc::key::Char(pc::key::kBackspace);
            if (mod == kCtrl) return pc::key::Char(127);
            return std::nullopt;
        case TERMKEY_SYM_TAB:
            if (mod == kPlain) return pc::key::Char(pc::key::kTab);
            if (mod == kShift) return Extended(pc::key::kShiftTab);
            return std::nullopt;
        case TERMKEY_SYM_ENTER:
        case TERMKEY_SYM_KPENTER:
            if (mod == kCtrl) return pc::key::Char(10);
            if (mod == kAlt) return std::nullopt;
            return pc::key::Char(pc::key::kEnter);
        case TERMKEY_SYM_ESCAPE:
            return mod == kAlt ? std::nullopt : std::optional(pc::key::Char(pc::key::kEsc));
        case TERMKEY_SYM_SPACE:
            return mod == kPlain || mod == kShift ? std::optional(pc::key::Char(' '))
                                                  : std::nullopt;
        default:
            break;
    }
    for (const Nav& n : kNav) {
        if (n.sym != sym) continue;
        return Extended(mod == kCtrl ? n.ctrl : mod == kAlt ? n.alt : n.plain);
    }
    return std::nullopt;
}

std::optional<std::string> Character(long cp, Mod mod) {
    if (mod == kAlt) {
        if (cp >= 'a' && cp <= 'z') return Extended(kAltLetter[cp - 'a']);
        if (cp >= 'A' && cp <= 'Z') return Extended(kAltLetter[cp - 'A']);
        if (cp >= '1' && cp <= '9') return Extended(static_cast<unsigned char>(120 + cp - '1'));
        if (cp == '0') return Extended(129);
        return std::nullopt;
    }
    if (mod == kCtrl) {
        // Control codes 1-31: Ctrl with a letter or with [ \ ] ^ _ (Ctrl-@ has no character).
        if (cp >= 'a' && cp <= 'z') return pc::key::Char(static_cast<unsigned char>(cp - 'a' + 1));
        if (cp >= 'A' && cp <= '_') return pc::key::Char(static_cast<unsigned char>(cp - 'A' + 1));
        return std::nullopt;
    }
    if (cp < 0 || cp > 0x10FFFF) return std::nullopt;
    if (auto code = UnicodeToCp437(static_cast<char32_t>(cp))) return pc::key::Char(*code);
    return std::nullopt;
}

// The length of the sequence's introducer: "ESC [" or the one-byte CSI.
size_t IntroducerLength(std::string_view held) {
    return held[0] == '\x1b' ? 2 : 1;
}

// Whether a complete CSI sequence (introducer and parameters held, then its final byte) can be
// a key, and so may go to libtermkey. Keys end in a letter of the cursor, editing and function
// keys (rxvt's and the ANSI terminal's included), in "~", "^" or "@" (the numbered keys, rxvt's
// with Ctrl), in "u" (a character with modifiers), or are the Linux console's "ESC [ [" and
// the letter of F1-F5; everything else a terminal sends with a CSI is a report, which gives no
// key. A "u" or "~" whose first parameter is missing ("ESC [ u", "ESC [ ; 5 ~") is no key
// either, nor xterm's "ESC [ 27 ; modifiers ; character ~" without its three parameters:
// libtermkey reads the missing values from memory it never set, or that the sequence before
// left behind.
bool IsKeySequence(std::string_view held, char final_byte) {
    constexpr std::string_view kKeyFinals = "@ABCDEFGHLPQRSZ[^abcd~u";
    const std::string_view params = held.substr(IntroducerLength(held));
    if (kKeyFinals.find(final_byte) == std::string_view::npos) return false;
    if (final_byte == '[') return params.empty();
    if (params.find(':') != std::string_view::npos) return false;  // libtermkey ignores it
    if (final_byte != 'u' && final_byte != '~') return true;
    if (params.empty() || params[0] == ';') return false;
    std::string_view first = params.substr(0, params.find(';'));
    first.remove_prefix(std::min(first.find_first_not_of('0'), first.size()));
    if (final_byte == 'u' || first != "27") return true;
    // The character form: "27", the modifiers and the character, none of them empty.
    return std::count(params.begin(), params.end(), ';') == 2 &&
           params.find(";;") == std::string_view::npos && params.back() != ';';
}

}  // namespace

std::optional<std::string> PcKeyText(const TermKeyKey& key) {
    const Mod mod = ModOf(key.modifiers);
    switch (key.type) {
        case TERMKEY_TYPE_UNICODE:
            return Character(key.code.codepoint, mod);
        case TERMKEY_TYPE_KEYSYM:
            return Symbol(key.code.sym, mod);
        case TERMKEY_TYPE_FUNCTION:
            return FunctionKey(key.code.number, mod);
        default:  // mouse, reports, unknown sequences
            return std::nullopt;
    }
}

KeyDecoder::KeyDecoder(const char* term, bool utf8) : utf8_(utf8) {
    const int flags = TERMKEY_FLAG_NOTERMIOS | TERMKEY_FLAG_CONVERTKP |
                      (utf8 ? TERMKEY_FLAG_UTF8 : TERMKEY_FLAG_RAW);
    tk_ = termkey_new_abstract(term && *term ? term : "xterm", flags);
    if (!tk_) tk_ = termkey_new_abstract("xterm", flags);
    if (!tk_) throw std::runtime_error("the keyboard decoder could not be started");
    termkey_set_canonflags(tk_, termkey_get_canonflags(tk_) | TERMKEY_CANON_DELBS);
    termkey_set_waittime(tk_, kEscWaitMs);
}

KeyDecoder::~KeyDecoder() {
    termkey_destroy(tk_);
}

// libtermkey 0.22 reads outside its tables on a CSI sequence with an intermediate byte
// ("ESC [ . A" crashes it), past its buffer on a mouse report whose bytes are not valid UTF-8,
// and hands out keys with unset fields, or stray characters, for one with a private marker
// ("ESC [ = A", the "ESC [ <" of mouse reports). It takes every byte up to the first of
// 40h-7Fh into the sequence, and 9Bh at the start of a key as CSI too. So only a CSI sequence
// that can be a key reaches it: digits and ";" between the introducer and a key's final byte
// (IsKeySequence). Any other sequence is dropped whole before libtermkey sees it: one with a
// marker or an intermediate, or with a final byte that no key has, up to and including its
// final byte (an X10 mouse report with its three bytes); one cut short by another byte (an
// Esc that starts the next sequence, a control character) up to that byte, which then counts
// afresh. Every other byte passes on unchanged and in order. A sequence still open at the end
// of the bytes is held back until it is complete or the Esc wait has passed (Flush).
std::vector<std::string> KeyDecoder::Push(std::string_view bytes) {
    constexpr size_t kLongest = 64;                      // a longer sequence is no key either
    constexpr std::string_view kMouseReport = "\x1b[M";  // held so, whichever introducer
    std::vector<std::string> keys;
    std::string pass;
    for (size_t i = 0; i < bytes.size();) {
        const char ch = bytes[i];
        const auto b = static_cast<unsigned char>(ch);
        if (csi_ == Csi::kNone && utf8_pending_ > 0) {
            // Inside a UTF-8 character, as libtermkey reads one: a byte that does not continue
            // it ends it (as an invalid one) and starts the next key.
            if (b < 0x80 || b >= 0xC0) {
                utf8_pending_ = 0;
                continue;
            }
            --utf8_pending_;
            pass += ch;
        } else if (csi_ == Csi::kNone) {
            if (b == 0x1B) {
                csi_ = Csi::kEsc, held_ = ch;
            } else if (b == 0x9B) {
                csi_ = Csi::kPlain, held_ = ch;
            } else {
                pass += ch;
                if (utf8_)  // the lead byte's count, as libtermkey takes it (up to six bytes)
                    utf8_pending_ = b < 0xC0   ? 0
                                    : b < 0xE0 ? 1
                                    : b < 0xF0 ? 2
                                    : b < 0xF8 ? 3
                                    : b < 0xFC ? 4
                                    : b < 0xFE ? 5
                                               : 0;
            }
        } else if (csi_ == Csi::kEsc) {
            if (b == 0x1B) {
                // Esc pressed twice: the first is a key of its own. libtermkey would wait to
                // see what the pair starts, and on a long run of them reads past its buffer.
                Settle(pass + held_, keys);
                pass.clear();
                ++i;  // the second Esc stays held
                continue;
            }
            if (b != '[') {
                pass += held_;
                held_.clear();
                csi_ = Csi::kNone;
                continue;  // the byte again, outside a sequence
            }
            csi_ = Csi::kPlain, held_ += ch;
        } else if (csi_ == Csi::kMouse) {
            // The three bytes of an X10 mouse report go with it, whatever they are.
            held_ += ch;
            if (held_.size() == kMouseReport.size() + 3) held_.clear(), csi_ = Csi::kNone;
        } else if (b >= 0x30 && b <= 0x3F) {  // parameters (30h-3Bh) and markers (3Ch-3Fh)
            if (b >= 0x3C || held_.size() > kLongest) csi_ = Csi::kDropped;
            held_ += ch;
            // libtermkey's numbers overflow (and crash it) long before any key's parameter,
            // which has at most five digits.
            const size_t digits = held_.size() - 1 - held_.find_last_not_of("0123456789");
            if (digits > 5) csi_ = Csi::kDropped;
        } else if (b >= 0x20 && b <= 0x2F) {  // intermediate bytes
            csi_ = Csi::kDropped;
            held_ += ch;
        } else {
            const bool complete = b >= 0x40 && b <= 0x7E;
            // An X10 mouse report, "CSI M" and three bytes: libtermkey reads those bytes as
            // UTF-8 characters when the input is UTF-8, and reads past its buffer when they
            // are not valid. No mouse report is a key, so the three bytes are dropped with it.
            const bool mouse = complete && csi_ == Csi::kPlain && ch == 'M' &&
                               held_.size() == IntroducerLength(held_);
            if (complete && csi_ == Csi::kPlain && IsKeySequence(held_, ch)) {
                pass += held_ + ch;
            } else {
                // Dropped: what came before must not join what comes after (an Esc just
                // before and a "[ $" just after would make the very sequence dropped here).
                Settle(pass, keys);
                pass.clear();
            }
            held_.clear();
            csi_ = Csi::kNone;
            utf8_pending_ = 0;
            if (mouse) csi_ = Csi::kMouse, held_ = kMouseReport;
            if (!complete) continue;  // cut short: the sequence goes, the byte counts afresh
        }
        ++i;
    }
    Feed(pass, keys);
    return keys;
}

void KeyDecoder::Feed(std::string_view bytes, std::vector<std::string>& keys) {
    while (!bytes.empty()) {
        // libtermkey answers -1 when its buffer is full, as it is after 256 bytes of an
        // unterminated string ("ESC P", "ESC ]", also Alt-P or Alt-] typed before more keys).
        size_t taken = termkey_push_bytes(tk_, bytes.data(), bytes.size());
        if (taken == static_cast<size_t>(-1)) taken = 0;
        bytes.remove_prefix(taken);
        Collect(keys);
        if (taken == 0 && !bytes.empty()) Settle({}, keys);  // a full buffer that holds no key
    }
}

void KeyDecoder::Settle(std::string_view bytes, std::vector<std::string>& keys) {
    Feed(bytes, keys);
    TermKeyKey key;
    while (termkey_getkey_force(tk_, &key) == TERMKEY_RES_KEY)
        if (auto text = PcKeyText(key)) keys.push_back(std::move(*text));
    waiting_ = false;
    utf8_pending_ = 0;  // a character cut short is taken as it stands
}

void KeyDecoder::Collect(std::vector<std::string>& keys) {
    TermKeyKey key;
    for (;;) {
        TermKeyResult r = termkey_getkey(tk_, &key);
        waiting_ = r == TERMKEY_RES_AGAIN;
        if (r != TERMKEY_RES_KEY) return;
        if (auto text = PcKeyText(key)) keys.push_back(std::move(*text));
    }
}

std::vector<std::string> KeyDecoder::Flush() {
    std::vector<std::string> keys;
    Settle(csi_ == Csi::kEsc || csi_ == Csi::kPlain ? std::string_view(held_) : "", keys);
    held_.clear();
    csi_ = Csi::kNone;
    return keys;
}

}  // namespace vex::terminal
