// mkcust: creates the empty customer file "CUSTOMER.MAS" in the current directory, for the
// record-manager test of vexdemo. It asks nothing and prints one line where the cursor stands;
// its exit status says how it went (0 created, 4 already there, 3 any other record-manager
// outcome, 1 a run-time error).
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include "programs/mkcust/customer_file_maker.h"
#include "programs/mkcust/line_backend.h"
#include "programs/mkcust/text_encoding.h"
#include "vex/btrieve/btrieve_call.h"
#include "vex/btrieve/status_window.h"
#include "vex/console/console.h"
#include "vex/dos/channels.h"
#include "vex/dos/int21.h"
#include "vex/dos/program_end.h"
#include "vex/dos/runtime_error.h"
#include "vex/pc/machine.h"
#include "vex/recmgr/record_manager.h"

int main() {
    using namespace vex;
    std::setlocale(LC_CTYPE, "");
    const bool utf8 = std::string_view(nl_langinfo(CODESET)) == "UTF-8";
    mkcust::LineBackend backend(std::cout, utf8 ? mkcust::Utf8 : mkcust::Ascii);
    pc::Machine machine(backend);
    dos::DosServices dos(machine);
    recmgr::RecordManager record_manager;
    record_manager.Install(machine);

    console::Console console(machine);
    dos::Channels channels(machine);
    btrieve::Btrieve btrieve(machine);
    btrieve::BtrieveStatus status(console, btrieve);
    mkcust::CustomerFileMaker maker(console, channels, btrieve, status);

    int exit_status = dos::exit_status::kNormal;
    std::string report;
    try {
        exit_status = maker.MakeCustomerFile();
    } catch (const dos::ProgramEnd& end) {
        exit_status = end.status;
        report = end.report;
    } catch (const dos::RuntimeError& error) {
        exit_status = dos::exit_status::kRuntimeError;
        report = dos::DefaultReport(error);
    }
    auto unclosed = channels.CloseAllAtEnd();
    errno = 0;
    backend.Present();
    const int write_error = errno;
    if (!report.empty()) std::cerr << "mkcust: " << report << '\n';
    for (const auto& failure : unclosed)
        std::cerr << "mkcust: " << failure.Describe() << '\n';
    if (!std::cout) {
        // What it had to say is lost: that is a failure, whatever the record manager answered.
        std::cerr << "mkcust: could not write to standard output"
                  << (write_error ? std::string(": ") + std::strerror(write_error) : std::string())
                  << '\n';
        return dos::exit_status::kRuntimeError;
    }
    return exit_status;
}
