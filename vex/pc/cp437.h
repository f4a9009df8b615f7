// Code page 437, the PC's character set: the characters of its upper half, its rule for upper
// case, and UTF-8 for the host. The display, the keyboard and the DOS file names all use it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vex/pc/api.h"

namespace vex::pc {

// The character that code 80h-FFh stands for (letters, signs, box drawing, Greek, ...).
VEX_API char32_t Cp437High(uint8_t code);
// The code 80h-FFh of a character; nothing when the upper half does not have it.
VEX_API std::optional<uint8_t> Cp437HighCode(char32_t character);

// Upper case as the PC upper-cases: a-z, and ä ö ü é ñ å ç to their capitals.
VEX_API uint8_t Cp437UpperCase(uint8_t code);

// A character (below U+10000, as every code page 437 character is) appended in UTF-8.
VEX_API void AppendUtf8(std::string& out, char32_t c);

}  // namespace vex::pc
