// Notes a program leaves for its user: lines that say what went wrong and what to do next (the
// file, the folder, the next step), shown on standard error once the terminal has been given
// back, after the screen the program ended on. The screens themselves stay exactly as they are.
#pragma once

#include <string>
#include <vector>

#include "vex/pc/api.h"

namespace vex::dos {

// Adds a line (without its newline); the same line is kept once.
VEX_API void LeaveExitNote(std::string line);
// The lines left so far, in order; the list is empty afterwards.
VEX_API std::vector<std::string> TakeExitNotes();

}  // namespace vex::dos
