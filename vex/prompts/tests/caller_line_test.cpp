// Every routine of the screen groups (and the channels and constant data they stand on) that can
// raise a run-time error names the caller's statement, not a line of the library: one bad
// argument per routine, each called on the line the case records.
#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include "vex/console/boxes.h"
#include "vex/console/console.h"
#include "vex/dos/channels.h"
#include "vex/dos/data_block.h"
#include "vex/dos/runtime_error.h"
#include "vex/input/field_input.h"
#include "vex/input/form_input.h"
#include "vex/input/menu_bar.h"
#include "vex/pc/headless.h"
#include "vex/prompts/output_select.h"
#include "vex/prompts/prompts.h"

namespace vex {
namespace {

// The parts are declared in the order they depend on each other: the console needs the machine,
// the form needs the field, and the output question needs the console, the field and the channels.
// The data block holds a single item, which the read past the end relies on.
struct CallerLineTest : ::testing::Test {
    pc::TestMachine m;
    console::Console con{m};
    console::Boxes boxes{con};
    prompts::Prompts prompts{con};
    input::Field field{con};
    input::Form form{field};
    input::Menu menu{con};
    dos::Channels channels{m};
    prompts::OutputSelect output{con, field, channels};
    dos::DataBlock data{{{"", "1"}}};
};

// The cases run in table order on one fixture, so a value set by one stays for those after it;
// moving or removing a case can change what a later one tests. In each call the comma stores
// __LINE__ before the routine can throw, and the default position argument is taken at the same
// place, so the two must stay on one source line.
TEST_F(CallerLineTest, EveryRunTimeErrorNamesTheCallersLine) {
    struct Case {
        const char* what;
        int error;
        // Sets up the bad argument, then notes its own line and calls on that same line.
        std::function<void(int& line)> call;
    };
    const Case cases[] = {
        {"Open channel 0", 52,
         [&](int& line) { line = __LINE__, channels.Open(0, "NUL", dos::Mode::Output); }},
        {"Open COM1:", 68,
         [&](int& line) { line = __LINE__, channels.Open(2, "COM1:", dos::Mode::Output); }},
        {"PrintLine not open", 52, [&](int& line) { line = __LINE__, channels.PrintLine(9, "x"); }},
        {"LineInput not open", 52, [&](int& line) { line = __LINE__, channels.LineInput(9); }},
        {"Restore no label", 8, [&](int& line) { line = __LINE__, data.Restore("NONE"); }},
        {"Read past the end", 4,
         [&](int& line) {
             // Uses up the only item, so that the next read is the one that fails. Were this first
             // read to raise, the line would still be 0 and the check would fail.
             data.Read();
             line = __LINE__, data.Read();
         }},
        {"Locate row 0", 5, [&](int& line) { line = __LINE__, con.Locate(0, 1); }},
        {"Locate column 81", 5, [&](int& line) { line = __LINE__, con.Locate(1, 81); }},
        {"SetColor 32", 5, [&](int& line) { line = __LINE__, con.SetColor(32, 0); }},
        {"Delay -1", 5, [&](int& line) { line = __LINE__, con.Delay(-1); }},
        {"TabTo 0", 5, [&](int& line) { line = __LINE__, con.TabTo(0); }},
        {"ScreenChar 26", 5, [&](int& line) { line = __LINE__, con.ScreenChar(26, 1); }},
        {"DrawBox level 6", 9,
         [&](int& line) {
             boxes.BoxLevel = 6;
             line = __LINE__, boxes.DrawBox();
         }},
        {"DrawBox off screen", 5,
         [&](int& line) {
             // The level is valid again, so the error moves from 9 to 5. No case has set BoxRow or
             // BoxColumn up to here.
             boxes.BoxLevel = 0;
             boxes.BoxHeight = 3;
             boxes.BoxWidth = 3;
             line = __LINE__, boxes.DrawBox();
         }},
        {"DrawBox 25 rows", 9,
         [&](int& line) {
             // The position is now on the screen and the width is still 3, which leaves the height
             // as the bad value.
             boxes.BoxRow = 1;
             boxes.BoxColumn = 1;
             boxes.BoxHeight = 25;
             line = __LINE__, boxes.DrawBox();
         }},
        {"RemoveBox level -1", 9,
         [&](int& line) {
             boxes.BoxLevel = -1;
             line = __LINE__, boxes.RemoveBox();
         }},
        {"RemoveBox off screen", 5,
         [&](int& line) {
             // Level 5 gets past the level check that stops -1, so the error expected is 5 and not
             // 9.
             boxes.BoxLevel = 5;
             line = __LINE__, boxes.RemoveBox();
         }},
        {"AskChoice 3 to 2", 5,
         [&](int& line) {
             // Both limits lie within 0-9, so only their order is wrong.
             prompts.ChoiceLow = 3;
             prompts.ChoiceHigh = 2;
             line = __LINE__, prompts.AskChoice();
         }},
        {"AskChoice 0 to 10", 5,
         [&](int& line) {
             // ChoiceLow is still 3 from the case before. The order 3 to 10 is right, so it is the
             // limit above 9 that fails.
             prompts.ChoiceHigh = 10;
             line = __LINE__, prompts.AskChoice();
         }},
        {"ReadPassword row 0", 5, [&](int& line) { line = __LINE__, prompts.ReadPassword(); }},
        {"SelectOutput channel busy", 55,
         [&](int& line) { line = __LINE__, output.SelectOutput(); }},
        {"FieldInput row 0", 5, [&](int& line) { line = __LINE__, field.FieldInput(); }},
        {"MoneyFormat short", 5, [&](int& line) { line = __LINE__, input::MoneyFormat("12"); }},
        {"FormInput 26 fields", 9,
         [&](int& line) {
             form.FormFieldCount = 26;
             line = __LINE__, form.FormInput();
         }},
        {"FormInput field off screen", 5,
         [&](int& line) {
             // A count of 1 gets past the check that refused 26, so the error is the field's
             // position.
             form.FormFieldCount = 1;
             form.FormFieldIndex = 1;
             line = __LINE__, form.FormInput();
         }},
        {"MenuBar row 0", 5, [&](int& line) { line = __LINE__, menu.MenuBar(); }},
        {"MenuBar row 26", 5,
         [&](int& line) {
             menu.MenuFirstRow = 20;
             menu.MenuLastRow = 26;
             line = __LINE__, menu.MenuBar();
         }},
        {"MenuBar past column 80", 5,
         [&](int& line) {
             // The rows are valid now, but 12 columns from column 70 end at 70 + 12 - 1 = 81.
             menu.MenuFirstRow = 1;
             menu.MenuLastRow = 3;
             menu.MenuColumn = 70;
             menu.MenuWidth = 12;
             line = __LINE__, menu.MenuBar();
         }},
        {"MenuBar resumed off the menu", 5,
         [&](int& line) {
             // From column 1 the width of 12 fits, so what fails is resuming at row 9 of a menu
             // that covers rows 1 to 3.
             menu.MenuColumn = 1;
             menu.MenuResume = 1;
             menu.MenuRow = 9;
             line = __LINE__, menu.MenuBar();
         }},
        {"MenuBar 56 cells", 9,
         [&](int& line) {
             // Without resuming, the row 9 left by the case before no longer matters. From column
             // 1 a width of 56 ends at column 56, so the error is 9 and not the 5 of a menu off
             // the screen.
             menu.MenuResume = 0;
             menu.MenuWidth = 56;
             line = __LINE__, menu.MenuBar();
         }},
    };
    // Keeps channel 8 open, so that SelectOutput's own open finds it busy. The cases that open or
    // use a channel directly take other numbers.
    channels.Open(prompts::OutputSelect::OutputChannel, "NUL", dos::Mode::Output);
    // The answer for SelectOutput. It stays queued until then because AskChoice and ReadPassword
    // raise their errors before they read a key.
    m.Type("S");
    form.FormFields[25][input::Form::kRow] = 0;
    for (const Case& c : cases) {
        // No source line is 0, so an error raised before the case notes its line cannot match.
        int line = 0;
        try {
            c.call(line);
            // Reached only when the call returns normally. The failure is recorded without leaving
            // the loop, so the remaining cases still run.
            ADD_FAILURE() << c.what << ": no run-time error";
        } catch (const dos::RuntimeError& e) {
            EXPECT_EQ(e.number(), c.error) << c.what;
            EXPECT_EQ(e.where().line(), static_cast<unsigned>(line)) << c.what;
            // Compared as text, since two equal file names need not be the same pointer. With the
            // line alone, an equal line number in a library file would pass.
            EXPECT_EQ(std::string_view(e.where().file_name()), std::string_view(__FILE__))
                << c.what;
        }
    }
}

}  // namespace
}  // namespace vex
