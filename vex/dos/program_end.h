// Ending the program. Every way a program of the system ends (the exit screen, the record
// manager's status window, the fatal-error box, an error nobody handles) throws ProgramEnd; the
// program's main catches it, closes the files, restores the terminal with the final screen left
// on it, prints the report if there is one, and exits with the status.
#pragma once

#include <string>

#include "vex/pc/api.h"

namespace vex::dos {

namespace exit_status {
inline constexpr int kNormal = 0;         // EXIT? answered Y; mkcust created the file
inline constexpr int kRuntimeError = 1;   // a run-time error ended the run
inline constexpr int kNotATerminal = 2;   // started without a terminal
inline constexpr int kRecordManager = 3;  // the record manager's status window
inline constexpr int kFileExists = 4;     // mkcust: the customer file was already there
}  // namespace exit_status

// Thrown to end the program: the status it exits with and the report it leaves.
struct VEX_API ProgramEnd {
    // The exit status (exit_status).
    int status = exit_status::kNormal;
    // Shown on standard error after the terminal has been restored; empty for none.
    std::string report;
};

}  // namespace vex::dos
