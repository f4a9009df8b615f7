// The one run-time error handler a program can arm, and the statements it can resume.
//
// Once armed, the handler receives every run-time error that arises inside a Statement while it
// is not already running. It either returns, which resumes: the failing statement runs again
// from its start; or it ends the program by throwing ProgramEnd. An error raised while the
// handler runs goes past it, marked in_handler, to the program's main, which ends the run with
// the default report. Errors outside any Statement reach main too, which hands them to the
// handler with Handle() (a resume is not possible there, so the handler must end the program).
#pragma once

#include <functional>
#include <utility>

#include "vex/dos/runtime_error.h"
#include "vex/pc/api.h"

namespace vex::dos {

// The trap: the armed handler and the statements it may resume.
class VEX_API ErrorTrap {
  public:
    // The handler: returns to resume, or throws ProgramEnd.
    using Handler = std::function<void(const RuntimeError&)>;

    // Arms `handler` (in place of any before); armed() tells whether one is, running() whether it
    // is running now.
    void Arm(Handler handler) { handler_ = std::move(handler); }
    bool armed() const { return static_cast<bool>(handler_); }
    bool running() const { return running_; }

    // Runs body; when it raises an error that the handler takes and resumes, runs it again.
    template <class Body>
    void Statement(Body&& body) {
        for (;;) {
            try {
                body();
                return;
            } catch (RuntimeError& e) {
                if (!armed() || running_ || e.in_handler()) throw;
                Handle(e);
            }
        }
    }

    // Gives an error to the armed handler; returns when the handler resumes.
    void Handle(const RuntimeError& error);

  private:
    Handler handler_;
    bool running_ = false;
};

}  // namespace vex::dos
