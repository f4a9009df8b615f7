// vexform: the demonstration of the library without the record manager; its fourth item shows
// the customer entry form at work and keeps nothing.
#include "programs/vexdemo/demos.h"
#include "programs/vexdemo/frame.h"
#include "programs/vexdemo/library.h"
#include "programs/vexdemo/report_options.h"
#include "programs/vexdemo/variant.h"
#include "programs/vexform/data_entry_screen.h"
#include "vex/terminal/run.h"

int main() {
    return vex::terminal::RunOnTerminal("vexform", [](vex::pc::Machine& machine) {
        vex::demo::Library lib(machine);
        vex::demo::Frame frame(lib, vex::demo::VexformVariant());
        vex::demo::SetDemoActions(frame, lib.demos);
        frame.actions[3] = [&] { vex::vexform::DataEntryScreen(lib, frame); };
        vex::demo::Reports reports(lib, frame);
        vex::demo::SetReportActions(frame, reports);
        frame.Run();
    });
}
