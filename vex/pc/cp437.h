// Code page 437, the PC's character set: the characters of its upper half, the glyphs the screen
// shows for its control codes, its rule for upper case, and UTF-8 for the host. The display, the
// keyboard, the DOS file names and the tools that show records as text all use it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vex/pc/api.h"

namespace vex::pc {

// The character that code 80h-FFh stands for (letters, signs, box drawing, Greek, ...).
VEX_API char32_t Cp437High(uint8_t code);
// The code 80h-FFh of a character; nothing when the upper half does not have it.
VEX_API std::optional<uint8_t> Cp437HighCode(char32_t character);

// The glyph the screen shows for a control code 01h-1Fh or 7Fh (☺ for 01h, ← for 1Bh, ⌂ for
// 7Fh). Code 00h, which the screen shows as a blank, is U+2400 (␀) here, so that text keeps it
// apart from a blank.
VEX_API char32_t Cp437Control(uint8_t code);

// The character text shows for any code: the control glyphs above, printable ASCII as itself,
// the upper half as Cp437High. No two codes share a character.
VEX_API char32_t Cp437Glyph(uint8_t code);
// The code whose glyph a character is (ASCII 20h-7Eh as itself); nothing for a character the
// code page does not show.
VEX_API std::optional<uint8_t> Cp437GlyphCode(char32_t character);
// Code page 437 bytes as UTF-8 text in which every byte is its glyph: no control character
// survives, so the text is safe to show on any terminal and goes back byte for byte.
VEX_API std::string Cp437GlyphsToUtf8(std::string_view text);

// Upper case as the PC upper-cases: a-z, and ä ö ü é ñ å ç to their capitals.
VEX_API uint8_t Cp437UpperCase(uint8_t code);

// A character (below U+10000, as every code page 437 character is) appended in UTF-8.
VEX_API void AppendUtf8(std::string& out, char32_t c);

}  // namespace vex::pc
