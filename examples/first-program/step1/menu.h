// Step 1: a menu. The items are printed in a frame, then the highlight bar picks one.
#pragma once

#include <array>
#include <string>

#include "vex/console/boxes.h"
#include "vex/console/console.h"
#include "vex/input/menu_bar.h"

namespace contacts {

// Draws the menu and returns the item chosen with Enter: 1 Add, 2 Report, 3 Quit.
inline int ChooseItem(vex::console::Console& console, vex::console::Boxes& boxes,
                      vex::input::Menu& menu) {
    static const std::array<std::string, 3> items = {"Add a contact", "Report", "Quit"};
    console.SetColor(2, 0);  // green on black
    console.ClearScreen();
    boxes.BoxRow = 8;  // a frame of 5 rows by 24 columns from row 8, column 28
    boxes.BoxColumn = 28;
    boxes.BoxHeight = 5;
    boxes.BoxWidth = 24;
    boxes.BoxLevel = 1;
    boxes.DrawBox();
    for (int i = 0; i < 3; ++i) {
        console.Locate(9 + i, 30);
        console.PrintText(items[i]);
        menu.MenuHotKeys[i + 1] = items[i].substr(0, 1);  // entry 1 is the first item's letter
    }
    menu.MenuFirstRow = 9;
    menu.MenuLastRow = 11;
    menu.MenuColumn = 29;
    menu.MenuWidth = 22;
    menu.MenuAttribute = 14;  // yellow on black
    menu.MenuResume = 0;      // the bar starts on the first item
    menu.MenuBar();
    return menu.MenuRow - menu.MenuFirstRow + 1;  // MenuRow is the chosen item's screen row
}

}  // namespace contacts
