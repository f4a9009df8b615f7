/*
 * Puts the question once, then takes keys until S, F, P or Esc settles it. Each destination opens
 * OutputChannel first and sets PageLines afterwards, so an open that raises leaves PageLines as it
 * was, while OutputChoice already holds the key. The caller's position is handed on to each open.
 */
#include "vex/prompts/output_select.h"

#include "vex/dos/channels.h"
#include "vex/input/menu_bar.h"
#include "vex/pc/keyboard.h"

namespace vex::prompts {

std::string OutputSelect::SelectOutput(console::Where where) {
    console_.PrintText("Send Output to (S)creen, (P)rinter or (F)ile? (S/P/F):  ");
    for (;;) {
        console_.WaitForKey();
        OutputChoice = console_.ReadKey();
        if (OutputChoice == pc::key::Char(pc::key::kEsc)) {
            OutputChoice.assign(1, 'x');
            break;
        }
        if (OutputChoice == "S" || OutputChoice == "s") {
            console_.PrintText(OutputChoice);
            console_.EndLine();
            channels_.Open(OutputChannel, "SCRN:", dos::Mode::Output, dos::Channels::kRecordLength,
                           where);
            PageLines = 22;
            break;
        }
        if (OutputChoice == "F" || OutputChoice == "f") {
            console_.PrintText(OutputChoice);
            console_.EndLine();
            console_.TabTo(15, where);
            console_.PrintText("File name:  ");
            // The field starts where the cursor stopped after the label, so the position is read
            // before the editor runs.
            field_.FieldRow = static_cast<int16_t>(console_.CurrentRow());
            field_.FieldColumn = static_cast<int16_t>(console_.CurrentColumn());
            field_.FieldLength = 25;
            field_.FieldType = 2;
            field_.FieldInput(where);
            // Backing out here leaves before the open, with PageLines unchanged.
            if (field_.FieldExit == 2) {
                OutputChoice.assign(1, 'x');
                break;
            }
            std::string name = field_.FieldText;
            // Cuts trailing blanks: in "A.TXT  " the last other character is at 4, so erasing
            // starts at 5. For blanks alone, npos + 1 is 0 and the name becomes empty.
            name.erase(name.find_last_not_of(' ') + 1);
            channels_.Open(OutputChannel, name, dos::Mode::Output, dos::Channels::kRecordLength,
                           where);
            PageLines = 60;
            console_.SetCursorVisible(false);
            break;
        }
        if (OutputChoice == "P" || OutputChoice == "p") {
            console_.PrintText(OutputChoice);
            console_.EndLine();
            channels_.Open(OutputChannel, PrinterDevice, dos::Mode::Output,
                           dos::Channels::kRecordLength, where);
            PageLines = 60;
            break;
        }
        console_.Beep();
    }
    // Only the copy is capitalised; OutputChoice keeps its "s" or "x".
    std::string result = OutputChoice;
    for (char& ch : result)
        ch = static_cast<char>(input::UpperCase(static_cast<uint8_t>(ch)));
    return result;
}

}  // namespace vex::prompts
