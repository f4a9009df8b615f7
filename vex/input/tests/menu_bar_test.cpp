/*
 * Runs the menu's moving bar over six painted items on a headless machine and judges it by the row
 * it returns and the attribute bytes it leaves. The constructor paints the items and fills in the
 * menu's settings; a test then queues its keys, calls MenuBar and reads MenuRow. Colours covered
 * by the bar have to come back even when it moves on in a later call, so one test makes three
 * calls on the same screen.
 */
#include "vex/input/menu_bar.h"

#include <gtest/gtest.h>

#include "vex/dos/runtime_error.h"
#include "vex/pc/headless.h"

namespace vex::input {
namespace {

using pc::key::Extended;

// Six items on rows 10-15 with the demonstration menu's bar: columns 29-51, attribute 14.
struct MenuScreen {
    pc::TestMachine m;
    console::Console con{m};
    Menu menu{con};

    MenuScreen() {
        con.SetColor(2, 0);
        const char* items[] = {"Date", "Time", "Password", "BTrieve", "Report", "Exit"};
        for (int i = 0; i < 6; ++i) {
            con.Locate(10 + i, 30);
            con.SetColor(10, 0);
            // The hot letter gets attribute 0x0A and the rest of the word 0x02. The second print
            // goes on where the first ended, so the letter sits in column 30 and the rest starts
            // in 31.
            con.PrintText(std::string(1, items[i][0]));
            con.SetColor(2, 0);
            con.PrintText(items[i] + 1);
            menu.MenuHotKeys[i + 1] = std::string(1, items[i][0]);
        }
        menu.MenuFirstRow = 10;
        menu.MenuLastRow = 15;
        menu.MenuColumn = 29;
        menu.MenuWidth = 23;
        menu.MenuAttribute = 14;
    }

    int Choose(std::initializer_list<std::string> keys) {
        m.Press(keys);
        menu.MenuBar();
        return menu.MenuRow;
    }
    // The cells on both sides are checked too, so a bar that is shifted or a column too wide
    // fails: 29 + 23 - 1 = 51.
    bool BarOn(int row) {
        for (int c = 29; c <= 51; ++c)
            if (m.Attr(row, c) != 14) return false;
        return m.Attr(row, 28) != 14 && m.Attr(row, 52) != 14;
    }
};

struct MenuBarTest : ::testing::Test, MenuScreen {};

TEST_F(MenuBarTest, TheFocusIsOnTheBarUntilTheCursorMoves) {
    const pc::Display& d = m.display();
    const int cursor_row = d.row(), cursor_column = d.column();
    ASSERT_EQ(Choose({Extended(80), Extended(80), "\r"}), 12);
    EXPECT_EQ(d.focus().row, 12);
    EXPECT_EQ(d.focus().column, 29);
    EXPECT_EQ(d.focus().width, 23);
    EXPECT_EQ(d.row(), cursor_row);  // the emulated cursor stays where it was
    EXPECT_EQ(d.column(), cursor_column);
    con.Locate(20, 1);
    EXPECT_EQ(d.focus().width, 0);
}

TEST_F(MenuBarTest, KeysMoveTheBarAndWrap) {
    const std::string up = Extended(72), down = Extended(80), home = Extended(71),
                      end = Extended(79), pgup = Extended(73), pgdn = Extended(81);
    struct Case {
        std::vector<std::string> keys;
        int row;
    } cases[] = {
        {{}, 10},
        {{down, down}, 12},
        {{up}, 15},         // up on the first item wraps to the last
        {{end, down}, 10},  // down on the last wraps to the first
        {{pgdn}, 15},
        {{end, pgup}, 10},
        {{end, home}, 10},
        {{"r"}, 14},  // hot letters in either case
        {{"P", "e"}, 15},
        {{"x", "\x1b", "\t", "1"}, 10},  // no meaning: nothing happens
        {{Extended(75), Extended(77), Extended(59), Extended(68)}, 10},
    };
    for (const auto& c : cases) {
        MenuScreen w;
        w.menu.MenuRow = 13;  // ignored by a first call
        for (const auto& k : c.keys)
            w.m.keyboard().Push(k);
        w.m.keyboard().Push("\r");
        w.menu.MenuBar();
        EXPECT_EQ(w.menu.MenuRow, c.row);
        EXPECT_TRUE(w.BarOn(c.row));
        for (int r = 10; r <= 15; ++r) {
            if (r != c.row) {
                EXPECT_EQ(w.m.Attr(r, 31), 0x02) << r;
            }
        }
        EXPECT_EQ(w.m.beeps(), 0);
    }
}

TEST_F(MenuBarTest, OnlyAttributesChangeAndAResumedCallPutsTheBarBack) {
    std::vector<std::string> rows;
    for (int r = 1; r <= 25; ++r)
        rows.push_back(m.Row(r));
    const auto cursor_row = con.CurrentRow(), cursor_column = con.CurrentColumn();
    EXPECT_EQ(Choose({Extended(80), Extended(80), "\r"}), 12);
    // With MenuResume set, the bar starts on the row in MenuRow instead of the first item: Enter
    // alone gives 12 again, and Up then gives 11, where a fresh start would have wrapped to 15.
    menu.MenuResume = 1;
    EXPECT_EQ(Choose({"\r"}), 12);
    EXPECT_TRUE(BarOn(12));
    EXPECT_EQ(Choose({Extended(72), "\r"}), 11);
    EXPECT_EQ(m.Attr(12, 30), 0x0A);  // the hot letter's colour came back
    EXPECT_EQ(m.Attr(12, 29), 0x07);  // never written: the screen's first colour
    for (int r = 1; r <= 25; ++r)
        EXPECT_EQ(m.Row(r), rows[r - 1]);
    EXPECT_EQ(con.CurrentRow(), cursor_row);
    EXPECT_EQ(con.CurrentColumn(), cursor_column);
}

TEST_F(MenuBarTest, TheUpperOfTwoItemsWithTheSameLetterWins) {
    menu.MenuHotKeys[5] = "D";
    // End puts the bar on row 15 first, so the d has to move it; rows 10 and 14 both answer to
    // that letter.
    EXPECT_EQ(Choose({Extended(79), "d", "\r"}), 10);
}

TEST_F(MenuBarTest, TheMonochromeScreenIsUsedWhenTheEquipmentByteSaysSo) {
    m.SetMonochrome(true);
    m.Press({"\r"});
    menu.MenuBar();
    // Read straight from segment B000: 9 rows of 160 bytes, 28 cells of 2 bytes and 1 more give
    // offset 1497, the attribute of row 10, column 29.
    EXPECT_EQ(m.memory().Read8({0xB000, 160 * 9 + 2 * 28 + 1}), 14);
}

TEST_F(MenuBarTest, ATableOverrunIsErrorNineAndARowOffTheScreenFive) {
    menu.MenuWidth = 56;
    m.Press({"\r"});
    try {
        menu.MenuBar();
        FAIL();
    } catch (const dos::RuntimeError& e) {
        EXPECT_EQ(e.number(), 9);
    }
    menu.MenuWidth = 23;
    menu.MenuFirstRow = 1;
    menu.MenuLastRow = 26;  // 26 items: the last one off the screen, checked before any key
    // Drops an Enter that the failed call may have left, so that the count of 1 at the end can
    // only be the unread q.
    m.keyboard().Clear();
    m.Press({"q"});
    try {
        menu.MenuBar();
        FAIL();
    } catch (const dos::RuntimeError& e) {
        EXPECT_EQ(e.number(), 5);
    }
    EXPECT_EQ(m.keyboard().Size(), 1u);
}

}  // namespace
}  // namespace vex::input
