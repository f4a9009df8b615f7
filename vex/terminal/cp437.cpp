#include "vex/terminal/cp437.h"

#include <array>
#include <string_view>

#include "vex/pc/cp437.h"

namespace vex::terminal {

namespace {

// The glyphs of codes 0-31 (those of 128-255 are the code page's own, pc::Cp437High).
constexpr std::array<char32_t, 32> kLow = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};

// DEC special graphics letters for B0h-DAh, the box-drawing codes.
constexpr std::string_view kDec =
    "aaaxuuukkuxkjjjk"   // B0h
    "mvwtqnttmlvwtqnvv"  // C0h-CFh, D0h
    "wwmmllnnjl";        // D1h-DAh

// ASCII stand-ins for 1-31 and 127-255.
constexpr std::string_view kAsciiLow = " oo****.#oOmfdd*><|!PS_|^v><L-^v";
constexpr std::string_view kAsciiHigh =
    "CueaaaaceeeiiiAA"   // 80h
    "EaAooouuyOUcLYPf"   // 90h
    "aiounNao?--%%!<>"   // A0h
    "###|++++++|+++++"   // B0h
    "++++-++++++++=++"   // C0h
    "+++++++++++#####"   // D0h
    "aBGpSsutFTOd8fen"   // E0h
    "=+><()/~o..vn2# ";  // F0h

static_assert(kDec.size() == 0xDB - 0xB0);
static_assert(kAsciiLow.size() == 32 && kAsciiHigh.size() == 128);

}  // namespace

char32_t Cp437ToUnicode(uint8_t code) {
    if (code < 32) return kLow[code];
    if (code == 127) return U'\u2302';
    if (code == 0xFF) return U' ';
    if (code > 127) return pc::Cp437High(code);
    return code;
}

std::optional<uint8_t> UnicodeToCp437(char32_t character) {
    if (character >= 32 && character < 127) return static_cast<uint8_t>(character);
    if (character < 0xA0) return std::nullopt;
    return pc::Cp437HighCode(character);
}

char DecLineDrawing(uint8_t code) {
    if (code < 0xB0 || code > 0xDA) return 0;
    return kDec[code - 0xB0];
}

char AsciiStandIn(uint8_t code) {
    if (code == 0) return ' ';
    if (code < 32) return kAsciiLow[code];
    if (code == 127) return '^';
    if (code > 127) return kAsciiHigh[code - 128];
    return static_cast<char>(code);
}

}  // namespace vex::terminal
