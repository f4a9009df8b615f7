// What every command does with its operands and its result: the operand count checked, the
// result written to standard output (a failure to write it is a failure of the command), the
// words for counts, and the end of a command that a stopping signal interrupted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "programs/vexrec/commands.h"

namespace vex::vexrec {

// Throws a usage Failure, "usage: vexrec USAGE", unless there are exactly `n` operands.
void NeedOperands(const Options& o, size_t n, const char* usage);

// `text` to standard output, buffered.
void Emit(const std::string& text);
// Standard output flushed; throws Failure when it could not take everything written.
void Flushed();
// Emit and Flushed.
void Print(const std::string& text);

// "1 record", "2 records": `n` and the word, in the plural unless n is 1.
std::string Counted(uint64_t n, const std::string& word);

// Throws the Failure of a command a signal stopped (exit status 128 + the signal), saying
// `what` became of its work.
[[noreturn]] void Stopped(const std::string& what);

}  // namespace vex::vexrec
