// A message for standard error, which is often a terminal: what vexrec says may quote what a
// file holds (a CSV header, a layout's field name, a file's name), and such bytes must not
// reach a terminal as controls that retitle, clear or recolour it.
#pragma once

#include <string>
#include <string_view>

namespace vex::vexrec {

// `text` (UTF-8) with each control character (00h-1Fh but the line feed, 7Fh) as its code page
// 437 glyph, as dump shows it, and each C1 control (U+0080-U+009F) or byte that is not UTF-8 as
// U+FFFD; everything else as it was.
std::string Shown(std::string_view text);

}  // namespace vex::vexrec
