/*
 * Gives input code the PC's upper-casing by forwarding to the shared code page rule.
 */
#include <cstdint>

#include "vex/input/menu_bar.h"
#include "vex/pc/cp437.h"

namespace vex::input {

uint8_t UpperCase(uint8_t c) {
    return pc::Cp437UpperCase(c);
}

}  // namespace vex::input
