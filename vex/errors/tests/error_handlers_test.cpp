/*
 * Runs failing statements through the error trap on a headless machine and checks what the user
 * would see: the box, the beeps, the cursor, the printer's output and the files left behind.
 * Errors come either straight from dos::Raise or from real channel work on a simulated printer or
 * a full device. The fixture does not arm the handler, so each test calls Arm before its failing
 * statement. Most checks compare the whole screen with a copy taken earlier, so a stray character
 * outside the box fails the test as well.
 */
#include "vex/errors/error_handlers.h"

#include <gtest/gtest.h>

#include "vex/dos/program_end.h"
#include "vex/dos/runtime_error.h"
#include "vex/dos/tests/temp_folder.h"
#include "vex/pc/headless.h"

namespace vex::errors {
namespace {

// The members are built in the order written and hold references to earlier ones, so that order
// matters. The folder comes first and is therefore destroyed last, after the channels that may
// still have files open in it.
class ErrorHandlersTest : public ::testing::Test {
  protected:
    dos::testing::TempFolder folder;
    pc::TestMachine machine;
    dos::SimulatedPrinter printer;
    console::Console console{machine};
    console::Boxes boxes{console};
    prompts::Prompts prompts{console};
    dos::ErrorTrap trap;
    dos::Channels channels{machine};
    ErrorHandlers handlers{console, boxes, prompts, trap, channels};

    void SetUp() override {
        channels.AttachPrinter(printer);
        // A screen whose every cell tells where it is, so anything left behind shows.
        for (int r = 1; r <= 25; ++r)
            for (int c = 1; c <= 80; ++c)
                machine.display().SetCell(r, c, static_cast<uint8_t>('A' + (r + c) % 26), 0x07);
        // Differs from the background's 0x07, so a cell that reads 0x1E was drawn by a box in the
        // current colour.
        machine.display().SetAttribute(0x1E);
        machine.display().MoveTo(5, 7);
    }
    std::vector<std::string> Screen() const {
        std::vector<std::string> rows;
        for (int r = 1; r <= 25; ++r)
            rows.push_back(machine.Row(r));
        return rows;
    }
    // The screen with a box drawn over it and texts written into it.
    static std::vector<std::string> WithBox(std::vector<std::string> rows, int top, int left,
                                            int height, int width,
                                            std::vector<std::pair<int, std::string>> texts) {
        // Rows and columns count from 1 as on the screen, while the strings count from 0. Height
        // and width include the frame: top 20 and height 3 cover rows 20 to 22.
        for (int r = top; r < top + height; ++r)
            for (int c = left; c < left + width; ++c) {
                bool first_row = r == top, last_row = r == top + height - 1;
                bool first_col = c == left, last_col = c == left + width - 1;
                char ch = ' ';
                // The corners are tested before the edges, because a corner cell lies on two edges
                // at once.
                if (first_col && first_row)
                    ch = '\xC9';
                else if (first_col && last_row)
                    ch = '\xC8';
                else if (last_col && first_row)
                    ch = '\xBB';
                else if (last_col && last_row)
                    ch = '\xBC';
                else if (first_col || last_col)
                    ch = '\xBA';
                else if (first_row || last_row)
                    ch = '\xCD';
                rows[r - 1][c - 1] = ch;
            }
        for (const auto& [row, text] : texts)
            rows[row - 1].replace(16, text.size(), text);
        return rows;
    }
};

TEST_F(ErrorHandlersTest, PrinterTroubleShowsTheBoxOnLevelTwoAndWaitsForAKey) {
    handlers.Arm();
    std::vector<std::string> before = Screen();
    for (int trouble : {24, 25, 27, 57}) {
        SCOPED_TRACE(trouble);
        int attempts = 0;
        // No key is scripted, so the test sees the box while the handler waits.
        EXPECT_THROW(trap.Statement([&] {
            ++attempts;
            dos::Raise(trouble);
        }),
                     pc::KeysExhausted);
        // The handler never returned, so the trap had no resume to act on and the statement ran
        // only once.
        EXPECT_EQ(attempts, 1);
        EXPECT_EQ(handlers.ErrorNumber, trouble);
        EXPECT_EQ(Screen(), WithBox(before, 20, 15, 3, 22, {{21, "Printer Error......"}}));
        EXPECT_EQ(machine.Attr(20, 15), 0x1E);
        EXPECT_EQ(machine.Attr(21, 17), 0x1E);
        EXPECT_EQ(boxes.BoxLevel, 2);
        // The box is still standing, so the background is put back by hand before the next error
        // number is tried.
        for (int r = 1; r <= 25; ++r)
            for (int c = 1; c <= 80; ++c)
                machine.display().SetCell(r, c, before[r - 1][c - 1], 7);
    }
    EXPECT_EQ(machine.beeps(), 4);
    EXPECT_FALSE(trap.running());
}

TEST_F(ErrorHandlersTest, APrinterThatFailsTwiceGetsEveryLineExactlyOnceInOrder) {
    std::vector<std::string> before = Screen();
    // This box covers rows 3 to 22 and columns 10 to 39. The printer box, rows 20 to 22 and
    // columns 15 to 36, falls wholly inside it.
    boxes.BoxLevel = 1;
    boxes.BoxRow = 3;
    boxes.BoxColumn = 10;
    boxes.BoxHeight = 20;
    boxes.BoxWidth = 30;
    boxes.DrawBox();  // a level-1 box standing under the printer box
    std::vector<std::string> with_level_one = Screen();
    auto saved_level_one = boxes.BoxSavedCells[1];

    handlers.Arm();
    channels.Open(8, "LPT1:", dos::Mode::Output);
    // Error 24 for two attempts, after which the printer accepts output; each refusal costs one
    // box, one beep and one of the keys typed below.
    printer.SetTrouble(24, 2);
    machine.Type("xy");  // the user presses a key at each box
    std::string expected;
    for (int i = 1; i <= 5; ++i) {
        std::string line = "report line " + std::to_string(i);
        trap.Statement([&] { channels.PrintLine(8, line); });
        // Each line is expected once, although refused statements ran again from their start.
        expected += line + "\r\n";
    }
    channels.Close(8);
    EXPECT_EQ(printer.received(), expected);
    EXPECT_EQ(printer.refused(), 2);
    EXPECT_EQ(machine.beeps(), 2);
    EXPECT_EQ(machine.keyboard().Size(), 0u);
    EXPECT_EQ(handlers.ErrorNumber, 0);
    EXPECT_EQ(Screen(), with_level_one);  // the characters under the box came back
    EXPECT_EQ(boxes.BoxSavedCells[1], saved_level_one);
    // The handler left BoxLevel at 2 and its own position and size in boxes. Only the level is set
    // back here, so RemoveBox must find the rest in what level 1 saved.
    boxes.BoxLevel = 1;
    boxes.RemoveBox();
    EXPECT_EQ(Screen(), before);
}

TEST_F(ErrorHandlersTest, APersistentTroubleBringsTheBoxBackAtEveryRetry) {
    handlers.Arm();
    channels.Open(8, "LPT1:", dos::Mode::Output);
    // Without a count the trouble lasts. The first attempt and one retry for each of the three
    // keys make four refusals, and the fourth box finds no key.
    printer.SetTrouble(27);
    machine.Type("abc");
    EXPECT_THROW(trap.Statement([&] { channels.PrintLine(8, "line"); }), pc::KeysExhausted);
    EXPECT_EQ(printer.refused(), 4);
    EXPECT_EQ(machine.beeps(), 4);
    EXPECT_EQ(machine.Text(21, 17, 19), "Printer Error......");
    EXPECT_EQ(printer.received(), "");
}

TEST_F(ErrorHandlersTest, AnyOtherErrorDrawsTheFatalBoxAndEndsTheProgram) {
    handlers.Arm();
    std::vector<std::string> before = Screen();
    int line = 0;
    try {
        trap.Statement([&] {
            // The handler must report the line of the Raise call, so this assignment has to stay
            // directly above it.
            line = __LINE__ + 1;
            dos::Raise(dos::err::kDiskFull);
        });
        FAIL() << "the program went on";
    } catch (const dos::ProgramEnd& end) {
        EXPECT_NE(end.status, 0);
        EXPECT_EQ(end.report, "");
    }
    // PrintNumber puts a blank on each side of the number, which together with the blanks in the
    // handler's own texts gives the double spaces.
    std::string number = " Error number:  61  @  " + std::to_string(line) + " ";
    EXPECT_EQ(Screen(), WithBox(before, 15, 15, 5, 35,
                                {{16, "Fatal ERROR has Occured"},
                                 {17, "Please record this Information:"},
                                 {18, number}}));
    EXPECT_EQ(machine.Attr(15, 15), 0x1E);
    EXPECT_EQ(machine.Attr(18, 17), 0x1E);
    EXPECT_EQ(handlers.ErrorNumber, 61);
    EXPECT_EQ(handlers.ErrorLocation, line);
    // The last text is on row 18, and the EndLine after it moves the cursor to the start of row
    // 19.
    EXPECT_EQ(machine.display().row(), 19);
    EXPECT_EQ(machine.display().column(), 1);
    EXPECT_EQ(machine.beeps(), 0);
}

TEST_F(ErrorHandlersTest, TheFatalEndClosesTheFilesSoNothingWrittenIsLost) {
    handlers.Arm();
    channels.Open(8, "REPORT.TXT", dos::Mode::Output);
    channels.PrintLine(8, "written before the error");
    // The error has nothing to do with the file; the line reaches the disk because the handler
    // closes the channels before it throws ProgramEnd.
    EXPECT_THROW(trap.Statement([] { dos::Raise(dos::err::kIllegalFunctionCall); }),
                 dos::ProgramEnd);
    EXPECT_FALSE(channels.IsOpen(8));
    EXPECT_EQ(dos::testing::TempFolder::Read("REPORT.TXT"), "written before the error\r\n");
}

TEST_F(ErrorHandlersTest, AFileThatCannotBeClosedForTheReasonShownNeedsNoReport) {
    handlers.Arm();
    // On Linux /dev/full can be opened, but writes to it fail for lack of space. The line waits in
    // the buffer, so the error comes only at the close.
    channels.Open(8, "/dev/full", dos::Mode::Output);
    channels.PrintLine(8, "held in the buffer");
    try {
        trap.Statement([&] { channels.Close(8); });
        FAIL() << "the program went on";
    } catch (const dos::ProgramEnd& end) {
        // The box already shows 61, and the handler leaves failures with that same number out of
        // the report.
        EXPECT_EQ(end.report, "");
    }
    EXPECT_EQ(handlers.ErrorNumber, 61);
    EXPECT_EQ(machine.Text(18, 17, 19), " Error number:  61 ");
    EXPECT_FALSE(channels.IsOpen(8));
}

TEST_F(ErrorHandlersTest, AFileLostForAnotherReasonIsReportedAfterTheProgram) {
    handlers.Arm();
    channels.Open(8, "/dev/full", dos::Mode::Output);
    channels.PrintLine(8, "held in the buffer");
    try {
        trap.Statement([] { dos::Raise(dos::err::kIllegalFunctionCall); });
        FAIL() << "the program went on";
    } catch (const dos::ProgramEnd& end) {
        // The box shows error 5 while the close fails with 61; the numbers differ, so the loss
        // goes into the report.
        EXPECT_EQ(end.report,
                  "Channel 8 (/dev/full) could not be closed: run-time error 61 (Disk full); "
                  "what it held is lost");
    }
    EXPECT_EQ(machine.Text(18, 17, 18), " Error number:  5 ");
}

}  // namespace
}  // namespace vex::errors
