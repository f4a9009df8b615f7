// Progress of long work on a terminal: records done of all, the rate and the time left, on one
// line of standard error rewritten at most five times a second, and gone when the work ends.
// Nothing when standard error is not a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vex::vexrec {

class Progress {
  public:
    Progress(std::string what, uint64_t total);
    ~Progress();
    void Step(uint64_t done);

  private:
    std::string what_;
    uint64_t total_;
    bool shown_;
    std::chrono::steady_clock::time_point start_, last_;
    bool drawn_ = false;
};

// Set by SIGINT, SIGTERM or SIGHUP once StopOnSignals has run: the signal's number.
int StopRequested();
void StopOnSignals();

}  // namespace vex::vexrec
