// A command run as a child process that the program waits for, and that never outlives its
// owner.
//
// ChildProcess starts an argument vector (its first word the program's path; no shell reads it)
// in a process group of its own, with every signal at its default and none blocked (what the
// program ignores or blocks, the command need not), standard input from a descriptor given or
// /dev/null, standard output into a buffer (at most 64 KiB kept) or /dev/null, and standard
// error discarded. Its environment is the program's with the variables given set in it.
//
// Wait waits for the command's end for at most a time limit, on a pidfd (on a kernel without
// one, looking ten times a second), reading its output meanwhile, and reports how it ended: its
// exit status, the signal that ended it, or that it did not end in time, in which case it has
// been ended. Ending a command ends its whole process group: SIGTERM, a twentieth of a second to
// go, then SIGKILL, and the child is collected, so no zombie is left. The object is the child's
// one owner: whichever way out its scope is left (a return, an exception, the program's end
// through ProgramEnd), a child still running is ended and collected by the destructor.
//
// An ending signal (ending_signal.h) counts: none is started once one is noted, the group
// running is the one a signal that ends the program at once ends first (SetRunningCommand),
// and a wait interrupted by one ends the command and gives up.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "vex/pc/api.h"

namespace vex::dos {

// How a child process ended.
struct ChildEnd {
    // How it ended: by itself with an exit status, by a signal, ended for not ending within
    // the limit, or ended because the program's end is under way.
    enum How { kExited, kSignalled, kTimedOut, kGaveUp };
    How how = kExited;
    int code = 0;  // the exit status (kExited) or the signal's number (kSignalled), else 0
};

// A command running as a child process, owned: ended and collected at the latest when the
// object goes.
class VEX_API ChildProcess {
  public:
    // Where the command's standard input and output go, and what is set in its environment.
    struct Options {
        int input = -1;               // its standard input, a descriptor of ours; -1 /dev/null
        bool capture_output = false;  // its standard output into output(); else /dev/null
        // Variables as "NAME=value", set in (or in place of) the program's environment.
        std::vector<std::string> set_variables;
    };

    // Starts argv (argv[0] the program's path). Whether it could be started says started();
    // none is started once an ending signal is noted, and one noted and not yet acted on throws
    // as EndIfSignalled does.
    ChildProcess(const std::vector<std::string>& argv, const Options& options);
    // Ends the command (its process group) when it is still running, and collects it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Whether the command was started at all.
    bool started() const { return pid_ > 0; }
    // Whether it was started and is not collected yet.
    bool running() const { return running_; }
    // The command's process number, which is its process group's too; 0 when not started.
    pid_t pid() const { return pid_; }

    // Waits at most `limit` for the command to end, reading its output meanwhile; a command
    // that has not ended by then is ended (kTimedOut). Once it returns the command is
    // collected. Not started, or already collected: kGaveUp.
    ChildEnd Wait(std::chrono::milliseconds limit);

    // What the command wrote on its standard output so far (with capture_output), at most
    // 64 KiB.
    const std::string& output() const { return output_; }

  private:
    void Stop();     // ends the process group and collects the child
    void Drain();    // reads what the output pipe holds now
    void Release();  // closes the pidfd and the output pipe

    pid_t pid_ = 0;
    bool running_ = false;
    int pidfd_ = -1;
    int reading_ = -1;  // our end of the output pipe
    std::string output_;
};

// The program's environment with each of `variables` ("NAME=value") set in it, replacing any
// variable of that name.
VEX_API std::vector<std::string> EnvironmentWith(const std::vector<std::string>& variables);

}  // namespace vex::dos
