// mkcust: creates the empty customer file "CUSTOMER.MAS" in the current directory (or in the
// folder its one operand names), for the record-manager test of vexdemo. It asks nothing and
// prints one line where the cursor stands; its exit status says how it went (0 created, 4
// already there, 3 any other record-manager outcome, 1 a run-time error or a folder it cannot
// use, 2 a usage error). What went wrong is said on standard error too.
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "programs/common/advice.h"
#include "programs/common/options.h"
#include "programs/mkcust/customer_file_maker.h"
#include "programs/mkcust/line_backend.h"
#include "programs/mkcust/text_encoding.h"
#include "vex/btrieve/btrieve_call.h"
#include "vex/btrieve/customer_file.h"
#include "vex/btrieve/status_window.h"
#include "vex/console/console.h"
#include "vex/dos/channels.h"
#include "vex/dos/int21.h"
#include "vex/dos/program_end.h"
#include "vex/dos/runtime_error.h"
#include "vex/pc/machine.h"
#include "vex/recmgr/record_manager.h"
#include "vex/recmgr/status.h"

namespace {

const vex::programs::CommandLine kCommandLine{
    .name = "mkcust",
    .synopsis = "[OPTION]... [DIR]",
    .summary =
        "Creates the empty customer file CUSTOMER.MAS that vexdemo's customer entry\n"
        "stores into, in DIR or the current folder (on the server that RECMGR_SERVER\n"
        "names, when it is set). An existing file is never replaced.",
    .operands = "  DIR   the folder to create CUSTOMER.MAS in (default: the current folder)",
    .max_operands = 1,
};

// Makes `folder` the current one; false, with the reason on standard error, when it cannot.
bool EnterFolder(const std::string& folder) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        std::cerr << "mkcust: cannot create CUSTOMER.MAS in '" << folder << "': "
                  << (error                             ? error.message()
                      : std::filesystem::exists(folder) ? "not a folder"
                                                        : "no such folder")
                  << '\n';
        return false;
    }
    if (chdir(folder.c_str()) != 0) {
        std::cerr << "mkcust: cannot enter the folder '" << folder << "': " << std::strerror(errno)
                  << '\n';
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vex;
    std::vector<std::string> operands;
    if (auto end = programs::ReadCommandLine(argc, argv, kCommandLine, operands)) return *end;
    if (!operands.empty()) {
        if (operands[0].empty()) {
            std::cerr << "mkcust: the folder name is empty\nTry 'mkcust --help' for more "
                         "information.\n";
            return programs::kUsageError;
        }
        if (!EnterFolder(operands[0])) return dos::exit_status::kRuntimeError;
    }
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
    if (const int answered = btrieve.BtrStatus; answered != 0) {
        const char* server = std::getenv(recmgr::kServerVariable);
        std::cerr << "mkcust: "
                  << programs::CreateAdvice(
                         {.file = std::string(btrieve::kCustomerFileName),
                          .where = recmgr::StorageLocation(),
                          .server = server && *server,
                          .problem = record_manager.engine().storage().Problem(),
                          .status = answered,
                          .meaning = recmgr::StatusMeaning(static_cast<uint16_t>(answered))})
                  << '\n';
    }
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
