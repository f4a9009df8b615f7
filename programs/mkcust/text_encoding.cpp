/*
 * Both encoders try the same steps in order: a printable code stands for itself, a frame code is
 * looked up in one shared table, and the rest falls to a blank for 0 or a question mark. Line
 * widths hold because each code gives one character, though in UTF-8 a frame character takes three
 * bytes.
 */
#include "programs/mkcust/text_encoding.h"

namespace vex::mkcust {

namespace {
struct Glyph {
    uint8_t code;
    const char* utf8;
    char ascii;
};
constexpr Glyph kFrame[] = {
    {0xC9, "\u2554", '+'}, {0xBB, "\u2557", '+'}, {0xC8, "\u255A", '+'},
    {0xBC, "\u255D", '+'}, {0xCD, "\u2550", '='}, {0xBA, "\u2551", '|'},
};
// Returns null for a code outside the table, which sends the caller on to its fallback.
const Glyph* Find(uint8_t code) {
    for (const Glyph& g : kFrame)
        if (g.code == code) return &g;
    return nullptr;
}
bool Printable(uint8_t code) {
    return code >= 0x20 && code < 0x7F;
}
}  // namespace

std::string Utf8(uint8_t code) {
    if (Printable(code)) return std::string(1, char(code));
    if (const Glyph* g = Find(code)) return g->utf8;
    return code == 0 ? " " : "?";
}

std::string Ascii(uint8_t code) {
    if (Printable(code)) return std::string(1, char(code));
    if (const Glyph* g = Find(code)) return std::string(1, g->ascii);
    return code == 0 ? " " : "?";
}

}  // namespace vex::mkcust
