// Running a program of the system on the terminal it was started from.
#pragma once

#include <functional>

#include "vex/pc/api.h"
#include "vex/pc/machine.h"

namespace vex::terminal {

// Builds the terminal back end and a Machine on it and runs `body`. Returns the exit status:
// 0 when body returns, the status of a dos::ProgramEnd, 1 for a run-time error nobody handled
// (its report shown on standard error) or any other failure, 128 + the signal's number for
// SIGINT, SIGTERM and SIGHUP, and 2 (without touching anything) when standard input or output
// is not a terminal or the terminal cannot show the screen (TERM unset, unknown, or a type that
// cannot place the cursor). Every way out gives the terminal back with the final screen left on it.
// Standard error is caught while the screen is on the terminal; what of it matters is written
// to it after the terminal is given back, before the report (stderr_capture.h).
VEX_API int RunOnTerminal(const char* program_name, const std::function<void(pc::Machine&)>& body);

}  // namespace vex::terminal
