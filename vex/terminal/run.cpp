/*
 * Turns one run of a program body into an exit status, with its text for standard error held back
 * until the terminal is free. Checks that can refuse the run come first, while nothing has been
 * taken over. Exceptions from the body then become a status and a report string, and printing
 * waits until the back end is destroyed and the capture released.
 */
#include "vex/terminal/run.h"

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <memory>
#include <string>

#include "vex/dos/exit_notes.h"
#include "vex/dos/program_end.h"
#include "vex/dos/runtime_error.h"
#include "vex/terminal/stderr_capture.h"
#include "vex/terminal/terminal_backend.h"

namespace vex::terminal {

int RunOnTerminal(const char* program_name, const std::function<void(pc::Machine&)>& body) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fprintf(stderr,
                     "%s: this program shows its screens on a terminal; start it from one, with "
                     "standard input and output not redirected.\n",
                     program_name);
        return dos::exit_status::kNotATerminal;
    }
    // Only the character category follows the environment, so number formatting keeps the C
    // locale's decimal point.
    std::setlocale(LC_CTYPE, "");
    if (const std::string problem = TerminalProblem(STDOUT_FILENO); !problem.empty()) {
        std::fprintf(stderr, "%s: %s\n", program_name, problem.c_str());
        return dos::exit_status::kNotATerminal;
    }
    int status = dos::exit_status::kNormal;
    std::string report;
    // While the screen is ours nothing else may write on the terminal.
    StderrCapture capture;
    try {
        TerminalBackend backend(STDIN_FILENO, STDOUT_FILENO);
        // Declared outside the inner try, so the machine outlives the handlers and Finish, yet is
        // destroyed before the back end it was built on.
        std::unique_ptr<pc::Machine> machine;
        try {
            machine = std::make_unique<pc::Machine>(backend);
            body(*machine);
        } catch (const dos::ProgramEnd& end) {
            status = end.status;
            report = end.report;
        } catch (const dos::RuntimeError& error) {
            status = dos::exit_status::kRuntimeError;
            report = dos::DefaultReport(error);
        } catch (const std::exception& e) {
            status = dos::exit_status::kRuntimeError;
            report = std::string(program_name) + ": " + e.what();
        } catch (...) {
            status = dos::exit_status::kRuntimeError;
            report = std::string(program_name) + ": ended by an unexpected failure";
        }
        backend.Finish();
    } catch (const std::exception& e) {  // the terminal could not be taken over
        status = dos::exit_status::kRuntimeError;
        report = std::string(program_name) + ": " + e.what();
    }
    // Standard error must be put back before the writes below, or they would go into the capture's
    // pipe.
    const std::string messages = capture.Release(program_name);
    // Each captured line already carries the program name and its newline.
    std::fputs(messages.c_str(), stderr);
    if (!report.empty()) std::fprintf(stderr, "%s\n", report.c_str());
    for (const std::string& note : dos::TakeExitNotes())
        std::fprintf(stderr, "%s: %s\n", program_name, note.c_str());
    return status;
}

}  // namespace vex::terminal
