// Window boxes: DrawBox draws a double-line frame with a blank interior in the current colour and
// keeps the characters it covers; RemoveBox writes them back. Six levels (0-5), each remembering
// the box last drawn on it; only characters are kept, not attributes. A level outside 0-5 or a
// box larger than 24 rows by 80 columns is run-time error 9 (the store's bounds), a cell off the
// screen error 5.
#pragma once

#include <array>
#include <cstdint>

#include "vex/console/console.h"
#include "vex/pc/api.h"

namespace vex::console {

// The box routines and their store of what each level covers.
class VEX_API Boxes {
  public:
    // The store's bounds: levels 0-5, boxes of up to 24 rows by 80 columns.
    static constexpr int kLevels = 6, kMaxRows = 24, kMaxColumns = 80;

    // The boxes are drawn through `console`, in its current colour.
    explicit Boxes(Console& console) : console_(console) {}

    // The box to draw: top row, left column, rows and columns (frame included), level.
    int16_t BoxRow = 0, BoxColumn = 0, BoxHeight = 0, BoxWidth = 0, BoxLevel = 0;

    // The store, per level; the cells are indexed [level][row offset 1-24][column offset 1-80].
    std::array<int16_t, kLevels> BoxSavedRow{}, BoxSavedColumn{}, BoxSavedWidth{}, BoxSavedHeight{};
    std::array<std::array<std::array<uint8_t, kMaxColumns + 1>, kMaxRows + 1>, kLevels>
        BoxSavedCells{};

    // Reads BoxRow, BoxColumn, BoxHeight, BoxWidth and BoxLevel; keeps them and the characters
    // under the box in the level's Saved variables, then draws the frame with a blank inside. Error
    // 9 for a level outside 0-5 or a box larger than the store, 5 for a cell off the screen; both
    // name the caller's statement.
    void DrawBox(Where where = Where::current());
    // Writes back the characters the box last drawn on level BoxLevel covered (BoxSaved variables
    // of that level); reads only BoxLevel. The same errors as DrawBox.
    void RemoveBox(Where where = Where::current());

  private:
    Console& console_;
};

}  // namespace vex::console
