// Headless journeys of the report options page: the page, the Julian box, and the print of the
// test file to the screen, a file and the printer, with the error handler at work. The clock is
// virtual: the screen is noted whenever the half-second pause after a print begins, so the tests
// see "File has been printed!" as the user did without any test sleeping.
#include "programs/vexdemo/report_options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "programs/vexdemo/frame.h"
#include "vex/dos/program_end.h"
#include "vex/dos/runtime_error.h"
#include "vex/dos/tests/temp_folder.h"
#include "vex/pc/headless.h"

namespace vex::demo {
namespace {

using dos::testing::TempFolder;
using pc::key::Extended;
const std::string kEsc = "\x1b";

class WatchingBackend : public pc::HeadlessBackend {
  public:
    std::vector<std::vector<std::string>> pauses;  // the screen as each half-second pause began

    void Wait(pc::Keyboard& keyboard, std::optional<uint64_t> until_tick) override {
        // Only a wait of exactly half a second is noted, which leaves out the beeps. A deadline
        // already past makes the unsigned difference wrap to a huge number, which does not match
        // either.
        if (until_tick && *until_tick - Ticks() == pc::Machine::TicksFor(0.5)) {
            std::vector<std::string> rows;
            for (int r = 1; r <= pc::Display::kRows; ++r) {
                std::string s;
                for (int c = 1; c <= pc::Display::kColumns; ++c)
                    s += char(machine_->display().CharAt(r, c));
                // Row r of the screen becomes element r - 1, so the tests read row 21 as element
                // 20.
                rows.push_back(s);
            }
            pauses.push_back(rows);
        }
        HeadlessBackend::Wait(keyboard, until_tick);
    }
};

// Splits the original test file into lines without their line ends. The last line must end in CR
// LF as well: "a\r\nb\r\n" gives "a" and "b", with no empty line after them. An empty file gives
// no lines.
std::vector<std::string> TestFileLines() {
    std::string bytes = TempFolder::Read(VEX_TEST_FILE);
    std::vector<std::string> lines;
    for (size_t at = 0; at < bytes.size();) {
        size_t end = bytes.find("\r\n", at);
        lines.push_back(bytes.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// Brings a text to the width of a screen row so that whole rows can be compared; a longer text is
// cut at 80.
std::string Padded(std::string text) {
    text.resize(80, ' ');
    return text;
}

// The members are built in this order and destroyed in reverse. The folder comes first and so
// outlives the library with its open channels, and the printer outlives the library it is attached
// to.
class ReportsTest : public ::testing::Test {
  protected:
    TempFolder folder;
    dos::SimulatedPrinter printer;
    WatchingBackend backend;
    pc::Machine m{backend};
    Library lib{m};
    Frame frame{lib, VexdemoVariant()};
    Reports reports{lib, frame};

    void SetUp() override {
        // The report opens its file by this name. A copy lets the tests remove or empty it while
        // the original stays available for comparison.
        std::filesystem::copy_file(VEX_TEST_FILE, Reports::kTestFile);
        lib.channels.AttachPrinter(printer);
        // A fixed date keeps the Julian box independent of the day the tests run.
        lib.calendar.Fix(3, 1, 1992);
        lib.console.SetColor(2, 0);
    }
    void Keys(std::initializer_list<std::string> keys) {
        for (const auto& k : keys)
            m.keyboard().Push(k);
    }
    void Type(const std::string& text) {
        for (char c : text)
            m.keyboard().Push(std::string(1, c));
    }
    std::string Row(int row) const {
        std::string s;
        for (int c = 1; c <= 80; ++c)
            s += char(m.display().CharAt(row, c));
        return s;
    }
    std::string Text(int row, int column, int length) const {
        return Row(row).substr(column - 1, length);
    }
    // The report page as ReportOptions draws it, before a choice is typed.
    static std::vector<std::string> Page() {
        std::vector<std::string> rows(25, std::string(80, ' '));
        // Takes screen positions, counted from 1. The text replaces as many blanks as it is long,
        // so each row stays 80 wide.
        auto put = [&](int row, int column, const std::string& text) {
            rows[row - 1].replace(column - 1, text.size(), text);
        };
        put(2, 35, "Vex Systems");
        put(3, 32, "Include File Demo");
        put(5, 27, "Report Options Menu");
        put(7, 22, "Press         Description");
        put(9, 24, "1           Display Date as Julian");
        put(11, 24, "2           Print the test file");
        put(13, 24, "0           Return to Main Menu");
        // Twenty characters from column 28 put the answer at column 48. That is why the tests
        // write the echoed digit with expected[14].replace(47, 1, ...): row 15, position 47.
        put(15, 28, "Your Choice (0/2):  ");
        return rows;
    }
    std::vector<std::string> Screen() const {
        std::vector<std::string> rows;
        for (int r = 1; r <= 25; ++r)
            rows.push_back(Row(r));
        return rows;
    }
};

TEST_F(ReportsTest, ThePageAsksForADigitFromZeroToTwoAndBeepsAtEverythingElse) {
    // The first four keys are refused with a beep each; the digit 5 is out of range, and Enter
    // alone picks nothing. The 0 is taken and ends the page.
    Keys({"5", "a", Extended(pc::key::kUp), "\r", "0"});
    reports.ReportOptions();
    std::vector<std::string> expected = Page();
    expected[14].replace(47, 1, "0");
    EXPECT_EQ(Screen(), expected);
    EXPECT_EQ(m.tones(), 4);
    EXPECT_EQ(m.display().attribute(), 0x02);
    EXPECT_EQ(m.display().AttributeAt(5, 27), 0x02);
    EXPECT_EQ(m.display().AttributeAt(2, 35), 0x0A);
    // Each key was read, the refused ones too; none is left over for the menu.
    EXPECT_EQ(m.keyboard().Size(), 0u);
}

TEST_F(ReportsTest, TheJulianBoxStandsOverThePageUntilAKeyIsPressed) {
    // With no key left to close it, the box is still on the screen when the exception leaves
    // ReportOptions.
    Keys({"1"});
    EXPECT_THROW(reports.ReportOptions(), pc::KeysExhausted);  // the box waits for its key
    std::vector<std::string> expected = Page();
    expected[14].replace(47, 1, "1");
    // The box covers rows 7 to 10 and columns 30 to 54, its inside blanked over the page's text.
    // The 0 given to the corners is a placeholder that the four assignments after the loop
    // replace.
    for (int r = 7; r <= 10; ++r)
        for (int c = 30; c <= 54; ++c) {
            bool edge_row = r == 7 || r == 10, edge_col = c == 30 || c == 54;
            char ch = edge_row && edge_col ? 0 : edge_row ? '\xCD' : edge_col ? '\xBA' : ' ';
            expected[r - 1][c - 1] = ch;
        }
    expected[6][29] = '\xC9';
    expected[6][53] = '\xBB';
    expected[9][29] = '\xC8';
    expected[9][53] = '\xBC';
    expected[7].replace(31, 20, "Regular:  03-01-1992");
    // 31 + 29 + 1 = 61, as 1992 is a leap year. The number is the year times 1000 plus that day,
    // with a blank on either side.
    expected[8].replace(31, 18, "Julian:   1992061 ");
    EXPECT_EQ(Screen(), expected);
    // Year, month and day as one number: 1992 * 10000 + 3 * 100 + 1.
    EXPECT_EQ(reports.TodayNumber, 19920301);
}

TEST_F(ReportsTest, TheJulianLineForTheDateOfToday) {
    struct Case {
        int month, day, year;
        std::string julian;
    };
    for (const Case& c : {Case{12, 31, 1992, " 1992366 "},
                          {1, 1, 1993, " 1993001 "},
                          {2, 29, 1992, " 1992060 "},
                          {12, 22, 2026, " 2026356 "},
                          {3, 1, 2000, " 2000061 "},  // a century that 400 divides is a leap year
                          {12, 31, 2000, " 2000366 "}}) {
        SCOPED_TRACE(c.julian);
        lib.calendar.Fix(c.month, c.day, c.year);
        // All cases share one keyboard, so each starts from an empty queue with the one key that
        // opens the box.
        m.keyboard().Clear();
        Keys({"1"});
        EXPECT_THROW(reports.ReportOptions(), pc::KeysExhausted);
        EXPECT_EQ(Text(9, 32, 18), "Julian:  " + c.julian);
    }
}

TEST_F(ReportsTest, OptionOneTwiceKeepsThePageAndBlanksTheEchoedDigit) {
    // The x and the F10 each close a box. Neither is taken as an answer to the question, so there
    // is no beep.
    Keys({"1", "x", "1", Extended(pc::key::kF10), "0"});
    lib.console.Locate(24, 1);
    reports.ReportOptions();  // draws the page over the mark below only once, at the start
    std::vector<std::string> expected = Page();
    // Each choice 1 leaves the question row with a blank over its digit and asks again there.
    expected[14].replace(47, 1, "0");
    EXPECT_EQ(Screen(), expected);
    EXPECT_EQ(m.tones(), 0);
    EXPECT_FALSE(m.display().cursor_visible());
    EXPECT_EQ(lib.boxes.BoxLevel, 1);
}

TEST_F(ReportsTest, ThePageIsNotDrawnAgainAfterOptionOne) {
    Keys({"1", "x"});
    EXPECT_THROW(reports.ReportOptions(), pc::KeysExhausted);  // asking again
    // After the box: the digit is blanked and the question is asked at the same place.
    std::vector<std::string> expected = Page();
    EXPECT_EQ(Screen(), expected);
    EXPECT_EQ(m.display().row(), 15);
    // Column 28 plus the 20 characters of the question: the cursor waits on the cell the digit was
    // blanked from.
    EXPECT_EQ(m.display().column(), 48);
    EXPECT_TRUE(backend.pauses.empty());
}

TEST_F(ReportsTest, PrintingToAFileCopiesTheTestFileLineByLine) {
    Keys({"2", "f"});
    Type("copy.txt\r");
    Keys({"0"});
    reports.ReportOptions();
    // The name was typed in small letters but the file is found in capitals. The comparison covers
    // every byte, line ends included.
    EXPECT_EQ(TempFolder::Read("COPY.TXT"), TempFolder::Read(VEX_TEST_FILE));
    ASSERT_EQ(backend.pauses.size(), 1u);
    const std::vector<std::string>& shown = backend.pauses[0];
    // Row 20 from column 20. The answer is echoed as typed, in small letters.
    EXPECT_EQ(shown[19].substr(19, 57),
              "Send Output to (S)creen, (P)rinter or (F)ile? (S/P/F):  f");
    // The message follows the name, where the field editor left the cursor.
    EXPECT_EQ(shown[20],
              Padded(std::string(14, ' ') + "File name:  COPY.TXTFile has been printed!"));
    // Once a print has gone through, the handler stays armed after the page is left; the tests of
    // a later print build on this.
    EXPECT_TRUE(lib.trap.armed());
    EXPECT_FALSE(lib.channels.IsOpen(1));
    EXPECT_FALSE(lib.channels.IsOpen(8));
    std::vector<std::string> expected = Page();  // drawn anew
    expected[14].replace(47, 1, "0");
    EXPECT_EQ(Screen(), expected);
}

TEST_F(ReportsTest, PrintingToTheScreenScrollsThePageAway) {
    Keys({"2", "s", "0"});
    reports.ReportOptions();
    std::vector<std::string> lines = TestFileLines();
    // The file must be longer than the screen, or part of the page would still be in view.
    ASSERT_GT(lines.size(), 25u);
    ASSERT_EQ(backend.pauses.size(), 1u);
    const std::vector<std::string>& shown = backend.pauses[0];
    // The message ends its line on the last row, which scrolls everything up by one: the message
    // is then on row 24 and row 25 is empty.
    EXPECT_EQ(shown[23], Padded("File has been printed!"));
    for (int r = 23; r >= 1; --r)
        EXPECT_EQ(shown[r - 1], Padded(lines[lines.size() - 24 + r])) << "row " << r;
    EXPECT_EQ(shown[24], std::string(80, ' '));
    std::vector<std::string> expected = Page();
    expected[14].replace(47, 1, "0");
    EXPECT_EQ(Screen(), expected);
}

TEST_F(ReportsTest, EscAtTheQuestionLeavesTheTestFileAlone) {
    // With the file gone, an attempt to open it would raise an error, so a quiet return shows that
    // Esc is handled before the opening.
    std::filesystem::remove(Reports::kTestFile);  // it would be an error to open it
    Keys({"2", kEsc, "0"});
    reports.ReportOptions();
    EXPECT_TRUE(backend.pauses.empty());
    EXPECT_FALSE(lib.trap.armed());
    EXPECT_FALSE(lib.channels.IsOpen(8));
    std::vector<std::string> expected = Page();
    expected[14].replace(47, 1, "0");
    EXPECT_EQ(Screen(), expected);
}

TEST_F(ReportsTest, AnEmptyTestFileIsStillPrinted) {
    TempFolder::Write(Reports::kTestFile, "");
    Keys({"2", "p", "0"});
    reports.ReportOptions();
    ASSERT_EQ(backend.pauses.size(), 1u);
    EXPECT_EQ(backend.pauses[0][20], Padded("File has been printed!"));
    EXPECT_EQ(printer.received(), "");
    // The printer counts a job although not a single byte was sent to it.
    EXPECT_EQ(printer.jobs(), 1);
}

TEST_F(ReportsTest, APrinterInTroubleGetsTheReportWholeOnceItIsPutRight) {
    printer.SetTrouble(27, 2);
    // The printer refuses twice, with a beep each time, and each k answers the box that then
    // stands on the screen. The text must still arrive once and in full, with no line lost or
    // repeated.
    Keys({"2", "p", "k", "k", "0"});
    reports.ReportOptions();
    EXPECT_EQ(printer.received(), TempFolder::Read(VEX_TEST_FILE));
    EXPECT_EQ(printer.refused(), 2);
    EXPECT_EQ(m.tones(), 2);
    ASSERT_EQ(backend.pauses.size(), 1u);
    // The message is where the question left the cursor, the printer box having gone again.
    EXPECT_EQ(backend.pauses[0][20], Padded("File has been printed!"));
    EXPECT_EQ(backend.pauses[0][21], std::string(80, ' '));
}

TEST_F(ReportsTest, AMissingTestFileOnTheFirstPrintEndsTheRunWithTheDefaultReport) {
    std::filesystem::remove(Reports::kTestFile);
    Keys({"2", "s"});
    // Caught by hand instead of with EXPECT_THROW because the error itself is examined. The
    // handler is not armed yet when the files of a first print are opened, so the error leaves
    // ReportOptions as it was raised.
    try {
        reports.ReportOptions();
        FAIL() << "the print went on";
    } catch (const dos::RuntimeError& e) {
        EXPECT_EQ(e.number(), dos::err::kFileNotFound);
        EXPECT_NE(dos::DefaultReport(e).find("Run-time error 53 (File not found)"),
                  std::string::npos);
    }
    EXPECT_FALSE(lib.trap.armed());
    EXPECT_EQ(Text(16, 17, 23), std::string(23, ' '));  // no box of the system's own
}

TEST_F(ReportsTest, AMissingTestFileOnALaterPrintShowsTheFatalBox) {
    Keys({"2", "s"});
    // This first print arms the handler, which belongs to the library and so is still armed at the
    // second call. There the same missing file ends the program through the handler, as a
    // ProgramEnd and not a RuntimeError.
    EXPECT_THROW(reports.ReportOptions(), pc::KeysExhausted);  // printed once, asking again
    std::filesystem::remove(Reports::kTestFile);
    Keys({"2", "s"});
    try {
        reports.ReportOptions();
        FAIL() << "the print went on";
    } catch (const dos::ProgramEnd& end) {
        EXPECT_NE(end.status, 0);
    }
    EXPECT_EQ(Text(16, 17, 23), "Fatal ERROR has Occured");
    EXPECT_EQ(Text(18, 17, 19), " Error number:  53 ");
    EXPECT_EQ(lib.errors.ErrorNumber, 53);
    EXPECT_FALSE(lib.channels.IsOpen(8));
}

TEST_F(ReportsTest, ADiskThatFillsUpEndsTheRunThroughTheFatalBox) {
    // Linux lets /dev/full be opened but fails each write to it for want of space. The link's name
    // is in capitals because the typed name is turned into capitals.
    std::filesystem::create_symlink("/dev/full", "FULL.TXT");
    Keys({"2", "f"});
    Type("full.txt\r");
    try {
        reports.ReportOptions();
        FAIL() << "the print went on";
    } catch (const dos::ProgramEnd& end) {
        EXPECT_NE(end.status, 0);
    }
    // The box appears although this is a first print: by the time the lines are written the
    // handler is armed, unlike during the opening of the files. It spans columns 15 to 49, 1 + 33
    // + 1 characters, and rows 15 to 19.
    EXPECT_EQ(Text(15, 15, 35), "\xC9" + std::string(33, '\xCD') + "\xBB");
    EXPECT_EQ(Text(16, 17, 23), "Fatal ERROR has Occured");
    EXPECT_EQ(Text(17, 17, 31), "Please record this Information:");
    EXPECT_EQ(Text(18, 17, 19), " Error number:  61 ");
    EXPECT_EQ(Text(19, 15, 35), "\xC8" + std::string(33, '\xCD') + "\xBC");
}

TEST_F(ReportsTest, OptionZeroReturnsToTheMainMenuDrawnAgain) {
    SetReportActions(frame, reports);
    // The hot letter moves the bar to the report item, Enter runs it, and 0 leaves the page.
    Keys({"r", "\r", "0"});
    EXPECT_THROW(frame.Run(), pc::KeysExhausted);  // the menu waits for the next choice
    EXPECT_EQ(Text(4, 37, 9), "Main Menu");
    EXPECT_EQ(Text(14, 30, 15), "Report Routines");
    EXPECT_EQ(m.display().AttributeAt(10, 29), 14);  // the bar on Date Validate
    EXPECT_EQ(m.display().AttributeAt(14, 29), 0x02);
}

TEST_F(ReportsTest, AFileNameThatIsAFolderEndsALaterRunThroughTheFatalBox) {
    SetReportActions(frame, reports);
    std::filesystem::create_directory("REPORTS");
    // The print to the screen comes first to arm the handler; the second print, from the same
    // page, then names the folder.
    Keys({"r", "\r", "2", "s", "2", "f"});
    Type("reports\r");
    try {
        frame.Run();
        FAIL() << "the program went on";
    } catch (const dos::ProgramEnd& end) {
        EXPECT_NE(end.status, 0);
    }
    EXPECT_EQ(Text(16, 17, 23), "Fatal ERROR has Occured");
    EXPECT_EQ(Text(18, 17, 19), " Error number:  75 ");
    EXPECT_TRUE(std::filesystem::is_directory("REPORTS"));
}

// A report never replaces the file it copies nor a record-manager file, in whatever case the
// name is typed: the name is refused as a file that may not be written is (70), on a later
// print through the fatal box, and the file stays as it was.
TEST_F(ReportsTest, AReportNamedLikeTheTestFileOrACustomerFileIsRefusedAndDestroysNothing) {
    // The length of 16 keeps the closing NUL, which is part of the signature that begins an SQLite
    // file.
    std::string database("SQLite format 3\0", 16);
    database.resize(1536, '\0');
    // Bytes 68 to 71 of an SQLite header hold the application id; these four letters there make
    // the file pass for one of the record manager's.
    database.replace(68, 4, "VXRF");
    TempFolder::Write("CUSTOMER.MAS", database);
    const std::string test_file = TempFolder::Read(Reports::kTestFile);
    for (const char* name : {"vexdemo.bas", "customer.mas"}) {
        SCOPED_TRACE(name);
        // A complete program with its own machine and library, its members in the order they
        // depend on each other. An armed handler or a finished run from the first name therefore
        // cannot affect the second; only the folder with its files is shared.
        struct Program {
            WatchingBackend screen;
            pc::Machine machine{screen};
            Library library{machine};
            Frame menu{library, VexdemoVariant()};
            Reports page{library, menu};
        };
        auto run = std::make_unique<Program>();  // a fresh run for each name
        SetReportActions(run->menu, run->page);
        for (const std::string key : {"r", "\r", "2", "s", "2", "f"})
            run->machine.keyboard().Push(key);
        for (const char* c = name; *c; ++c)
            run->machine.keyboard().Push(std::string(1, *c));
        run->machine.keyboard().Push("\r");
        try {
            run->menu.Run();
            // Unlike FAIL, this does not return from the test, so the files are still compared and
            // the second name is still tried.
            ADD_FAILURE() << "the program went on";
        } catch (const dos::ProgramEnd& end) {
            EXPECT_NE(end.status, 0);
        }
        EXPECT_EQ(run->library.errors.ErrorNumber, dos::err::kPermissionDenied);
        EXPECT_EQ(TempFolder::Read(Reports::kTestFile), test_file);
        EXPECT_EQ(TempFolder::Read("CUSTOMER.MAS"), database);
    }
}

TEST_F(ReportsTest, OnTheFirstPrintARefusedNameEndsTheRunWithTheDefaultReport) {
    // With no print before it, the refusal happens while the handler is not armed and comes out as
    // a plain RuntimeError.
    Keys({"2", "f"});
    Type("VEXDEMO.BAS\r");
    try {
        reports.ReportOptions();
        FAIL() << "the print went on";
    } catch (const dos::RuntimeError& e) {
        EXPECT_EQ(e.number(), dos::err::kPermissionDenied);
    }
    EXPECT_EQ(TempFolder::Read(Reports::kTestFile), TempFolder::Read(VEX_TEST_FILE));
}

TEST_F(ReportsTest, OnceArmedTheHandlerTakesErrorsOutsideTheReportToo) {
    SetReportActions(frame, reports);
    int calls = 0;
    // Takes the place of the first menu item. After the 0 the menu is drawn anew with the bar on
    // that item, so the last Enter runs this action.
    frame.actions[0] = [&] {
        ++calls;
        dos::Raise(dos::err::kIllegalFunctionCall);  // a fault in another demo, later on
    };
    Keys({"r", "\r", "2", "s", "0", "\r"});
    try {
        frame.Run();
        FAIL() << "the program went on";
    } catch (const dos::ProgramEnd& end) {
        EXPECT_NE(end.status, 0);
    }
    // The handler ends the program and does not run the failed action again.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Text(18, 17, 18), " Error number:  5 ");
}

}  // namespace
}  // namespace vex::demo
