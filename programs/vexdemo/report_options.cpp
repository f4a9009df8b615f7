/*
 * Runs the report options page as two nested loops: the inner one asks for choices while the page
 * stays up, and the outer one draws it afresh after a print. The date box turns today's date text
 * into a number and shows its Julian form. Printing selects the destination, opens the test file
 * and copies it line by line, each step a statement of its own under the error trap. When the test
 * file is missing, an exit note tells the user where a copy can be found.
 */
#include "programs/vexdemo/report_options.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "programs/common/advice.h"
#include "vex/datetime/text_value.h"
#include "vex/dos/exit_notes.h"

namespace vex::demo {

void Reports::ReportOptions() {
    console::Console& con = lib_.console;
    prompts::Prompts& prompts = lib_.prompts;
    for (;;) {
        DrawPage();
        for (;;) {
            con.Locate(15, 28);
            prompts.ChoiceLow = 0;
            prompts.ChoiceHigh = 2;
            prompts.AskChoice();
            if (prompts.Choice == 0) return;
            // Leaves only the inner loop: the print follows, and then the whole page is drawn
            // again. Choice 1 stays inside, since its box is removed from the page afterwards.
            if (prompts.Choice == 2) break;
            ShowJulian();
            con.SetCursorVisible(false);
            con.Locate(15, 48);
            con.PrintText(" ");
            con.EndLine();
        }
        PrintTestFile();
        con.SetCursorVisible(false);
    }
}

void Reports::DrawPage() {
    console::Console& con = lib_.console;
    frame_.ShowTitle();
    con.Locate(5, 27);
    con.PrintText("Report Options Menu");
    con.EndLine();
    con.EndLine();
    con.TabTo(22);
    con.PrintText("Press         Description");
    con.EndLine();
    con.EndLine();
    con.TabTo(24);
    con.PrintText("1           Display Date as Julian");
    con.EndLine();
    con.EndLine();
    con.TabTo(24);
    con.PrintText("2           Print the test file");
    con.EndLine();
    con.EndLine();
    con.TabTo(24);
    con.PrintText("0           Return to Main Menu");
    con.EndLine();
}

void Reports::ShowJulian() {
    console::Console& con = lib_.console;
    console::Boxes& boxes = lib_.boxes;
    boxes.BoxRow = 7;
    boxes.BoxColumn = 30;
    boxes.BoxHeight = 4;
    boxes.BoxWidth = 25;
    boxes.BoxLevel = 1;
    boxes.DrawBox();
    std::string date = lib_.calendar.DateText();
    con.Locate(8, 32);
    con.PrintText("Regular:  ");
    con.PrintText(date);
    con.EndLine();
    // Cuts the year, month and day out of mm/dd/yyyy by position: "04/15/1989" gives "1989" + "04"
    // + "15", so TodayNumber becomes 19890415. The text must have all ten characters.
    std::string digits = date.substr(6, 4) + date.substr(0, 2) + date.substr(3, 2);
    TodayNumber = datetime::NumericValue(digits);
    con.Locate(9, 32);
    con.PrintText("Julian:  ");
    con.PrintNumber(lib_.dates.JulianOf(TodayNumber));
    con.EndLine();
    lib_.prompts.WaitKey();
    // BoxLevel is shared by all users of the boxes, so the level drawn above is named again for
    // the removal.
    boxes.BoxLevel = 1;
    boxes.RemoveBox();
}

namespace {

// The copy of the test file that the package installs, when there is one: beside the program
// (../share/vex from its folder, wherever the package was put) or where the build installs it.
std::filesystem::path InstalledTestFile() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    std::vector<std::filesystem::path> places;
    // Two steps up from the program file: /opt/vex/bin/vexdemo gives /opt/vex/share/vex. If the
    // link can't be read, this place is left out.
    if (!error) places.push_back(program.parent_path().parent_path() / "share/vex");
#ifdef VEX_DATA_DIR
    places.emplace_back(VEX_DATA_DIR);
#endif
    for (const auto& place : places) {
        const std::filesystem::path file = place / Reports::kTestFile;
        // The first place that has the file wins, so the one beside the program goes before the
        // build's. With the error argument a failed look-up counts as "not there" and doesn't
        // throw.
        if (std::filesystem::is_regular_file(file, error)) return file;
    }
    return {};
}

// What to do when the test file is not in the current folder.
std::string TestFileAdvice() {
    std::error_code error;
    // If the current folder can't be determined, error stays set and the texts below fall back to
    // "the current folder" and ".". InstalledTestFile has an error code of its own and doesn't
    // disturb this one.
    const std::string folder = std::filesystem::current_path(error).string();
    std::string line = std::string(Reports::kTestFile) + " is not in " +
                       (error ? std::string("the current folder") : folder) + ": ";
    if (const std::filesystem::path installed = InstalledTestFile(); !installed.empty())
        return line + "copy the installed one there (cp " +
               programs::ShellWord(installed.string()) + " " +
               (error ? std::string(".") : programs::ShellWord(folder)) +
               "), or start the program where it is.";
    return line + "start the program in the folder that holds it.";
}

}  // namespace

void Reports::PrintTestFile() {
    console::Console& con = lib_.console;
    dos::Channels& channels = lib_.channels;
    dos::ErrorTrap& trap = lib_.trap;
    con.Locate(20, 20);
    lib_.output.PrinterDevice = "LPT1:";
    // The destination is opened before the test file: a name that means the test file must
    // not empty it first.
    struct KeepSource {
        dos::Channels& channels;
        KeepSource(dos::Channels& c) : channels(c) { channels.KeepFromOutput(kTestFile); }
        // Runs on every way out, be it the early return, the normal end or an exception, so the
        // ban on the test file as a destination lasts no longer than this print.
        ~KeepSource() { channels.AllowOutput(kTestFile); }
    } keep_source(channels);
    if (lib_.output.SelectOutput() == "X") return;
    trap.Statement([&] {
        try {
            channels.Open(1, kTestFile, dos::Mode::Input);
        } catch (const dos::RuntimeError& error) {
            // Only a missing file gets the note. The error is passed on either way, for the trap
            // to deal with.
            if (error.number() == dos::err::kFileNotFound) dos::LeaveExitNote(TestFileAdvice());
            throw;
        }
    });
    lib_.errors.Arm();
    for (;;) {
        bool at_end = false;
        trap.Statement([&] { at_end = channels.AtEnd(1); });
        if (at_end) break;
        // The line lives outside both statements: when the print is repeated, it sends the text
        // already read and doesn't take the next line from the file.
        std::string line;
        trap.Statement([&] { line = channels.LineInput(1); });
        trap.Statement([&] { channels.PrintLine(prompts::OutputSelect::OutputChannel, line); });
    }
    con.PrintText("File has been printed!");
    con.EndLine();
    trap.Statement([&] { channels.Close(1); });
    trap.Statement([&] { channels.Close(prompts::OutputSelect::OutputChannel); });
    // Keeps the message readable for half a second before ReportOptions draws the page over it.
    con.Delay(0.5);
}

void SetReportActions(Frame& frame, Reports& reports) {
    // The actions count from 0, so item 5 is index 4. The reference is kept in the action, so
    // reports must live as long as the frame may call it.
    frame.actions[4] = [&reports] { reports.ReportOptions(); };
}

}  // namespace vex::demo
