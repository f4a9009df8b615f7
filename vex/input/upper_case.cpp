#include <cstdint>

#include "vex/input/menu_bar.h"

namespace vex::input {

uint8_t UpperCase(uint8_t c) {
    if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 'A');
    switch (c) {
        case 0x84:
            return 0x8E;  // ä
        case 0x94:
            return 0x99;  // ö
        case 0x81:
            return 0x9A;  // ü
        case 0x82:
            return 0x90;  // é
        case 0xA4:
            return 0xA5;  // ñ
        case 0x86:
            return 0x8F;  // å
        case 0x87:
            return 0x80;  // ç
        default:
            return c;
    }
}

}  // namespace vex::input
