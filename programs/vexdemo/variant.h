// What tells the two demonstration programs apart: the menu's wording and hot letters, the
// title's first colour, and the program's own start-up check and fourth item, which the
// program's main supplies.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace vex::demo {

struct MenuItemText {
    std::string hot_letter;
    std::string rest;
};

struct Variant {
    std::array<MenuItemText, 6> items;
    int16_t title_colour;  // the colour ShowTitle clears the screen in
};

Variant VexdemoVariant();
Variant VexformVariant();

}  // namespace vex::demo
