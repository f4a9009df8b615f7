// Code page 437, the PC's character set, as the terminal shows it and as the keyboard types it.
//
// In a UTF-8 locale every code shows as its Unicode glyph (the codes below 32 and 127 as the
// PC's graphic symbols, 0 as a blank). Elsewhere the box-drawing codes use the terminal's
// line-drawing set where it has one, and every other code beyond ASCII an ASCII stand-in.
#pragma once

#include <cstdint>
#include <optional>

#include "vex/pc/api.h"

namespace vex::terminal {

// The Unicode character shown for a code; 0 and 255 show as a blank.
VEX_API char32_t Cp437ToUnicode(uint8_t code);

// The code page 437 code of a character typed on the keyboard, when the code page has it:
// ASCII as itself, the letters and signs of 80h-FFh by their code.
VEX_API std::optional<uint8_t> UnicodeToCp437(char32_t character);

// The letter of the DEC special graphics set that draws a box-drawing code ('q' for a
// horizontal line, 'l' for a top-left corner, ...); 0 for a code that is not a line.
VEX_API char DecLineDrawing(uint8_t code);

// A printable ASCII stand-in for a code without a terminal glyph ('+' for corners, '|', '-', 'e'
// for e-acute, ...). Printable ASCII stands for itself.
VEX_API char AsciiStandIn(uint8_t code);

// True when a code shows nothing but its background (a blank, NUL or 255).
inline bool IsBlank(uint8_t code) {
    return code == 0 || code == ' ' || code == 0xFF;
}

}  // namespace vex::terminal
