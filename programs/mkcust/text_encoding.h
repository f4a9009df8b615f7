// What mkcust's codes look like on its output: the ASCII it prints as itself, and the double-line
// frame of the status window as its Unicode box-drawing characters (UTF-8) or as ASCII
// stand-ins. Any other code beyond ASCII shows as '?'.
#pragma once

#include <cstdint>
#include <string>

namespace vex::mkcust {

std::string Utf8(uint8_t code);
std::string Ascii(uint8_t code);

}  // namespace vex::mkcust
