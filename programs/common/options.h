// The command line every program of the package reads: -h/--help, -V/--version, and the
// operands the program takes. Help goes to standard output; anything else the program does not
// take is a usage error on standard error with exit status 2, before the program does anything.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vex::programs {

inline constexpr int kUsageError = 2;

struct CommandLine {
    const char* name;      // the program's name, as messages start with it
    const char* synopsis;  // after the name on the usage line, e.g. "[OPTION]... [DIR]"
    const char* summary;   // one or more lines saying what the program does
    const char* operands;  // the operands' description for --help, or nullptr
    size_t max_operands = 0;
};

// The package's version, as the build sets it.
const char* PackageVersion();

// Reads argv. Returns nothing when the program is to run, with its operands in `operands`;
// otherwise the exit status the program ends with at once (0 after --help or --version, 1 when
// that text could not be written, 2 for a usage error, whose message is on standard error).
std::optional<int> ReadCommandLine(int argc, char** argv, const CommandLine& line,
                                   std::vector<std::string>& operands);

}  // namespace vex::programs
