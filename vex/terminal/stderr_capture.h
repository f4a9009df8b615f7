// Standard error caught while a program's screen is on the terminal.
//
// Libraries write warnings to standard error (the server's client library: a password file
// others may read, the server's messages while a session is being set up), and on a terminal
// that a program draws on they would land in the middle of its screen. While a StderrCapture
// lives, file descriptor 2 is a pipe of its own (non-blocking: a writer is never held up, and
// what does not fit is lost); Release() puts standard error back and returns what came, as
// Worth() judges it.
#pragma once

#include <string>
#include <string_view>

#include "vex/pc/api.h"

namespace vex::terminal {

class VEX_API StderrCapture {
  public:
    // Catches standard error; does nothing when it cannot (standard error stays as it was).
    StderrCapture();
    ~StderrCapture();  // releases, dropping what came
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Standard error back where it was; what was written meanwhile, raw. Safe to call twice.
    std::string Release();

  private:
    int saved_ = -1;  // the real standard error
    int read_ = -1;   // the pipe's reading end
};

// What of the captured text is worth showing the user once the terminal is theirs again, each
// line prefixed with "program: ": the server's chatter (DEBUG, LOG, INFO and NOTICE messages
// with their DETAIL, HINT and other continuation lines) is dropped, a password given as
// "password=..." is hidden, and past kMaxReplayedLines lines the rest is counted, not shown.
inline constexpr int kMaxReplayedLines = 40;
VEX_API std::string Worth(std::string_view captured, std::string_view program);

}  // namespace vex::terminal
