// The program's run-time error handler, armed once and then given every run-time error of the
// run. Printer trouble (24 device timeout, 25 device fault, 27 out of paper, 57 device I/O
// error) is something the user can put right: a small box says so, waits for a key, goes away
// again, and the failing statement runs again from its start. Every other error is fatal: a box
// shows its number and place, the files are closed so that nothing written is lost, and the
// program ends with the box on the screen.
//
// Both boxes are drawn on level 2 in the colour current when the error arose, so a level-1 box
// on the screen keeps what it saved.
#pragma once

#include <cstdint>

#include "vex/console/boxes.h"
#include "vex/console/console.h"
#include "vex/dos/channels.h"
#include "vex/dos/error_trap.h"
#include "vex/pc/api.h"
#include "vex/prompts/prompts.h"

namespace vex::errors {

// The run-time error handler and its shared variables.
class VEX_API ErrorHandlers {
  public:
    // The handler shows its boxes (level 2) through `console` and `boxes`, waits with `prompts`, is
    // armed on `trap` and closes `channels` before the program ends.
    ErrorHandlers(console::Console& console, console::Boxes& boxes, prompts::Prompts& prompts,
                  dos::ErrorTrap& trap, dos::Channels& channels)
        : console_(console), boxes_(boxes), prompts_(prompts), trap_(trap), channels_(channels) {}

    int16_t ErrorNumber = 0;    // what went wrong; 0 again after a resume
    int32_t ErrorLocation = 0;  // where: the line of the failing statement

    // Arms ErrorHandler for the rest of the run; arming again changes nothing.
    void Arm();
    // Takes the error in ErrorNumber and ErrorLocation: returns to resume after printer
    // trouble (ErrorNumber 0 again), or ends the program with dos::ProgramEnd (exit status 1;
    // its report names the files that could not be closed, if any).
    void ErrorHandler();

    // Whether an error number is printer trouble (24, 25, 27, 57), which the handler offers to
    // retry.
    static bool IsPrinterTrouble(int number) {
        return number == 24 || number == 25 || number == 27 || number == 57;
    }

  private:
    console::Console& console_;
    console::Boxes& boxes_;
    prompts::Prompts& prompts_;
    dos::ErrorTrap& trap_;
    dos::Channels& channels_;
};

}  // namespace vex::errors
