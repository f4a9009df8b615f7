// How vexrec's commands fail: with the exit status and the message for standard error.
#pragma once

#include <stdexcept>
#include <string>

namespace vex::vexrec {

namespace exit_code {
inline constexpr int kDone = 0, kError = 1, kUsage = 2, kRecordManager = 3;
}

struct Failure : std::runtime_error {
    Failure(int exit_status, const std::string& message)
        : std::runtime_error(message), status(exit_status) {}
    int status;
};

}  // namespace vex::vexrec
