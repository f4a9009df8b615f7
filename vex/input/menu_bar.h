// The highlight-bar menu. The caller has drawn the items, one per row; MenuBar marks the current
// item by replacing the attribute bytes of a strip of its row in screen memory (the characters
// stay), moves the bar with the cursor keys and the hot letters, and returns the row on which
// Enter was pressed. Meaningless keys are ignored without a sound. Hot letters are entries 1 to
// n of MenuHotKeys (entry 1 for the item on MenuFirstRow), and MenuRow on return is a screen row:
// the item number is MenuRow - MenuFirstRow + 1.
//
// Run-time errors, each naming the caller's statement: a menu row off the screen (rows 1-25),
// MenuFirstRow above MenuLastRow, a bar reaching past column 80, or a resumed call (MenuResume
// not 0) with MenuRow outside the menu is error 5, before anything changes; a bar wider than 55
// cells (the size of MenuSavedAttributes) is error 9.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "vex/console/console.h"
#include "vex/pc/api.h"

namespace vex::input {

// The menu routine and its shared variables.
class VEX_API Menu {
  public:
    // The bar is drawn into the screen memory of `console`'s machine.
    explicit Menu(console::Console& console) : console_(console) {}

    int16_t MenuFirstRow = 0;   // row of the first item
    int16_t MenuLastRow = 0;    // row of the last item
    int16_t MenuColumn = 0;     // column of the bar's first cell
    int16_t MenuWidth = 0;      // cells the bar covers
    int16_t MenuAttribute = 0;  // attribute byte written into the bar's cells
    int16_t MenuResume = 0;     // 0: start on the first item; else on MenuRow, bar still shown
    std::array<std::string, 26> MenuHotKeys;  // entry i: the hot letter of item i (upper case)
    int16_t MenuRow = 0;                      // the highlighted row; on return the chosen one
    std::array<int16_t, 56> MenuSavedAttributes{};  // what lies under the bar, entries 1-width

    // Reads MenuFirstRow, MenuLastRow, MenuColumn, MenuWidth, MenuAttribute, MenuResume and
    // MenuHotKeys; sets MenuRow (the chosen screen row) and MenuSavedAttributes. Returns on Enter
    // only.
    void MenuBar(console::Where where = console::Where::current());

  private:
    void Highlight(console::Where where);
    void Restore(console::Where where);
    void MoveTo(int row, console::Where where);

    console::Console& console_;
};

// The library's upper-casing: a-z and the code page 437 letters with their capitals.
VEX_API uint8_t UpperCase(uint8_t c);

}  // namespace vex::input
