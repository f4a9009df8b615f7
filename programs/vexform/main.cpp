// vexform: the demonstration of the library without the record manager; its fourth item shows
// the customer entry form at work and keeps nothing.
#include <string>
#include <vector>

#include "programs/common/options.h"
#include "programs/vexdemo/demos.h"
#include "programs/vexdemo/frame.h"
#include "programs/vexdemo/library.h"
#include "programs/vexdemo/report_options.h"
#include "programs/vexdemo/variant.h"
#include "programs/vexform/data_entry_screen.h"
#include "vex/terminal/run.h"

namespace {

const vex::programs::CommandLine kCommandLine{
    .name = "vexform",
    .synopsis = "[OPTION]...",
    .summary =
        "The demonstration of the vex library without the record manager: dates, times,\n"
        "a password, the customer entry form (which keeps nothing) and a report printed\n"
        "to the screen, the printer or a file. Start it in the folder that holds\n"
        "VEXDEMO.BAS.",
    .operands = nullptr,
    .max_operands = 0,
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> operands;
    // A returned value is the exit code to leave with, so the program ends here before the
    // terminal is taken over.
    if (auto end = vex::programs::ReadCommandLine(argc, argv, kCommandLine, operands)) return *end;
    return vex::terminal::RunOnTerminal("vexform", [](vex::pc::Machine& machine) {
        // The frame, the reports and the actions hold on to these locals by reference, so they are
        // declared in this order and stay in scope until Run returns.
        vex::demo::Library lib(machine);
        vex::demo::Frame frame(lib, vex::demo::VexformVariant());
        vex::demo::SetDemoActions(frame, lib.demos);
        // Index 3 counts from zero and is the "D", "ata Entry Screen" item of VexformVariant.
        frame.actions[3] = [&] { vex::vexform::DataEntryScreen(lib, frame); };
        vex::demo::Reports reports(lib, frame);
        vex::demo::SetReportActions(frame, reports);
        // Run comes last, when the items already have their actions.
        frame.Run();
    });
}
