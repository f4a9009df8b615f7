/*
 * Draws framed boxes over the screen and puts the covered characters back, one cell at a time
 * through the console. DrawBox files the box's place, size and covered characters under its level;
 * RemoveBox works from that store, so BoxLevel must name the same level again while the other Box
 * fields may have changed. Overlapping boxes must come off in the reverse order of drawing,
 * because the later box saved parts of the earlier one.
 */
#include "vex/console/boxes.h"

#include "vex/dos/runtime_error.h"

namespace vex::console {

namespace {

void CheckLevel(int level, Where where) {
    if (level < 0 || level >= Boxes::kLevels) dos::Raise(dos::err::kSubscriptOutOfRange, where);
}

uint8_t& SavedCell(Boxes& b, int level, int j, int i, Where where) {
    if (j < 1 || j > Boxes::kMaxRows || i < 1 || i > Boxes::kMaxColumns)
        dos::Raise(dos::err::kSubscriptOutOfRange, where);
    return b.BoxSavedCells[level][j][i];
}

char FrameChar(int i, int j, int width, int height) {
    // Corners are tested first because they also meet the side and top tests. The left edge wins
    // in a box of width 1: with height 3 it is C9, BA, C8.
    if (i == 1 && j == 1) return '\xC9';           // top left
    if (i == 1 && j == height) return '\xC8';      // bottom left
    if (i == width && j == 1) return '\xBB';       // top right
    if (i == width && j == height) return '\xBC';  // bottom right
    if (i == 1 || i == width) return '\xBA';       // side
    if (j == 1 || j == height) return '\xCD';      // top or bottom
    return ' ';
}

}  // namespace

void Boxes::DrawBox(Where where) {
    const int level = BoxLevel;
    CheckLevel(level, where);
    BoxSavedRow[level] = BoxRow;
    BoxSavedColumn[level] = BoxColumn;
    BoxSavedWidth[level] = BoxWidth;
    BoxSavedHeight[level] = BoxHeight;
    const int top = BoxSavedRow[level], left = BoxSavedColumn[level];
    const int width = BoxSavedWidth[level], height = BoxSavedHeight[level];
    for (int i = 1; i <= width; ++i) {
        for (int j = 1; j <= height; ++j) {
            console_.Locate(top + j - 1, left + i - 1, where);
            // The character has to be read before the print below overwrites it.
            SavedCell(*this, level, j, i, where) =
                console_.ScreenChar(top + j - 1, left + i - 1, where);
            console_.PrintText(std::string(1, FrameChar(i, j, width, height)));
        }
    }
}

void Boxes::RemoveBox(Where where) {
    const int level = BoxLevel;
    CheckLevel(level, where);
    const int top = BoxSavedRow[level], left = BoxSavedColumn[level];
    // A level never drawn on still holds row 0 and column 0, which Locate refuses with error 5.
    console_.Locate(top, left, where);
    for (int i = 1; i <= BoxSavedWidth[level]; ++i) {
        for (int j = 1; j <= BoxSavedHeight[level]; ++j) {
            console_.Locate(top + j - 1, left + i - 1, where);
            console_.PrintText(std::string(1, char(SavedCell(*this, level, j, i, where))));
        }
    }
}

}  // namespace vex::console
