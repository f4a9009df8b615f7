/*
 * Checks a Console on a headless test machine by calling it and then reading back what the machine
 * holds: characters, colour attributes, cursor shape, tones and clock ticks. The fixture gives
 * each test a machine and a console of its own, so screen contents and elapsed ticks do not carry
 * over. Within a test the steps build on one another, since printing, tabbing and colour changes
 * start from the cursor and attribute the earlier calls left. Rows and columns count from 1 on a
 * screen of 25 by 80.
 */
#include "vex/console/console.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vex/dos/runtime_error.h"
#include "vex/dos/tests/error_of.h"
#include "vex/pc/headless.h"

namespace vex::console {
namespace {

struct Fixture : ::testing::Test {
    pc::TestMachine m;
    Console con{m};
};

using dos::testing::ErrorOf;

using ConsoleTest = Fixture;

TEST_F(ConsoleTest, NumbersPrintWithTheirSignPlaceAndOneBlank) {
    EXPECT_EQ(NumberText(7), " 7");
    EXPECT_EQ(NumberText(-3), "-3");
    EXPECT_EQ(NumberText(0), " 0");
    // The sign place and eight digits make 9; the blank after a number comes from PrintNumber, not
    // from NumberText.
    EXPECT_EQ(NumberText(19920301).size(), 9u);
    con.Locate(1, 1);
    con.PrintNumber(52);
    con.PrintNumber(-3);
    EXPECT_EQ(m.Text(1, 1, 8), " 52 -3  ");
    // " 52 " takes columns 1 to 4 and "-3 " columns 5 to 7, so the cursor stands at 8.
    EXPECT_EQ(con.CurrentColumn(), 8);
}

TEST_F(ConsoleTest, OutOfRangeArgumentsAreErrorFiveAndChangeNothing) {
    con.Locate(5, 5);
    con.SetColor(2, 0);
    struct Case {
        const char* what;
        std::function<void()> call;
    } cases[] = {
        {"row 0", [&] { con.Locate(0, 1); }},
        {"row 26", [&] { con.Locate(26, 1); }},
        {"column 81", [&] { con.Locate(1, 81); }},
        {"fg 32", [&] { con.SetColor(32, 0); }},
        {"bg 16", [&] { con.SetColor(2, 16); }},
        {"fg -1", [&] { con.SetColor(-1, {}); }},
        {"char 0,1", [&] { con.ScreenChar(0, 1); }},
        {"char 1,81", [&] { con.ScreenChar(1, 81); }},
        {"tab 0", [&] { con.TabTo(0); }},
        {"delay -1", [&] { con.Delay(-1); }},
        {"delay NaN", [&] { con.Delay(std::nan("")); }},
        {"delay 1e13", [&] { con.Delay(1e13); }},
    };
    // Cursor and colour are set once before the loop, so a case that changed either would also
    // show up in the cases after it.
    for (auto& c : cases) {
        EXPECT_EQ(ErrorOf(c.call), 5) << c.what;
        EXPECT_EQ(con.CurrentRow(), 5) << c.what;
        EXPECT_EQ(con.CurrentColumn(), 5) << c.what;
        EXPECT_EQ(m.display().attribute(), 0x02) << c.what;
        EXPECT_EQ(m.Ticks(), 0u) << c.what;  // no time passed
    }
}

TEST_F(ConsoleTest, ColoursMapBlinkAndDropTheBackgroundHighBit) {
    con.SetColor(14, 0);
    EXPECT_EQ(m.display().attribute(), 0x0E);
    con.SetColor(18, 9);  // blinking green on blue
    // 18 is 16 + 2: the 16 becomes the blink bit 0x80 and the 2 stays as foreground. Background 9
    // loses its high bit and becomes 1, or 0x10, and together they give 0x92.
    EXPECT_EQ(m.display().attribute(), 0x92);
    con.SetColor({}, 15);
    // An empty foreground keeps both colour 2 and the blink bit; background 15 becomes 7, so 0x82
    // + 0x70 = 0xF2.
    EXPECT_EQ(m.display().attribute(), 0xF2);
    con.SetColor(6, {});
    // Foreground 6 is below 16 and so ends the blinking, while the background 7 stays.
    EXPECT_EQ(m.display().attribute(), 0x76);
}

TEST_F(ConsoleTest, PrintTextShowsControlCodesAsGlyphsAndMovesATooLongTextDown) {
    con.Locate(3, 1);
    con.PrintText(std::string("\a\r\n\x1b", 4));
    EXPECT_EQ(m.Text(3, 1, 4), std::string("\a\r\n\x1b", 4));
    EXPECT_EQ(con.CurrentColumn(), 5);
    con.Locate(3, 75);
    con.PrintText("ABCDEFGH");  // does not fit in the 6 columns left
    EXPECT_EQ(m.Text(4, 1, 8), "ABCDEFGH");
    EXPECT_EQ(m.Text(3, 75, 6), "      ");
    con.Locate(6, 79);
    con.PrintText(std::string(81, 'x'));  // longer than a row: written where it stands
    EXPECT_EQ(m.Text(6, 79, 2), "xx");
    // Two of the 81 characters fill columns 79 and 80 of row 6; the other 79 leave one blank on
    // row 7.
    EXPECT_EQ(m.Text(7, 1, 80), std::string(79, 'x') + " ");
}

TEST_F(ConsoleTest, EndLineScrollsAtTheBottomInTheCurrentColour) {
    con.Locate(1, 1);
    con.PrintText("top");
    con.Locate(25, 1);
    con.PrintText("bottom");
    con.SetColor(2, 1);
    con.EndLine();
    EXPECT_EQ(m.Text(24, 1, 6), "bottom");
    EXPECT_EQ(m.Row(25), std::string(80, ' '));
    EXPECT_EQ(m.Attr(25, 40), 0x12);
    EXPECT_EQ(m.Text(1, 1, 3), "   ");
    EXPECT_EQ(con.CurrentRow(), 25);
    EXPECT_EQ(con.CurrentColumn(), 1);
}

TEST_F(ConsoleTest, TabToWritesBlanksOrStartsANewLineFirst) {
    con.Locate(7, 1);
    con.PrintText("abc");
    con.TabTo(22);
    EXPECT_EQ(con.CurrentColumn(), 22);
    // "abc" ends in column 3, so the blanks cover columns 4 to 21.
    EXPECT_EQ(m.Text(7, 4, 18), std::string(18, ' '));
    con.TabTo(10);
    EXPECT_EQ(con.CurrentRow(), 8);
    EXPECT_EQ(con.CurrentColumn(), 10);
    // The cursor is already in column 10, which must not count as passed: no new line starts.
    con.TabTo(10);
    EXPECT_EQ(con.CurrentRow(), 8);
}

TEST_F(ConsoleTest, ClearScreenBlanksInTheCurrentColourAndHomesTheCursor) {
    con.Locate(10, 10);
    con.PrintText("x");
    con.SetColor(6, 0);
    con.ClearScreen();
    EXPECT_EQ(m.Row(10), std::string(80, ' '));
    EXPECT_EQ(m.Attr(25, 80), 0x06);
    EXPECT_EQ(con.CurrentRow(), 1);
    EXPECT_EQ(con.CurrentColumn(), 1);
}

TEST_F(ConsoleTest, KeysBeepAndDelayUseTheQueueAndTheClock) {
    EXPECT_FALSE(con.KeyWaiting());
    EXPECT_EQ(con.ReadKey(), "");
    m.Press({pc::key::Extended(pc::key::kUp)});
    std::string k = con.ReadKey();
    ASSERT_EQ(k.size(), 2u);
    EXPECT_EQ(k[1], 72);
    con.Beep();
    EXPECT_EQ(m.Ticks(), 8u);
    EXPECT_EQ(m.headless().tones(), std::vector<int>{800});
    con.Delay(0.5);
    // Half a second adds 9 ticks to the 8 of the beep.
    EXPECT_EQ(m.Ticks(), 17u);
}

TEST_F(ConsoleTest, CursorShapeIgnoresLinesOutOfRange) {
    con.SetCursorShape(0, 7);
    con.SetCursorShape(40, {});
    EXPECT_EQ(m.display().shape_start(), 0);
    EXPECT_EQ(m.display().shape_stop(), 7);
    con.SetCursorVisible(false);
    EXPECT_FALSE(m.display().cursor_visible());
}

}  // namespace
}  // namespace vex::console
