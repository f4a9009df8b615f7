// The two ways the date and time routines look at a piece of text: as a number, and in order
// against other texts. Both read only the characters the text has.
#pragma once

#include <cstdint>
#include <string_view>

#include "vex/pc/api.h"

namespace vex::datetime {

// The numeric value of a text: leading blanks are skipped, then an optional sign and the decimal
// digits up to the first character that cannot continue the number are read; a text with no
// digits there is worth 0. A value beyond the 32-bit range stops at its bound.
VEX_API int32_t NumericValue(std::string_view text);

// Texts in order, character by character by code (0-255), a shorter text ordering before a
// longer one that it begins: negative, zero or positive as a is before, equal to or after b.
VEX_API int TextCompare(std::string_view a, std::string_view b);
// True when low <= text <= high in that order.
VEX_API bool TextWithin(std::string_view text, std::string_view low, std::string_view high);

// The characters from position `start` (counted from 1) on, at most `length` of them; fewer, or
// none, where the text ends sooner.
VEX_API std::string_view Mid(std::string_view text, size_t start, size_t length);
// The last `length` characters, or the whole text when it is shorter.
VEX_API std::string_view Right(std::string_view text, size_t length);

}  // namespace vex::datetime
