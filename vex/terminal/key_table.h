// The terminal's table of keys: what a sequence the key decoder's lexer has read whole means.
//
// It is looked up first among the terminal's own key strings from terminfo (the Table, built
// once per terminal type), then read by the forms terminals send whatever terminfo says
// (CsiKey, Ss3Key, LinuxConsoleKey; key_table.cpp's opening comment lists them). The terminal
// type's table also says whether it numbers the function keys beyond 12 as rxvt does. Part of
// the key decoder (key_decoder.h); not the library's interface.
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vex/terminal/key_decoder.h"

namespace vex::terminal {

inline Key MakeKey(Key::Name name, int mods = 0, char32_t code = 0) {
    Key k;
    k.name = name;
    k.modifiers = mods;
    k.code = code;
    return k;
}

inline constexpr int kMaxParameters = 8;  // more is no key
inline constexpr int kMaxDigits = 5;      // a longer parameter is no key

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

// The key of a CSI sequence by the forms (rxvt: rxvt's numbering of the function keys); nothing
// for one of no key.
std::optional<Key> CsiKey(const Parsed& q, bool rxvt);
// The key of an SS3 sequence by the forms.
std::optional<Key> Ss3Key(const Parsed& q);
// The Linux console's "Esc [ [" and a letter: F1-F5 for A-E, else a key of no PC text.
std::optional<Key> LinuxConsoleKey(unsigned char letter);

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

    // The entry of these bytes, or null.
    const Entry* Find(char kind, std::string_view body) const {
        if (entries.empty()) return nullptr;
        auto it = std::lower_bound(entries.begin(), entries.end(), 0, [&](const Entry& e, int) {
            return e.kind != kind ? e.kind < kind : e.body < body;
        });
        return it != entries.end() && it->kind == kind && it->body == body ? &*it : nullptr;
    }

    // The table of a terminal type (empty: none but the forms), built at its first use.
    static std::shared_ptr<const Table> For(const char* term);

    // The table of a terminal type, from its terminfo entry, without the key strings that the
    // forms read as the same key.
    static std::shared_ptr<const Table> Build(const std::string& term);
};

}  // namespace vex::terminal
