#include "vex/terminal/cp437.h"

#include <array>
#include <string_view>

#include "vex/pc/cp437.h"

namespace vex::terminal {

namespace {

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

// One letter per code, 43 in all: a missing one would shift the codes after it. C4h reads index
// 20, 'q'.
static_assert(kDec.size() == 0xDB - 0xB0);
static_assert(kAsciiLow.size() == 32 && kAsciiHigh.size() == 128);

}  // namespace

char32_t Cp437ToUnicode(uint8_t code) {
    if (code == 0) return U' ';
    if (code < 32 || code == 127) return pc::Cp437Control(code);
    if (code == 0xFF) return U' ';
    if (code > 127) return pc::Cp437High(code);
    return code;
}

std::optional<uint8_t> UnicodeToCp437(char32_t character) {
    if (character >= 32 && character < 127) return static_cast<uint8_t>(character);
    // Only control characters get this far below A0h: 0-31, 127 and 80h-9Fh.
    if (character < 0xA0) return std::nullopt;
    return pc::Cp437HighCode(character);
}

char DecLineDrawing(uint8_t code) {
    // The table holds no NUL, so 0 is never a drawing letter.
    if (code < 0xB0 || code > 0xDA) return 0;
    return kDec[code - 0xB0];
}

char AsciiStandIn(uint8_t code) {
    if (code == 0) return ' ';
    if (code < 32) return kAsciiLow[code];
    if (code == 127) return '^';
    // 82h reads index 2, 'e'; FFh reads index 127, a blank.
    if (code > 127) return kAsciiHigh[code - 128];
    return static_cast<char>(code);
}

}  // namespace vex::terminal
