// Signals that end the program whatever it is doing.
//
// The handler of an ending signal (Ctrl-C, SIGTERM, SIGHUP; the terminal back end installs them)
// notes it here; it is installed without SA_RESTART, so a call blocked in open, read, write, a
// wait for a child or a pause returns EINTR. The code around every such call, and every loop
// that may run for long (a copy from a file that never ends), asks EndIfSignalled(): for a noted
// signal it throws ProgramEnd with status 128 + the signal's number, once. The program then ends
// as it does at any other ProgramEnd: files closed with what was written on them, the terminal
// given back. While that end is under way a call interrupted again gives up instead of waiting
// on (RetryAfterInterrupt), so a file that will not take its last bytes cannot hold the end up.
#pragma once

#include <sys/types.h>

#include <csignal>

#include "vex/pc/api.h"

namespace vex::dos {

// Async-signal-safe: notes an ending signal (the first one noted stays).
VEX_API void NoteEndingSignal(int sig) noexcept;

// The ending signal noted, or 0.
VEX_API int EndingSignal() noexcept;

// Throws ProgramEnd{128 + signal} when an ending signal was noted and has not been acted on yet.
VEX_API void EndIfSignalled();

// After a call failed with EINTR: throws as EndIfSignalled does; then true when the call should
// be made again, false when the program's end is under way and the caller should give up.
VEX_API bool RetryAfterInterrupt();

// The process group of a command the program is running and waiting for (0 when none), so that a
// signal that ends the program at once can end that command first.
VEX_API void SetRunningCommand(pid_t group) noexcept;
// The process group SetRunningCommand noted, or 0.
VEX_API pid_t RunningCommand() noexcept;

// Forgets the noted signal (when the handlers are taken away, and between tests).
VEX_API void ForgetEndingSignal() noexcept;

}  // namespace vex::dos
