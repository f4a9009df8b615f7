// vexdemo: the demonstration of the library, with the customer file kept by the record manager.
#include <cstdlib>
#include <string>
#include <vector>

#include "programs/common/advice.h"
#include "programs/common/options.h"
#include "programs/vexdemo/demos.h"
#include "programs/vexdemo/frame.h"
#include "programs/vexdemo/library.h"
#include "programs/vexdemo/record_manager_actions.h"
#include "programs/vexdemo/report_options.h"
#include "vex/btrieve/btrieve_call.h"
#include "vex/btrieve/customer_file.h"
#include "vex/btrieve/status_window.h"
#include "vex/dos/int21.h"
#include "vex/recmgr/record_manager.h"
#include "vex/recmgr/status.h"
#include "vex/terminal/run.h"

namespace {

// With no operands allowed, options are all that the command line may hold.
const vex::programs::CommandLine kCommandLine{
    .name = "vexdemo",
    .synopsis = "[OPTION]...",
    .summary =
        "The demonstration of the vex library: dates, times, a password, the customer\n"
        "entry form kept in CUSTOMER.MAS by the record manager, and a report printed to\n"
        "the screen, the printer or a file. Start it in the folder that holds\n"
        "VEXDEMO.BAS and CUSTOMER.MAS (made by mkcust); RECMGR_SERVER points the record\n"
        "manager at a PostgreSQL server instead.",
    .operands = nullptr,
    .max_operands = 0,
};

}  // namespace

// The command line is dealt with first, so a run that ends there never opens the terminal. The
// rest happens inside the callback: DOS services and the record manager are put on the machine,
// the library and frame are built over it, the menu actions are filled in, and Run takes over. The
// objects are locals of the callback and refer to one another, so they are declared in order of
// dependence and destroyed in reverse.
int main(int argc, char** argv) {
    std::vector<std::string> operands;
    // A value here is the exit status of a run that is already over; an empty result means go on.
    if (auto end = vex::programs::ReadCommandLine(argc, argv, kCommandLine, operands)) return *end;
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
        // Builds the advice when it is asked for, so the storage problem and the server setting
        // are those of that moment. The first argument is not used.
        record_manager_actions.advice = [&record_manager](int, int status) {
            const char* server = std::getenv(vex::recmgr::kServerVariable);
            // A server variable that is unset or set to nothing counts as no server: the pointer
            // is tested first, then its first character.
            return vex::programs::UseAdvice(
                {.file = std::string(vex::btrieve::kCustomerFileName),
                 .where = vex::recmgr::StorageLocation(),
                 .server = server && *server,
                 .problem = record_manager.engine().storage().Problem(),
                 .status = status,
                 .meaning = vex::recmgr::StatusMeaning(static_cast<uint16_t>(status))},
                "vexdemo");
        };
        // Capturing by reference works because Run is called within this same scope, while the
        // captured objects are alive.
        frame.startup_check = [&] { record_manager_actions.RecordManagerCheck(); };
        // Index 3 is menu item 4, the one that the shared frame leaves to each program.
        frame.actions[3] = [&] { record_manager_actions.RecordManagerTest(); };
        vex::demo::Reports reports(lib, frame);
        vex::demo::SetReportActions(frame, reports);
        // All actions must be in place by now, because Run does not return; the program ends by an
        // exception that passes through this callback.
        frame.Run();
    });
}
