/*
 * Moves a highlight bar over a menu by swapping attribute bytes in screen memory. MenuBar checks
 * the geometry, places the bar, then loops over keys until Enter. Each move runs Restore, the
 * change of MenuRow and Highlight in that order, since both work on the row MenuRow names and
 * share MenuSavedAttributes.
 */
#include "vex/input/menu_bar.h"

#include "vex/dos/runtime_error.h"
#include "vex/pc/keyboard.h"

namespace vex::input {

namespace {

// Takes k from 0 to 55; entry 0 exists but the bar's cells count from 1.
int16_t& Entry(std::array<int16_t, 56>& table, int k, console::Where where) {
    if (k < 0 || k >= static_cast<int>(table.size()))
        dos::Raise(dos::err::kSubscriptOutOfRange, where);
    return table[k];
}

const std::string& Entry(const std::array<std::string, 26>& table, int i, console::Where where) {
    if (i < 0 || i >= static_cast<int>(table.size()))
        dos::Raise(dos::err::kSubscriptOutOfRange, where);
    return table[i];
}

}  // namespace

// The attribute byte of cell k of the bar on MenuRow, straight in screen memory.
static pc::Address BarAttribute(pc::Machine& m, int row, int column, int k) {
    // Each cell is a character byte followed by its attribute, 160 bytes to a row. Row 2, column
    // 3, k 1 gives 160 + 4 + 0 + 1 = 165.
    return {m.ScreenSegment(),
            static_cast<uint16_t>(160 * (row - 1) + 2 * (column - 1) + 2 * (k - 1) + 1)};
}

// Must not run twice on a row without Restore between, or the bar's own attribute would be saved
// as the one beneath it.
void Menu::Highlight(console::Where where) {
    pc::Machine& m = console_.machine();
    for (int k = 1; k <= MenuWidth; ++k) {
        pc::Address a = BarAttribute(m, MenuRow, MenuColumn, k);
        Entry(MenuSavedAttributes, k, where) = m.memory().Read8(a);
        m.memory().Write8(a, static_cast<uint8_t>(MenuAttribute));
    }
    // The bar is where the user looks while the cursor is hidden.
    m.display().SetFocus(MenuRow, MenuColumn, MenuWidth);
    m.ScreenChanged();
}

void Menu::Restore(console::Where where) {
    pc::Machine& m = console_.machine();
    for (int k = 1; k <= MenuWidth; ++k) {
        pc::Address a = BarAttribute(m, MenuRow, MenuColumn, k);
        m.memory().Write8(a, static_cast<uint8_t>(Entry(MenuSavedAttributes, k, where)));
    }
    m.ScreenChanged();
}

void Menu::MoveTo(int row, console::Where where) {
    Restore(where);
    MenuRow = static_cast<int16_t>(row);
    Highlight(where);
}

void Menu::MenuBar(console::Where where) {
    // The bar is written straight into screen memory: off the screen it would change other
    // memory, so every row it can reach and every cell it covers must be on the screen.
    const int rows = pc::Display::kRows, columns = pc::Display::kColumns;
    if (MenuWidth >= static_cast<int>(MenuSavedAttributes.size()))
        dos::Raise(dos::err::kSubscriptOutOfRange, where);
    if (MenuFirstRow < 1 || MenuLastRow > rows || MenuFirstRow > MenuLastRow || MenuColumn < 1 ||
        MenuWidth < 0 || MenuColumn + MenuWidth - 1 > columns ||
        (MenuResume != 0 && (MenuRow < MenuFirstRow || MenuRow > MenuLastRow)))
        dos::Raise(dos::err::kIllegalFunctionCall, where);
    // A resumed call finds the bar still on the screen, so the old attributes go back before
    // Highlight saves them again.
    if (MenuResume == 0)
        MenuRow = MenuFirstRow;
    else
        Restore(where);
    Highlight(where);
    const int items = MenuLastRow - MenuFirstRow + 1;
    for (;;) {
        console_.WaitForKey();
        std::string key = console_.ReadKey();
        if (key == "\r") return;
        if (key.size() == 1) {
            std::string upper(1, char(UpperCase(static_cast<uint8_t>(key[0]))));
            // The first matching entry wins when two items share a letter.
            for (int i = 1; i <= items; ++i) {
                if (Entry(MenuHotKeys, i, where) == upper) {
                    MoveTo(MenuFirstRow + i - 1, where);
                    break;
                }
            }
            continue;
        }
        const auto s = static_cast<uint8_t>(key[1]);
        using namespace pc::key;
        // Up on the first row and Down on the last fail the first two tests and wrap further down.
        if (s == kDown && MenuRow < MenuLastRow)
            MoveTo(MenuRow + 1, where);
        else if (s == kUp && MenuRow > MenuFirstRow)
            MoveTo(MenuRow - 1, where);
        else if ((s == kUp && MenuRow == MenuFirstRow) || s == kEnd || s == kPgDn)
            MoveTo(MenuLastRow, where);
        else if ((s == kDown && MenuRow == MenuLastRow) || s == kHome || s == kPgUp)
            MoveTo(MenuFirstRow, where);
    }
}

}  // namespace vex::input
