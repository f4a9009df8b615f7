/*
 * Drives the main menu of `Frame` on a headless machine and checks the result by reading
 * characters and attributes back from its screen. A test queues keystrokes, calls `Frame::Run`,
 * and regains control when the keys run out and `KeysExhausted` is thrown, or when the program
 * ends through `ProgramEnd`. Keys must therefore be typed before `Run` is called. The five item
 * actions are replaced by counters, so a test can tell an item that ran from one that was only
 * highlighted.
 */
#include "programs/vexdemo/frame.h"

#include <gtest/gtest.h>

#include <string>

#include "programs/vexdemo/library.h"
#include "vex/dos/program_end.h"
#include "vex/pc/headless.h"

namespace vex::demo {
namespace {

using pc::key::Extended;

std::string Blank(int n) {
    return std::string(n, ' ');
}

class FrameTest : public ::testing::Test {
  protected:
    pc::TestMachine m;
    Library lib{m};
    Frame frame{lib, VexdemoVariant()};
    // Only the first five entries are ever counted, since the sixth item, Exit to DOS, gets no
    // action here.
    int runs[6] = {};

    // The lambda copies `i`, so each action keeps its own index after the loop has ended.
    FrameTest() {
        for (int i = 0; i < 5; ++i)
            frame.actions[i] = [this, i] { ++runs[i]; };
    }

    // Runs the program until the scripted keys are used up.
    void RunUntilKeysEnd() { EXPECT_THROW(frame.Run(), pc::KeysExhausted); }

    // Finds the highlighted item by its attribute in column 29, one column left of the text, where
    // 14 marks the bar and 2 a plain row. Returns the screen row, 10 to 15, or 0 if no row is lit,
    // and fails the test if two are.
    int BarRow() {
        int found = 0;
        for (int row = 10; row <= 15; ++row) {
            if (m.Attr(row, 29) == 14) {
                EXPECT_EQ(found, 0) << "two bars";
                found = row;
            }
        }
        return found;
    }
};

TEST_F(FrameTest, FirstDrawingShowsTitleFrameItemsAndBarOnDateValidate) {
    RunUntilKeysEnd();
    EXPECT_EQ(m.Text(2, 35, 11), "Vex Systems");
    EXPECT_EQ(m.Attr(2, 35), 10);
    EXPECT_EQ(m.Text(3, 32, 17), "Include File Demo");
    EXPECT_EQ(m.Attr(3, 32), 2);
    EXPECT_EQ(m.Text(4, 37, 9), "Main Menu");
    const char* rows[] = {"Date Validate", "Time ValiDate",   "Password Demo",
                          "BTrieve Test",  "Report Routines", "Exit to DOS"};
    for (int i = 0; i < 6; ++i) {
        std::string text = rows[i];
        EXPECT_EQ(m.Text(10 + i, 30, int(text.size())), text);
        // An item fills 22 columns, 30 to 51, up to the frame at 52. "Date Validate" has 13
        // letters, so 9 blanks must follow it.
        EXPECT_EQ(m.Text(10 + i, 30 + int(text.size()), 22 - int(text.size())),
                  Blank(22 - int(text.size())));
        EXPECT_EQ(m.Attr(10 + i, 31), i == 0 ? 14 : 2) << "row " << 10 + i;
        EXPECT_EQ(lib.menu.MenuHotKeys[i + 1], text.substr(0, 1));
    }
    // The double-line frame in green.
    EXPECT_EQ(m.display().CharAt(9, 28), 0xC9);
    EXPECT_EQ(m.display().CharAt(9, 52), 0xBB);
    EXPECT_EQ(m.display().CharAt(16, 28), 0xC8);
    EXPECT_EQ(m.display().CharAt(16, 52), 0xBC);
    EXPECT_EQ(m.display().CharAt(12, 28), 0xBA);
    EXPECT_EQ(m.display().CharAt(9, 40), 0xCD);
    EXPECT_EQ(m.Attr(9, 28), 2);
    EXPECT_EQ(BarRow(), 10);
    EXPECT_TRUE(m.display().cursor_visible());
    EXPECT_EQ(m.display().row(), 16);
    EXPECT_EQ(m.display().column(), 1);
}

TEST(FrameItems, ItemRunsOnEnterAndTheMenuComesBackAsTheLoopSays) {
    struct Case {
        const char* keys;
        int item;
        bool redrawn;  // the page is drawn anew and the bar starts on Date Validate
    };
    const Case cases[] = {
        {"d", 1, false}, {"T", 2, false}, {"p", 3, true}, {"B", 4, true}, {"r", 5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // A new machine for each case, because the bar position and `MenuResume` outlive a run.
        pc::TestMachine m;
        Library lib{m};
        Frame frame{lib, VexdemoVariant()};
        int runs[6] = {};
        for (int i = 0; i < 5; ++i)
            frame.actions[i] = [&runs, i] { ++runs[i]; };
        m.Type(c.keys);
        m.Type("\r");
        EXPECT_THROW(frame.Run(), pc::KeysExhausted);
        EXPECT_EQ(runs[c.item - 1], 1);
        int bar = 0;
        for (int row = 10; row <= 15; ++row)
            if (m.Attr(row, 29) == 14) bar = row;
        // Item 2 without a redraw leaves the bar on row 9 + 2 = 11, while item 4 with a redraw
        // puts it back on row 10.
        EXPECT_EQ(bar, c.redrawn ? 10 : 9 + c.item);
        EXPECT_FALSE(m.display().cursor_visible());
        EXPECT_EQ(lib.menu.MenuResume, c.redrawn ? 0 : 1);
    }
}

TEST_F(FrameTest, HotLetterOnlyMovesTheBar) {
    m.Type("r");
    RunUntilKeysEnd();
    for (int runs_of_item : runs)
        EXPECT_EQ(runs_of_item, 0);
    EXPECT_EQ(BarRow(), 14);
}

TEST_F(FrameTest, ExitAnsweredNoPutsEverythingBack) {
    m.Type("e");
    RunUntilKeysEnd();
    // The screen before the question, with the bar on Exit to DOS.
    std::string before[25];
    for (int row = 1; row <= 25; ++row)
        before[row - 1] = m.Row(row);

    pc::TestMachine m2;
    Library lib2{m2};
    Frame frame2{lib2, VexdemoVariant()};
    // The letter moves the bar, Enter raises the question, Esc and x are refused there, and n
    // returns to the menu, where the keys run out.
    m2.Type("e\r\x1bxn");
    EXPECT_THROW(frame2.Run(), pc::KeysExhausted);
    EXPECT_EQ(m2.beeps(), 2);  // Esc and x at the question
    for (int row = 1; row <= 25; ++row)
        EXPECT_EQ(m2.Row(row), before[row - 1]) << row;
    EXPECT_EQ(m2.Text(23, 35, 15), Blank(15));
    for (int row = 10; row <= 15; ++row)
        EXPECT_EQ(m2.Attr(row, 29), row == 15 ? 14 : 2);
}

TEST_F(FrameTest, ExitAnsweredYesShowsTheClosingScreenAndEndsNormally) {
    m.Type("e\ry");
    try {
        frame.Run();
        FAIL() << "the program did not end";
    } catch (const dos::ProgramEnd& end) {
        EXPECT_EQ(end.status, dos::exit_status::kNormal);
    }
    for (int row = 1; row <= 25; ++row) {
        std::string expected = Blank(80);
        // Offsets count from 0 and columns from 1, so offset 24 is column 25, the cell whose
        // colour is checked below.
        if (row == 11) expected.replace(24, 29, "Another fine product from....");
        if (row == 14) expected.replace(30, 11, "VEX SYSTEMS");
        EXPECT_EQ(m.Row(row), expected) << row;
    }
    EXPECT_EQ(m.Attr(11, 25), 2);
    EXPECT_EQ(m.Attr(14, 31), 10);
    EXPECT_EQ(m.Attr(1, 1), 2);
    EXPECT_EQ(m.display().row(), 16);
    EXPECT_EQ(m.display().column(), 1);
    EXPECT_EQ(m.display().attribute(), 2);
}

TEST_F(FrameTest, MeaninglessKeysAtTheMenuAreSilent) {
    m.Press({"\x1b", "\t", Extended(pc::key::kLeft), Extended(pc::key::kRight),
             Extended(pc::key::kF1), Extended(pc::key::kF10), "z", "5"});
    RunUntilKeysEnd();
    EXPECT_EQ(m.beeps(), 0);
    EXPECT_EQ(BarRow(), 10);
}

}  // namespace
}  // namespace vex::demo
