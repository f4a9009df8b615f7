/*
 * Draws a rate-limited progress line on standard error and remembers stop signals for code that
 * polls. A Progress is made when the work starts, Step is called with the running count, and the
 * destructor wipes the line if one was drawn. Signals are separate from it: StopOnSignals installs
 * the handler, after which StopRequested answers 0 until one arrives.
 */
#include "programs/vexrec/progress.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace vex::vexrec {

namespace {
// volatile sig_atomic_t is a type that a signal handler may portably write while the rest of the
// program reads it.
volatile std::sig_atomic_t stop_signal = 0;

void Note(int sig) {
    stop_signal = sig;
}
}  // namespace

int StopRequested() {
    return stop_signal;
}

void StopOnSignals() {
    struct sigaction sa {};
    sa.sa_handler = Note;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
}

Progress::Progress(std::string what, uint64_t total)
    : what_(std::move(what)),
      total_(total),
      shown_(isatty(STDERR_FILENO) != 0),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {}

Progress::~Progress() {
    if (drawn_) std::fputs("\r\x1b[K", stderr);
}

void Progress::Step(uint64_t done) {
    if (!shown_) return;
    const auto now = std::chrono::steady_clock::now();
    // last_ starts out equal to start_, so work that ends within 200 milliseconds draws nothing.
    if (now - last_ < std::chrono::milliseconds(200)) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? done / seconds : 0;
    std::string line = "\r" + what_ + " " + std::to_string(done);
    if (total_ > 0) line += " of " + std::to_string(total_);
    line += " records, " + std::to_string(static_cast<uint64_t>(rate)) + "/s";
    // With 400 of 1000 done at 200 a second, 600 / 200 gives 3 s left; adding 0.5 rounds to the
    // nearest second. Requiring total_ > done keeps the unsigned subtraction from wrapping.
    if (total_ > done && rate > 0)
        line +=
            ", " + std::to_string(static_cast<uint64_t>((total_ - done) / rate + 0.5)) + " s left";
    // Clears what a longer earlier line left to the right.
    line += "\x1b[K";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    drawn_ = true;
}

}  // namespace vex::vexrec
