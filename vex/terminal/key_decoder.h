// Terminal input as PC key texts.
//
// The decoder reads what the terminal sends one unit at a time: a character (UTF-8, or Latin-1
// outside a UTF-8 locale), a control code, Esc and a character (Alt with that key), or an escape
// sequence read whole into its introducer (CSI, SS3), parameters, intermediate bytes and final
// byte, or a string (OSC, DCS, APC, PM, SOS) read to its terminator and dropped. A sequence is
// first looked up among the terminal's own key strings from terminfo, then read by the forms
// terminals send whatever terminfo says (xterm's modified keys, the Linux console's function keys,
// rxvt's shifted forms). The key found becomes the text the PC keyboard would give for it: one
// character, or NUL and a scan code. The parts: the lexer (key_decoder.cpp, whose opening comment
// lists the units and what the decoder guarantees), the terminal's table (key_table.h: terminfo
// and the forms, listed in key_table.cpp) and the map to PC key texts (pc_key_text.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vex/pc/api.h"

namespace vex::terminal {

// A key as the terminal names it, before it becomes a PC key text.
struct Key {
    enum Name : uint8_t {
        kCharacter,  // `code` is the Unicode character (the keypad's digits and signs too)
        kFunction,   // `code` is the number, 1-12
        kUp,
        kDown,
        kLeft,
        kRight,
        kHome,
        kEnd,
        kPgUp,
        kPgDn,
        kIns,
        kDel,
        kBegin,  // the keypad's middle key with Num Lock off
        kEnter,
        kTab,
        kBackspace,
        kEsc,
    };
    static constexpr int kShift = 1, kAlt = 2, kCtrl = 4;

    Name name = kCharacter;
    int modifiers = 0;  // kShift | kAlt | kCtrl
    char32_t code = 0;  // the character or the function key's number
};

// The PC key text of a key; nothing for a key the PC keyboard has no text for (Begin, Ctrl
// with Alt, Alt with a sign, a function key with two modifiers, ...).
VEX_API std::optional<std::string> PcKeyText(const Key& key);

// A terminfo capability that names a key, with the bytes the terminal sends for it.
struct KeyString {
    std::string capability;  // "kcuu1", "kf5", "kent", ...
    std::string bytes;
};

// The key strings terminfo gives for a terminal type (through libtinfo); none for a type it does
// not know. Leaves the terminal libtinfo has set up as it was.
VEX_API std::vector<KeyString> TerminfoKeyStrings(const char* term);

class VEX_API KeyDecoder {
  public:
    static constexpr int kEscWaitMs = 25;

    // `term` names the terminal type whose key strings to recognise (null or empty: only the
    // forms every terminal sends); `utf8` says whether input is UTF-8 (otherwise bytes beyond
    // ASCII are taken as Latin-1 characters).
    KeyDecoder(const char* term, bool utf8);
    ~KeyDecoder();
    KeyDecoder(const KeyDecoder&) = delete;
    KeyDecoder& operator=(const KeyDecoder&) = delete;

    // Adds bytes read from the terminal and returns the keys now complete.
    std::vector<std::string> Push(std::string_view bytes);
    // True when the input ends in what may be the start of a longer unit (a lone Esc, part of
    // a sequence, of a character or of a string): Flush takes it as it stands once the wait
    // has passed without more bytes.
    bool waiting() const { return !held_.empty() || skipping_ || string_; }
    std::vector<std::string> Flush();

    struct Table;

  private:
    struct Unit;
    KeyDecoder(std::shared_ptr<const Table> table, bool utf8);
    Unit Next(const unsigned char* s, size_t n) const;
    Unit Sequence(const unsigned char* s, size_t n, size_t introducer, bool csi) const;
    Unit Character(const unsigned char* s, size_t n, size_t at, int modifiers) const;
    void Run(std::string_view in, std::vector<std::string>& keys);
    // The key that `bytes` are read as when they make one unit, a key (the table's build leaves
    // out the key strings that the forms read alike).
    std::optional<std::optional<Key>> WholeKey(std::string_view bytes) const;
    // Inside a string: the bytes of it at the front of s, up to and including its terminator.
    size_t SkipString(const unsigned char* s, size_t n);

    std::shared_ptr<const Table> table_;
    bool utf8_;
    std::string held_;       // the start of a unit that needs more bytes
    bool skipping_ = false;  // inside an over-long sequence, dropped to its final byte
    // Inside a string the terminal sends (OSC, DCS, APC, PM or SOS: a report or an answer to a
    // query), dropped as it comes, to its terminator; nothing of it is kept.
    bool string_ = false;
    unsigned char string_letter_ = 0;  // its introducer's letter after Esc ('P', ']', ...)
    bool string_body_ = false;         // a byte of it came after the introducer
    unsigned char string_lead_ = 0;    // UTF-8: the first byte of a character under way
    int string_need_ = 0;              // and how many bytes of that character are to come
};

}  // namespace vex::terminal
