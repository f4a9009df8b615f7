/*
 * Runs the output question against a simulated machine and printer in a temporary folder. Each
 * test queues the keys first, because SelectOutput reads until it has an answer, and then checks
 * the returned letter, the screen, PageLines and the state of channel 8. Where a channel was
 * opened, a line is usually printed through it to show that it leads to the chosen destination.
 */
#include "vex/prompts/output_select.h"

#include <gtest/gtest.h>

#include <functional>

#include "vex/dos/runtime_error.h"
#include "vex/dos/tests/error_of.h"
#include "vex/dos/tests/temp_folder.h"
#include "vex/pc/headless.h"

namespace vex::prompts {
namespace {

using dos::testing::ErrorOf;

using pc::key::Extended;

constexpr const char* kQuestion = "Send Output to (S)creen, (P)rinter or (F)ile? (S/P/F):  ";
// Includes the two blanks at the end. A question at column 20 therefore puts the echoed key at
// column 20 + 56 = 76.
constexpr int kQuestionLength = 56;

struct OutputSelectTest : ::testing::Test {
    // The order of the members matters: con is built on m, field on con, and output on con, field
    // and channels. Destruction runs the other way, so the printer outlives the channels it is
    // attached to.
    dos::testing::TempFolder folder;
    pc::TestMachine m;
    dos::SimulatedPrinter printer;
    console::Console con{m};
    input::Field field{con};
    dos::Channels channels{m};
    OutputSelect output{con, field, channels};

    void SetUp() override {
        channels.AttachPrinter(printer);
        con.SetColor(2, 0);
        con.ClearScreen();
        con.Locate(20, 20);
        output.PrinterDevice = "LPT1:";
        // No branch sets 33, so finding it later proves that PageLines was not touched.
        output.PageLines = 33;
    }
};

TEST_F(OutputSelectTest, AWrongKeyBeepsAndTheScreenKeyIsShownAsTyped) {
    // The first three keys are wrong and cost a beep each, Enter included: there is no default
    // answer.
    m.Press({"q", Extended(pc::key::kF10), "\r", "s"});
    EXPECT_EQ(output.SelectOutput(), "S");
    EXPECT_EQ(m.beeps(), 3);
    EXPECT_EQ(output.OutputChoice, "s");
    EXPECT_EQ(output.PageLines, 22);
    // Two characters more than the question: the echoed key and a blank that shows nothing follows
    // it.
    EXPECT_EQ(m.Text(20, 20, kQuestionLength + 2), std::string(kQuestion) + "s ");
    EXPECT_EQ(con.CurrentRow(), 21);
    EXPECT_EQ(con.CurrentColumn(), 1);
    channels.PrintLine(OutputSelect::OutputChannel, "on the screen");
    EXPECT_EQ(m.Text(21, 1, 13), "on the screen");
    EXPECT_EQ(con.CurrentRow(), 22);
    channels.Close(8);
}

TEST_F(OutputSelectTest, EscAtTheQuestionOpensNothingAndLeavesTheLine) {
    m.Press({"\x1b", "s"});
    EXPECT_EQ(output.SelectOutput(), "X");
    EXPECT_EQ(output.OutputChoice, "x");
    EXPECT_EQ(output.PageLines, 33);
    EXPECT_FALSE(channels.IsOpen(8));
    EXPECT_EQ(m.Text(20, 20, kQuestionLength), kQuestion);
    EXPECT_EQ(con.CurrentRow(), 20);
    EXPECT_EQ(con.CurrentColumn(), 20 + kQuestionLength);
    EXPECT_EQ(m.Row(21), std::string(80, ' '));
    // Only Esc was taken; the "s" is still queued.
    EXPECT_EQ(m.keyboard().Size(), 1u);  // the key after Esc is left for the next reader
}

TEST_F(OutputSelectTest, ThePrinterKeyOpensThePrinterDevice) {
    m.Type("p");
    EXPECT_EQ(output.SelectOutput(), "P");
    EXPECT_EQ(output.PageLines, 60);
    EXPECT_EQ(m.Text(20, 20 + kQuestionLength, 1), "p");
    EXPECT_EQ(con.CurrentRow(), 21);
    channels.PrintLine(8, "on paper");
    channels.Close(8);
    EXPECT_EQ(printer.received(), "on paper\r\n");
    // The printed line went to the printer, not to the screen.
    EXPECT_EQ(m.Row(21), std::string(80, ' '));
}

TEST_F(OutputSelectTest, TheFileNameIsEditedAfterItsLabelAndUsedWithoutTrailingBlanks) {
    m.Type("Freport.txt\r");
    EXPECT_EQ(output.SelectOutput(), "F");
    EXPECT_EQ(output.OutputChoice, "F");
    EXPECT_EQ(m.Text(20, 20 + kQuestionLength, 1), "F");
    // TabTo(15) leaves 14 blanks. The 12 characters of the label then fill columns 15 to 26, so
    // the field starts at 27.
    EXPECT_EQ(m.Text(21, 1, 26), std::string(14, ' ') + "File name:  ");
    EXPECT_EQ(field.FieldRow, 21);
    EXPECT_EQ(field.FieldColumn, 27);
    EXPECT_EQ(field.FieldLength, 25);
    // The field turned the letters into capitals and shows ten of them padded to its width of 25.
    // The padding is cut off before the open.
    EXPECT_EQ(m.Text(21, 27, 25), "REPORT.TXT" + std::string(15, ' '));
    EXPECT_EQ(output.PageLines, 60);
    EXPECT_FALSE(m.display().cursor_visible());
    channels.PrintLine(8, "in the file");
    channels.Close(8);
    EXPECT_EQ(dos::testing::TempFolder::Read("REPORT.TXT"), "in the file\r\n");
}

TEST_F(OutputSelectTest, EscInTheFileNameFieldOpensNothing) {
    // The "a" puts a name into the field first, so Esc has something to discard.
    m.Press({"f", "a", "\x1b"});
    EXPECT_EQ(output.SelectOutput(), "X");
    EXPECT_EQ(output.OutputChoice, "x");
    EXPECT_EQ(output.PageLines, 33);
    EXPECT_FALSE(channels.IsOpen(8));
    EXPECT_FALSE(std::filesystem::exists("A"));
}

TEST_F(OutputSelectTest, AFileNameTheSystemRejectsIsTheOpensRunTimeError) {
    // In capitals because the field upper-cases the typed "folder", and the name has to meet this
    // directory.
    std::filesystem::create_directory("FOLDER");
    struct Case {
        std::string typed;
        int error;
    };
    // The first two cases both reach the open as an empty name, the second after its blanks are
    // trimmed.
    for (const Case& c : {Case{"\r", dos::err::kBadFileName},
                          {"   \r", dos::err::kBadFileName},
                          {"nowhere/out.txt\r", dos::err::kPathNotFound},
                          {"folder\r", dos::err::kPathFileAccess},
                          {"com2:\r", dos::err::kDeviceUnavailable}}) {
        SCOPED_TRACE(c.typed);
        con.ClearScreen();
        con.Locate(20, 20);
        m.Type("f" + c.typed);
        EXPECT_EQ(ErrorOf([&] { output.SelectOutput(); }), c.error);
        EXPECT_FALSE(channels.IsOpen(8));
        EXPECT_EQ(output.PageLines, 33);
    }
}

TEST_F(OutputSelectTest, ChannelEightAlreadyOpenIsAnError) {
    // The channel is taken beforehand, so the open for the screen key finds it in use.
    channels.Open(8, "NUL", dos::Mode::Output);
    m.Type("s");
    EXPECT_EQ(ErrorOf([&] { output.SelectOutput(); }), dos::err::kFileAlreadyOpen);
    channels.Close(8);
}

}  // namespace
}  // namespace vex::prompts
