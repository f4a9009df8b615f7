// vexdemo: the demonstration of the library, with the customer file kept by the record manager.
#include "programs/vexdemo/demos.h"
#include "programs/vexdemo/frame.h"
#include "programs/vexdemo/library.h"
#include "programs/vexdemo/record_manager_actions.h"
#include "programs/vexdemo/report_options.h"
#include "vex/btrieve/btrieve_call.h"
#include "vex/btrieve/status_window.h"
#include "vex/dos/int21.h"
#include "vex/recmgr/record_manager.h"
#include "vex/terminal/run.h"

int main() {
    return vex::terminal::RunOnTerminal("vexdemo", [](vex::pc::Machine& machine) {
        vex::dos::DosServices dos(machine);
        vex::recmgr::RecordManager record_manager;  // resident before the first call
        record_manager.Install(machine);

        vex::demo::Library lib(machine);
        vex::demo::Frame frame(lib, vex::demo::VexdemoVariant());
        vex::demo::SetDemoActions(frame, lib.demos);
        vex::btrieve::Btrieve btrieve(machine);
        vex::btrieve::BtrieveStatus btrieve_status(lib.console, btrieve);
        vex::demo::RecordManagerActions record_manager_actions(lib, frame, btrieve, btrieve_status);
        frame.startup_check = [&] { record_manager_actions.RecordManagerCheck(); };
        frame.actions[3] = [&] { record_manager_actions.RecordManagerTest(); };
        vex::demo::Reports reports(lib, frame);
        vex::demo::SetReportActions(frame, reports);
        frame.Run();
    });
}
