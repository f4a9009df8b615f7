/*
 * Keeps cursor, colour and focus in members but the characters in the machine's screen memory, and
 * reports changes to the machine through ScreenChanged. Put is the main path: it settles a pending
 * wrap through NewLine, which may scroll, then stores the cell and advances.
 */
#include "vex/pc/display.h"

#include <algorithm>

#include "vex/pc/machine.h"

namespace vex::pc {

namespace {
// A cell is two bytes, character then attribute, and a row 160: row 2, column 3 is offset 164.
// Nothing is clamped here, so callers must pass rows 1-25 and columns 1-80.
Address CellAddress(const Machine& m, int row, int column) {
    return {m.ScreenSegment(), static_cast<uint16_t>((row - 1) * 160 + (column - 1) * 2)};
}
}  // namespace

void Display::MoveTo(int row, int column) {
    focus_ = {};
    row_ = std::clamp(row, 1, kRows);
    column_ = std::clamp(column, 1, kColumns);
    wrap_pending_ = false;
    machine_.ScreenChanged();
}

void Display::SetCursorVisible(bool on) {
    if (on) focus_ = {};
    visible_ = on;
    machine_.ScreenChanged();
}

void Display::SetFocus(int row, int column, int width) {
    // The span is cut at the right edge: column 70 with width 20 keeps 80 - 70 + 1 = 11 cells.
    focus_ = {std::clamp(row, 1, kRows), std::clamp(column, 1, kColumns),
              std::clamp(width, 0, kColumns - std::clamp(column, 1, kColumns) + 1)};
    machine_.ScreenChanged();
}

void Display::SetCursorShape(int start, int stop) {
    shape_start_ = start;
    shape_stop_ = stop;
    machine_.ScreenChanged();
}

uint8_t Display::CharAt(int row, int column) const {
    return machine_.memory().Read8(CellAddress(machine_, row, column));
}

uint8_t Display::AttributeAt(int row, int column) const {
    return machine_.memory().Read8(CellAddress(machine_, row, column) + 1);
}

void Display::SetCell(int row, int column, uint8_t ch, uint8_t attr) {
    Address a = CellAddress(machine_, row, column);
    machine_.memory().Write8(a, ch);
    machine_.memory().Write8(a + 1, attr);
    machine_.ScreenChanged();
}

void Display::Put(uint8_t ch) {
    if (wrap_pending_) NewLine();
    SetCell(row_, column_, ch, attribute_);
    if (column_ < kColumns)
        ++column_;
    else
        wrap_pending_ = true;
}

void Display::NewLine() {
    wrap_pending_ = false;
    column_ = 1;
    if (row_ < kRows)
        ++row_;
    else
        ScrollUp();
    machine_.ScreenChanged();
}

void Display::ScrollUp() {
    Memory& mem = machine_.memory();
    auto cells = mem.Bytes({machine_.ScreenSegment(), 0}, kRows * kColumns * 2);
    // A forward copy suits this overlap, as the target lies before the source. The bottom row
    // still holds its old cells afterwards, hence the loop.
    std::copy(cells.begin() + kColumns * 2, cells.end(), cells.begin());
    for (int c = 1; c <= kColumns; ++c)
        SetCell(kRows, c, ' ', attribute_);
}

void Display::Clear() {
    // Every cell, then one change told: the back end hears of the clear once, not 2,000 times.
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kColumns; ++c) {
            const Address a = CellAddress(machine_, r, c);
            machine_.memory().Write8(a, ' ');
            machine_.memory().Write8(a + 1, attribute_);
        }
    machine_.ScreenChanged();
    // MoveTo also drops the focus and a pending wrap.
    MoveTo(1, 1);
}

}  // namespace vex::pc
