// The PC keyboard's text for a key: one character (code page 437), or NUL and a scan code, as
// the PC's keyboard gives it for that key with Shift, Ctrl or Alt; nothing for a key it has no
// text for.
#include <optional>
#include <string>

#include "vex/pc/keyboard.h"
#include "vex/terminal/cp437.h"
#include "vex/terminal/key_decoder.h"

namespace vex::terminal {

namespace {

using pc::key::Extended;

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

}  // namespace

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
