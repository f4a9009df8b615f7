/*
 * Draws boxes on a test machine and reads back the characters, colours and cursor. The box fields
 * act as the arguments of DrawBox and RemoveBox, so each test sets them first, and a later call
 * reuses whatever was set last.
 */
#include "vex/console/boxes.h"

#include <gtest/gtest.h>

#include "vex/dos/runtime_error.h"
#include "vex/dos/tests/error_of.h"
#include "vex/pc/headless.h"

namespace vex::console {
namespace {

using dos::testing::ErrorOf;

struct BoxesTest : ::testing::Test {
    pc::TestMachine m;
    Console con{m};
    Boxes boxes{con};

    // Height comes before width here, the reverse of the order in which DrawBox loops over them.
    void Set(int row, int column, int height, int width, int level) {
        boxes.BoxRow = row;
        boxes.BoxColumn = column;
        boxes.BoxHeight = height;
        boxes.BoxWidth = width;
        boxes.BoxLevel = level;
    }
};

TEST_F(BoxesTest, TheMenuFrameCoversRowsNineToSixteen) {
    con.SetColor(2, 0);
    // Height 8 from row 9 ends at row 16, and width 25 from column 28 ends at column 52, which is
    // why the cursor is expected at column 53.
    Set(9, 28, 8, 25, 1);
    boxes.DrawBox();
    EXPECT_EQ(m.Text(9, 28, 25), "\xC9" + std::string(23, '\xCD') + "\xBB");
    for (int r = 10; r <= 15; ++r)
        EXPECT_EQ(m.Text(r, 28, 25), "\xBA" + std::string(23, ' ') + "\xBA") << r;
    EXPECT_EQ(m.Text(16, 28, 25), "\xC8" + std::string(23, '\xCD') + "\xBC");
    EXPECT_EQ(m.Attr(12, 40), 0x02);
    EXPECT_EQ(con.CurrentRow(), 16);  // behind the last cell written
    EXPECT_EQ(con.CurrentColumn(), 53);
}

TEST_F(BoxesTest, RemoveBoxBringsBackTheCharactersInTheCurrentColour) {
    con.SetColor(10, 0);
    for (int r = 1; r <= 25; ++r) {
        con.Locate(r, 1);
        con.PrintText(std::string(80, char('A' + r % 26)));
    }
    const auto before = [&] {
        std::vector<std::string> rows;
        for (int r = 1; r <= 25; ++r)
            rows.push_back(m.Row(r));
        return rows;
    }();
    con.SetColor(2, 0);
    Set(7, 30, 4, 25, 1);
    boxes.DrawBox();
    // This box covers rows 5-14 and columns 40-59, so it overlaps the first one in rows 7-10,
    // columns 40-54. Its store holds that piece of the first frame, and it has to be removed
    // first.
    Set(5, 40, 10, 20, 2);  // over part of the level-1 box
    boxes.DrawBox();
    boxes.RemoveBox();
    EXPECT_EQ(m.Text(7, 30, 25), "\xC9" + std::string(23, '\xCD') + "\xBB");
    boxes.BoxLevel = 1;
    boxes.RemoveBox();
    for (int r = 1; r <= 25; ++r)
        EXPECT_EQ(m.Row(r), before[r - 1]) << r;
    EXPECT_EQ(m.Attr(8, 31), 0x02);  // restored text takes the current colour
    EXPECT_EQ(m.Attr(1, 1), 0x0A);
    boxes.RemoveBox();  // the entry stays: a second removal writes the same characters
    for (int r = 1; r <= 25; ++r)
        EXPECT_EQ(m.Row(r), before[r - 1]) << r;
}

TEST_F(BoxesTest, SmallBoxesFollowTheCornerRulesInOrder) {
    Set(1, 1, 1, 1, 0);
    boxes.DrawBox();
    EXPECT_EQ(m.Text(1, 1, 1), "\xC9");
    Set(3, 1, 1, 3, 0);
    boxes.DrawBox();
    EXPECT_EQ(m.Text(3, 1, 3), "\xC9\xCD\xBB");
    // A height of 0 draws nothing, not even a corner.
    Set(5, 1, 0, 3, 0);
    boxes.DrawBox();
    EXPECT_EQ(m.Text(5, 1, 3), "   ");
}

TEST_F(BoxesTest, TheCornerCellOfTheScreenDoesNotScroll) {
    con.Locate(1, 1);
    con.PrintText("keep");
    // The box fills rows 23-25 and columns 70-80, so its last cell is the bottom right one of the
    // screen. A scroll there would carry "keep" off row 1.
    Set(23, 70, 3, 11, 1);
    boxes.DrawBox();
    EXPECT_EQ(m.Text(25, 80, 1), "\xBC");
    EXPECT_EQ(m.Text(1, 1, 4), "keep");
}

TEST_F(BoxesTest, BadBoxesAreErrorsNineOrFive) {
    struct Case {
        int row, column, height, width, level, error;
    } cases[] = {
        {1, 1, 3, 3, 6, 9},                        // level beyond the store
        {1, 1, 3, 3, -1, 9}, {1, 1, 25, 3, 1, 9},  // 25 rows do not fit the store
        {1, 1, 3, 81, 1, 5},  // column 81 is off the screen before the store overflows
        {24, 1, 3, 3, 1, 5},  // reaches row 26
        {0, 1, 3, 3, 1, 5},
    };
    // The error number shows which check came first. A 25-row box from row 1 fits the screen and
    // fails on the store's 24 rows, while a 3-row box from row 24 fails on the screen at row 26.
    for (const auto& c : cases) {
        Set(c.row, c.column, c.height, c.width, c.level);
        EXPECT_EQ(ErrorOf([&] { boxes.DrawBox(); }), c.error)
            << c.row << "," << c.column << " " << c.height << "x" << c.width << " L" << c.level;
    }
    // RemoveBox reads only the level from the box fields, so the row and column left by the last
    // case do not matter.
    boxes.BoxLevel = 3;  // never drawn: its corner is (0, 0)
    EXPECT_EQ(ErrorOf([&] { boxes.RemoveBox(); }), 5);
}

}  // namespace
}  // namespace vex::console
