// Step 4 as a program: a report of two contacts to where the user says.
#include "step4/report.h"
#include "vex/input/field_input.h"
#include "vex/prompts/prompts.h"
#include "vex/terminal/run.h"

int main() {
    return vex::terminal::RunOnTerminal("step4", [](vex::pc::Machine& machine) {
        vex::console::Console console{machine};
        vex::input::Field field{console};
        vex::dos::Channels channels{machine};
        vex::prompts::OutputSelect output{console, field, channels};
        vex::prompts::Prompts prompts{console};
        // Set before Report runs, because SelectOutput inside it may open the printer.
        output.PrinterDevice = "LPT1:";
        console.ClearScreen();
        // These values aren't padded to the form's widths, so the first line reads "ANN SMITH
        // 555-0100 03/14/1990".
        const std::vector<contacts::Contact> list = {{"ANN SMITH", "555-0100", "03/14/1990"},
                                                     {"BOB JONES", "555-0199", "12/01/1985"}};
        // Esc at the output question makes Report return false, and the program then ends without
        // waiting for a key.
        if (contacts::Report(console, output, channels, list)) prompts.WaitKey();
    });
}
