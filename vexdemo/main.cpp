// vexdemo: the demonstration of the library, with the customer file kept by the record manager.
#include "terminal/run.h"
#include "vexdemo/demos.h"
#include "vexdemo/frame.h"
#include "vexdemo/library.h"
#include "vexdemo/report_options.h"

int main() {
    return vex::terminal::RunOnTerminal("vexdemo", [](vex::pc::Machine& machine) {
        vex::demo::Library lib(machine);
        vex::demo::Frame frame(lib, vex::demo::VexdemoVariant());
        vex::demo::SetDemoActions(frame, lib.demos);
        vex::demo::Reports reports(lib, frame);
        vex::demo::SetReportActions(frame, reports);
        frame.Run();
    });
}
