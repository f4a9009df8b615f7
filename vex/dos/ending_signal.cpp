#include "vex/dos/ending_signal.h"

#include "vex/dos/program_end.h"

namespace vex::dos {

namespace {
volatile sig_atomic_t noted = 0;     // the signal's number
volatile sig_atomic_t acted_on = 0;  // ProgramEnd was thrown for it
volatile sig_atomic_t command = 0;   // the process group of a running command
}  // namespace

void NoteEndingSignal(int sig) noexcept {
    if (noted == 0) noted = sig;
}

int EndingSignal() noexcept {
    return noted;
}

void EndIfSignalled() {
    if (noted == 0 || acted_on) return;
    acted_on = 1;
    throw ProgramEnd{128 + noted, ""};
}

bool RetryAfterInterrupt() {
    EndIfSignalled();
    return noted == 0;
}

void SetRunningCommand(pid_t group) noexcept {
    command = static_cast<sig_atomic_t>(group);
}

pid_t RunningCommand() noexcept {
    return static_cast<pid_t>(command);
}

void ForgetEndingSignal() noexcept {
    noted = 0;
    acted_on = 0;
}

}  // namespace vex::dos
