#include "vex/errors/error_handlers.h"

#include "vex/dos/program_end.h"
#include "vex/dos/runtime_error.h"

namespace vex::errors {

void ErrorHandlers::Arm() {
    trap_.Arm([this](const dos::RuntimeError& error) {
        ErrorNumber = static_cast<int16_t>(error.number());
        ErrorLocation = error.location();
        ErrorHandler();
    });
}

void ErrorHandlers::ErrorHandler() {
    if (IsPrinterTrouble(ErrorNumber)) {
        // The statement runs again as if nothing had come between: the cursor goes back too.
        pc::Display& display = console_.machine().display();
        int row = display.row(), column = display.column();
        boxes_.BoxRow = 20;
        boxes_.BoxColumn = 15;
        boxes_.BoxLevel = 2;
        boxes_.BoxHeight = 3;
        boxes_.BoxWidth = 22;
        boxes_.DrawBox();
        console_.Locate(21, 17);
        console_.PrintText("Printer Error......");
        console_.Beep();
        prompts_.WaitKey();
        boxes_.RemoveBox();
        console_.Locate(row, column);
        ErrorNumber = 0;
        return;
    }
    boxes_.BoxRow = 15;
    boxes_.BoxColumn = 15;
    boxes_.BoxLevel = 2;
    boxes_.BoxHeight = 5;
    boxes_.BoxWidth = 35;
    boxes_.DrawBox();
    console_.Locate(16, 17);
    console_.PrintText("Fatal ERROR has Occured");
    console_.EndLine();
    console_.Locate(17, 17);
    console_.PrintText("Please record this Information:");
    console_.EndLine();
    console_.Locate(18, 17);
    console_.PrintText(" Error number: ");
    console_.PrintNumber(ErrorNumber);
    console_.PrintText(" @ ");
    console_.PrintNumber(ErrorLocation);
    console_.EndLine();
    // A file that cannot be closed for the very reason the box shows needs no other word; any
    // other loss is told after the program, below the box.
    std::string report;
    for (const auto& failure : channels_.CloseAllAtEnd()) {
        if (failure.number == ErrorNumber) continue;
        if (!report.empty()) report += '\n';
        report += failure.Describe();
    }
    throw dos::ProgramEnd{dos::exit_status::kRuntimeError, report};
}

}  // namespace vex::errors
