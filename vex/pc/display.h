// The display state beside the text screen's cells: the cursor (place, visibility, shape), the
// current colour, and the teletype steps that write at the cursor and scroll.
//
// The cells themselves are the 4000 bytes of screen memory; Display reads and writes them in the
// Machine's memory at the segment the equipment byte selects. Rows and columns count from 1.
// Writing the 80th cell of a row leaves the cursor on that cell with a wrap pending: the next
// character goes to column 1 of the next row (scrolling at the bottom) and a line end after it
// moves one row only, so a cell in the bottom-right corner can be written without scrolling.
#pragma once

#include <cstdint>

#include "vex/pc/api.h"

namespace vex::pc {

class Machine;

// The text screen's state: cursor, colour and cells (which live in screen memory).
class VEX_API Display {
  public:
    // The screen's size.
    static constexpr int kRows = 25, kColumns = 80;

    // The display of `machine`, whose memory holds the cells.
    explicit Display(Machine& machine) : machine_(machine) {}

    // The cursor's place (1-based); wrap_pending() is true after a character was written in column
    // 80, until the next one goes to the next row. MoveTo places the cursor.
    int row() const { return row_; }
    int column() const { return column_; }
    bool wrap_pending() const { return wrap_pending_; }
    void MoveTo(int row, int column);

    // The cursor's visibility and shape (first and last scan lines, 0-31).
    bool cursor_visible() const { return visible_; }
    void SetCursorVisible(bool on);
    int shape_start() const { return shape_start_; }
    int shape_stop() const { return shape_stop_; }
    void SetCursorShape(int start, int stop);

    // The focus: where the user's attention is while the cursor is hidden (a menu's bar: its
    // row, first column and width). It shows nothing by itself; a back end leaves its own cursor
    // there, which screen readers follow, and may mark the span where colours cannot show it.
    // Any cursor move, showing the cursor, or clearing the screen ends it.
    struct Focus {
        // The focus's row, first column and width.
        int row = 0, column = 0, width = 0;  // width 0: no focus
    };
    // The focus, and setting it.
    const Focus& focus() const { return focus_; }
    void SetFocus(int row, int column, int width);

    // The current colour, as an attribute byte.
    uint8_t attribute() const { return attribute_; }
    void SetAttribute(uint8_t a) { attribute_ = a; }

    // A cell's character and attribute byte, read and written in screen memory (rows 1-25, columns
    // 1-80).
    uint8_t CharAt(int row, int column) const;
    uint8_t AttributeAt(int row, int column) const;
    void SetCell(int row, int column, uint8_t ch, uint8_t attr);

    // Teletype: writes ch at the cursor in the current colour and advances.
    void Put(uint8_t ch);
    // Cursor to column 1 of the next row, scrolling up one row at the bottom.
    void NewLine();
    // Every row moves up one; the bottom row is blanked in the current colour.
    void ScrollUp();
    // Every cell becomes a blank in the current colour; the cursor goes home.
    void Clear();

  private:
    Machine& machine_;
    int row_ = 1, column_ = 1;
    bool wrap_pending_ = false;
    bool visible_ = true;
    int shape_start_ = 6, shape_stop_ = 7;
    uint8_t attribute_ = 0x07;
    Focus focus_;
};

}  // namespace vex::pc
