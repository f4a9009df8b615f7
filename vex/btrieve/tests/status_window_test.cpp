/*
 * Sets a status, operation and key number in the shared Btrieve object, runs the status routine
 * and compares the test machine's display cell by cell. The fixture turns the routine's two
 * outcomes, a plain return and a thrown ProgramEnd, into one int. The window test depends on
 * FillScreen, because cells the window leaves alone are checked by recomputing that pattern. The
 * message lookup is tested apart, without a machine.
 */
#include "vex/btrieve/status_window.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "vex/dos/program_end.h"
#include "vex/pc/headless.h"

namespace vex::btrieve {
namespace {

struct StatusWindowTest : ::testing::Test {
    pc::TestMachine m;
    console::Console con{m};
    Btrieve btr{m};
    BtrieveStatus window{con, btr};

    // Every cell holds a letter of its row in colour 1Eh; the window then writes in 2 on 0.
    void FillScreen() {
        for (int r = 1; r <= 25; ++r)
            for (int c = 1; c <= 80; ++c)
                m.display().SetCell(r, c, 'a' + (r + c) % 26, 0x1E);
        // SetCell takes its own attribute, so cursor and current colour are set separately here.
        // Colour 2 on 0 is attribute 02h, which tells the window's cells from the 1Eh ones, and
        // (20, 40) lies outside the window.
        con.Locate(20, 40);
        con.SetColor(2, 0);
    }
    // Recomputes the fill instead of reading the screen, so it still gives the old letters after
    // the window is drawn. From column 32 it returns 49 characters.
    std::string Old(int row, int from) const {
        std::string s;
        for (int c = from; c <= 80; ++c)
            s += char('a' + (row + c) % 26);
        return s;
    }
    // Runs the routine; the status of the program end, or -1 when it returned.
    int Show(int16_t status, int16_t op, int16_t key_num) {
        btr.BtrStatus = status;
        btr.BtrOp = op;
        btr.BtrKeyNum = key_num;
        try {
            window.ShowBtrieveStatus();
        } catch (const dos::ProgramEnd& end) {
            EXPECT_TRUE(end.report.empty());
            return end.status;
        }
        return -1;
    }
};

TEST_F(StatusWindowTest, SuccessAndExpectedConditionsReturnAndTouchNothing) {
    FillScreen();
    std::string before;
    // Character and attribute alternate, 4000 bytes for the screen, so a change of colour alone
    // also shows.
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c)
            before += char(m.display().CharAt(r, c)), before += char(m.Attr(r, c));
    // None of these codes has a message in the table below, but a missing message does not decide
    // the outcome: 33 and -7 have none either and still end the program.
    for (int16_t status : {0, 4, 5, 9, 11, 35, 59, 80, 84, 85}) {
        EXPECT_EQ(Show(status, 2, 0), -1) << status;
        std::string after;
        for (int r = 1; r <= 25; ++r)
            for (int c = 1; c <= 80; ++c)
                after += char(m.display().CharAt(r, c)), after += char(m.Attr(r, c));
        EXPECT_EQ(after, before) << status;
        EXPECT_EQ(con.CurrentRow(), 20);
        EXPECT_EQ(con.CurrentColumn(), 40);
    }
}

TEST(StatusMessage, EveryCodeIsMatchedExactly) {
    const std::map<int, std::string> groups = {
        {1, "Bad Operation Code"},
        {41, "Bad Operation Code"},
        {2, "Disk error or Full"},
        {15, "Disk error or Full"},
        {18, "Disk error or Full"},
        {19, "Disk error or Full"},
        {25, "Disk error or Full"},
        {32, "Disk error or Full"},
        {3, "OPEN failure"},
        {12, "OPEN failure"},
        {14, "OPEN failure"},
        {47, "OPEN failure"},
        {88, "OPEN failure"},
        {6, "KEY errors"},
        {7, "KEY errors"},
        {10, "KEY errors"},
        {21, "KEY errors"},
        {26, "KEY errors"},
        {27, "KEY errors"},
        {29, "KEY errors"},
        {44, "KEY errors"},
        {45, "KEY errors"},
        {49, "KEY errors"},
        {55, "KEY errors"},
        {8, "Positioning Error"},
        {23, "Positioning Error"},
        {82, "Positioning Error"},
        {13, "Extension File Error"},
        {31, "Extension File Error"},
        {34, "Extension File Error"},
        {16, "Expansion Problems"},
        {17, "Closing Problems"},
        {20, "BTreive set-up Error"},
        {36, "BTreive set-up Error"},
        {53, "BTreive set-up Error"},
        {57, "BTreive set-up Error"},
        {58, "BTreive set-up Error"},
        {86, "BTreive set-up Error"},
        {87, "BTreive set-up Error"},
        {94, "BTreive set-up Error"},
        {120, "BTreive set-up Error"},
        {22, "Invalid Record Def."},
        {24, "Invalid Record Def."},
        {28, "Invalid Record Def."},
        {54, "Invalid Record Def."},
        {30, "Invalid File Type"},
        {46, "Invalid File Type"},
        {37, "Transaction Error"},
        {38, "Transaction Error"},
        {39, "Transaction Error"},
        {40, "Transaction Error"},
        {83, "Transaction Error"},
        {42, "Accelerated mode Error"},
        {52, "Accelerated mode Error"},
        {43, "Bad Get Rec. Add."},
        {48, "Alternate Seq. Error"},
        {50, "Owner Invalid/In use"},
        {51, "Owner Invalid/In use"},
        {56, "Supl. Index Damaged"},
        {81, "Record Lock Error"},
        {93, "Record Lock Error"},
    };
    // The counter must be wider than 16 bits: an int16_t could not pass 32767 and the loop would
    // not end. Codes absent from the map must give an empty text.
    for (int code = -32768; code <= 32767; ++code) {
        auto it = groups.find(code);
        EXPECT_EQ(StatusMessage(code), it == groups.end() ? "" : it->second) << code;
    }
    // This is the one message wider than the 20 columns inside the frame; the next test depends on
    // that.
    EXPECT_EQ(StatusMessage(42).size(), 22u);
}

TEST_F(StatusWindowTest, WindowIsWrittenCellByCell) {
    const std::string top = "\xC9" + std::string(20, '\xCD') + "\xBB";
    const std::string mid = "\xBA" + std::string(20, ' ') + "\xBA";
    const std::string bottom = "\xC8" + std::string(20, '\xCD') + "\xBC";
    // In the numbers text each value has a sign place, its digits and a blank, with one more blank
    // between values. The columns therefore shift with the digits: after status 20 the operation's
    // sign place is column 16, after status 2 it is column 15.
    struct Case {
        int16_t status, op, key_num;
        std::string message;
        std::string numbers;  // row 14 from column 11
    } cases[] = {
        {20, 26, 0, "BTreive set-up Error", " 20   26   0 "},
        {33, 0, 0, "", " 33   0   0 "},
        {42, 2, 0, "Accelerated mode Error", " 42   2   0 "},
        {2, 14, -1, "Disk error or Full", " 2   14  -1 "},
        {-7, 1, 5, "", "-7   1   5 "},
    };
    for (const Case& c : cases) {
        FillScreen();
        EXPECT_EQ(Show(c.status, c.op, c.key_num), dos::exit_status::kRecordManager) << c.status;

        std::string rows[6] = {top, mid, mid, mid, mid, bottom};
        // Index 0 of a row string is screen column 10, so text for column 11 goes in at index 1.
        // The 22-letter message finds 21 characters left there, replaces the right border as well
        // and makes the row 23 long.
        auto overlay = [](std::string& row, int column, const std::string& text) {
            row.replace(column - 10, text.size(), text);
        };
        overlay(rows[1], 13, "BTrieve ERROR");
        overlay(rows[2], 11, c.message);
        overlay(rows[3], 11, "Stat Op. Key");
        overlay(rows[4], 11, c.numbers);
        for (int i = 0; i < 6; ++i) {
            int row = 10 + i;
            // Columns 1 to 9 are expected as blanks in the new colour, not as the old letters, so
            // they count as written too.
            std::string expected = std::string(9, ' ') + rows[i];
            int written = static_cast<int>(expected.size());  // 31, or 32 with the long message
            expected += Old(row, written + 1);
            EXPECT_EQ(m.Row(row), expected) << "status " << c.status << " row " << row;
            for (int col = 1; col <= 80; ++col)
                ASSERT_EQ(m.Attr(row, col), col <= written ? 0x02 : 0x1E)
                    << "status " << c.status << " row " << row << " column " << col;
        }
        for (int row : {9, 16})
            EXPECT_EQ(m.Row(row), Old(row, 1).substr(0, 80)) << "status " << c.status;
        EXPECT_EQ(con.CurrentRow(), 15);
        EXPECT_EQ(con.CurrentColumn(), 1);
    }
}

}  // namespace
}  // namespace vex::btrieve
