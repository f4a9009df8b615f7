// Standard error caught while a program's screen is on the terminal.
//
// Libraries write warnings to standard error (the server's client library: a password file
// others may read, the server's messages while a session is being set up), and on a terminal
// that a program draws on they would land in the middle of its screen. While a StderrCapture
// lives, file descriptor 2 is a pipe of its own that a thread drains as the bytes come, so a
// writer never fails and waits no longer than the thread takes to read; the thread passes what
// it reads through Messages, which keeps a bounded part of it. Release() puts standard error
// back and returns what is worth showing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "vex/pc/api.h"

namespace vex::terminal {

// What of a program's standard error is worth showing the user once the terminal is theirs
// again, read line by line as it comes, each line shown prefixed with "program: ": the
// server's chatter (DEBUG, LOG, INFO and NOTICE messages with their DETAIL, HINT and other
// continuation lines) is dropped, a password given as "password=..." is hidden, and past
// kMaxReplayedLines lines the rest is counted, not shown. What is kept is bounded, whatever
// comes: the first kMaxReplayedLines lines worth showing, each cut to kMaxLineBytes (the cut
// marked "..."), and the line being read; every further line is counted however long.
inline constexpr int kMaxReplayedLines = 40;
class VEX_API Messages {
  public:
    static constexpr size_t kMaxLineBytes = 1024;

    // Takes the next bytes, in pieces of any size.
    void Take(std::string_view bytes);
    // The lines to show (a last line without its newline included), and the count of the rest.
    std::string Report(std::string_view program);

  private:
    void EndLine();

    std::string line_;      // the line being read, up to kMaxLineBytes of it
    bool cut_ = false;      // and more of it came
    bool chatter_ = false;  // the lines that follow belong to a dropped message
    std::vector<std::string> kept_;
    size_t more_ = 0;  // lines worth showing beyond kept_
};

// Messages of a text taken whole.
VEX_API std::string Worth(std::string_view captured, std::string_view program);

class VEX_API StderrCapture {
  public:
    // Catches standard error; does nothing when it cannot (standard error stays as it was).
    StderrCapture();
    ~StderrCapture();  // releases, dropping what came
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Standard error back where it was; what of the text written meanwhile is worth showing
    // (Messages::Report). Empty when called again.
    std::string Release(std::string_view program);

  private:
    void Drain();  // the thread: reads the pipe until told to stop
    void Stop();   // ends the thread and closes the pipes

    int saved_ = -1;          // the real standard error
    int read_ = -1;           // the pipe's reading end
    int stop_[2] = {-1, -1};  // a pipe that tells the thread to finish
    std::thread drain_;
    Messages messages_;  // the thread's until it is joined
};

}  // namespace vex::terminal
