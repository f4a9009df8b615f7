/*
 * The demos share one pattern: prompt on row 17, read an entry, show a result on row 18, pause,
 * and blank both rows. Date and time go through EditAndCheck, which differs between them by the
 * prompt, the field's place and a check passed in as a lambda. The password demo has nothing to
 * refuse, so it runs straight through. Settings and results pass through public members of the
 * shared library objects, which must be filled before each call.
 */
#include "programs/vexdemo/demos.h"

#include <string>

#include "programs/vexdemo/frame.h"

namespace vex::demo {

namespace {
constexpr int kPromptRow = 17, kMessageRow = 18, kLeft = 10, kBlanked = 50;
constexpr int kEsc = 2;
constexpr double kSuccessPause = 0.5;
}  // namespace

// Being a template defined here, it can be used just within this file. The check returns true to
// accept the text.
template <typename Check>
void Demos::EditAndCheck(const char* prompt, bool prompt_ends_line, int column, int length,
                         Check check, const char* message) {
    for (;;) {
        console_.Locate(kPromptRow, kLeft);
        console_.PrintText(prompt);
        if (prompt_ends_line) console_.EndLine();
        // The field object is shared with other parts of the program, so its place, type and
        // length are set again on each round.
        field_.FieldRow = kPromptRow;
        field_.FieldColumn = static_cast<int16_t>(column);
        field_.FieldType = 1;
        field_.FieldLength = static_cast<int16_t>(length);
        field_.FieldInput();
        // Esc is tested before the check, so a half-typed entry can be left without a beep;
        // CleanUp still runs.
        if (field_.FieldExit == kEsc) break;
        if (check(field_.FieldText)) {
            console_.Locate(kMessageRow, kLeft);
            console_.PrintText(message);
            console_.EndLine();
            console_.Delay(kSuccessPause);
            break;
        }
        console_.Beep();
    }
    CleanUp();
}

// The prompt starts at column 10 and is 27 characters long, so the field begins at 10 + 27 = 37.
// Printing the prompt again after a refusal ends at column 36 and leaves the typed date alone.
void Demos::DateDemo() {
    EditAndCheck(
        "Enter Date as mm/dd/yyyy:  ", false, 37, 10,
        [this](const std::string& text) {
            dates_.DateFormat = 1;
            dates_.DateText = text;
            dates_.CheckDate();
            return dates_.DateBad == 0;
        },
        "Very good...Date is entered Correctly!");
}

// The field lies inside the prompt's gap: the colon is at column 29, the five cells are 31 to 35,
// and "(Military)" starts at 40.
void Demos::TimeDemo() {
    EditAndCheck(
        "Enter Time as HH:MM:          (Military)", true, 31, 5,
        [this](const std::string& text) {
            times_.TimeFormat = 4;
            times_.TimeText = text;
            times_.CheckTime();
            return times_.TimeBad == 0;
        },
        "Very good...Time is entered Correctly!");
}

void Demos::PasswordDemo() {
    console_.Locate(kPromptRow, kLeft);
    console_.PrintText("Enter Your Password:  ");
    prompts_.PasswordRow = kPromptRow;
    prompts_.PasswordColumn = 32;
    const std::string password = prompts_.ReadPassword();
    console_.Locate(kMessageRow, kLeft);
    console_.PrintText("Your Password is:  ");
    console_.PrintText(password);
    console_.EndLine();
    console_.Delay(kSuccessPause);
    CleanUp();
}

void Demos::CleanUp() {
    const std::string blanks(kBlanked, ' ');
    console_.Locate(kPromptRow, kLeft);
    console_.PrintText(blanks);
    console_.Locate(kMessageRow, kLeft);
    console_.PrintText(blanks);
}

// Actions count from 0 and menu items from 1. The lambdas hold a reference, so demos must outlive
// their use by the frame.
void SetDemoActions(Frame& frame, Demos& demos) {
    frame.actions[0] = [&demos] { demos.DateDemo(); };
    frame.actions[1] = [&demos] { demos.TimeDemo(); };
    frame.actions[2] = [&demos] { demos.PasswordDemo(); };
}

}  // namespace vex::demo
