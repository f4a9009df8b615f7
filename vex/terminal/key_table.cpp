// The terminal's table of keys: the terminal's own key strings and the forms every terminal
// sends.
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
// The table of a terminal type is built once and shared. A terminal numbers its function keys
// as rxvt does when terminfo's F1 is "CSI 11 ~" and its F13 "CSI 25 ~".
#include "vex/terminal/key_table.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <span>

namespace vex::terminal {

namespace {

// A function key by the terminal's numbering: those beyond 12 are F1-F12 with modifiers.
std::optional<Key> Function(int number, int mods, bool rxvt) {
    if (number >= 1 && number <= 12) return MakeKey(Key::kFunction, mods, char32_t(number));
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
            return MakeKey(Key::kFunction, r.mods, char32_t(number - r.first + r.to));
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

// A character given by its code with modifiers ("CSI c ; m u", "CSI 27 ; m ; c ~").
std::optional<Key> CodedCharacter(int code, int mods) {
    switch (code) {
        case 13:
            return MakeKey(Key::kEnter, mods);
        case 9:
            return MakeKey(Key::kTab, mods);
        case 27:
            return MakeKey(Key::kEsc, mods);
        case 8:
        case 127:
            return MakeKey(Key::kBackspace, mods);
        default:
            break;
    }
    if (code < 32 || code > 0x10FFFF) return std::nullopt;
    return MakeKey(Key::kCharacter, mods, char32_t(code));
}

std::optional<Key> CursorFinal(unsigned char f, int mods) {
    switch (f) {
        case 'A':
            return MakeKey(Key::kUp, mods);
        case 'B':
            return MakeKey(Key::kDown, mods);
        case 'C':
            return MakeKey(Key::kRight, mods);
        case 'D':
            return MakeKey(Key::kLeft, mods);
        case 'H':
            return MakeKey(Key::kHome, mods);
        case 'F':
            return MakeKey(Key::kEnd, mods);
        case 'E':
            return MakeKey(Key::kBegin, mods);
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            return MakeKey(Key::kFunction, mods, f - 'P' + 1);
        default:
            return std::nullopt;
    }
}

}  // namespace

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
                return MakeKey(Key::kFunction, mods, char32_t(k - 100));
            }
            return MakeKey(static_cast<Key::Name>(k), mods);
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
            return MakeKey(kDirection[q.final_byte - 'a'], Key::kShift);
        }
        default:
            break;
    }
    // The letter forms: no parameter, or 1 and the modifiers.
    if (q.count > 2 || (q.count >= 1 && p0 >= 0 && p0 != 1)) return std::nullopt;
    auto m = q.Modifiers(1);
    if (!m) return std::nullopt;
    if (q.final_byte == 'Z') return MakeKey(Key::kTab, *m | Key::kShift);
    if (q.final_byte == 'G') return MakeKey(Key::kBegin, *m);
    return CursorFinal(q.final_byte, *m);
}

std::optional<Key> Ss3Key(const Parsed& q) {
    if (q.count > 2) return std::nullopt;
    auto m = q.Modifiers(q.count == 2 ? 1 : 0);
    if (!m) return std::nullopt;
    const unsigned char f = q.final_byte;
    if (f == 'M') return MakeKey(Key::kEnter, *m);
    if (f == 'X') return MakeKey(Key::kCharacter, *m, '=');
    if (f >= 'j' && f <= 'y') {
        static constexpr char kKeypad[] = "*+,-./0123456789";
        return MakeKey(Key::kCharacter, *m, char32_t(kKeypad[f - 'j']));
    }
    if (f >= 'a' && f <= 'd') {  // rxvt: Ctrl with the cursor keys
        static constexpr Key::Name kDirection[] = {Key::kUp, Key::kDown, Key::kRight, Key::kLeft};
        return MakeKey(kDirection[f - 'a'], *m | Key::kCtrl);
    }
    return CursorFinal(f, *m);
}

std::optional<Key> LinuxConsoleKey(unsigned char letter) {
    if (letter >= 'A' && letter <= 'E') return MakeKey(Key::kFunction, 0, letter - 'A' + 1);
    return std::nullopt;
}

namespace {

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

std::shared_ptr<const KeyDecoder::Table> KeyDecoder::Table::For(const char* term) {
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<const Table>> tables;
    const std::string name = term ? term : "";
    std::lock_guard lock(mutex);
    auto& t = tables[name];
    if (!t) t = Build(name);
    return t;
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
        add(bytes_of(c.name), MakeKey(c.key, c.mods));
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
        const std::optional<std::optional<Key>> read = probe.WholeKey(bytes);
        if (!read || read->has_value() != e.key.has_value()) return false;
        return !e.key || ((*read)->name == e.key->name && (*read)->modifiers == e.key->modifiers &&
                          (*read)->code == e.key->code);
    });
    return table;
}

}  // namespace vex::terminal
