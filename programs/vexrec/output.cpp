/*
 * Sends results to standard output, buffered by Emit and checked by Flushed, so a command that
 * uses Emit alone must end with Flushed to learn of a failed write.
 */
#include "programs/vexrec/output.h"

#include <cstdio>

#include "programs/vexrec/failure.h"
#include "programs/vexrec/progress.h"

namespace vex::vexrec {

void NeedOperands(const Options& o, size_t n, const char* usage) {
    if (o.operands.size() != n)
        throw Failure(exit_code::kUsage, std::string("usage: vexrec ") + usage);
}

void Emit(const std::string& text) {
    std::fputs(text.c_str(), stdout);
}

void Flushed() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw Failure(exit_code::kError, "cannot write to standard output");
}

void Print(const std::string& text) {
    Emit(text);
    Flushed();
}

std::string Counted(uint64_t n, const std::string& word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

void Stopped(const std::string& what) {
    // Call it only when StopRequested is nonzero: SIGINT, number 2, gives 130.
    throw Failure(128 + StopRequested(), "stopped by a signal; " + what);
}

}  // namespace vex::vexrec
