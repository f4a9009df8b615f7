// What a Machine needs from the world outside it: time, key presses, sound and a place to show
// the screen. The terminal back end serves a real terminal; the headless back end serves tests
// with scripted keys and a virtual clock.
#pragma once

#include <cstdint>
#include <optional>

#include "vex/pc/api.h"

namespace vex::pc {

class Keyboard;
class Machine;

// The back end interface a Machine runs on.
class VEX_API Backend {
  public:
    virtual ~Backend() = default;

    // Called once by the Machine that uses this back end.
    virtual void Attach(Machine& machine) { machine_ = &machine; }

    // Ticks of the 18.2065 Hz system clock since some fixed start.
    virtual uint64_t Ticks() = 0;

    // Moves whatever input has arrived into the keyboard queue; never blocks.
    virtual void PollInput(Keyboard& keyboard) = 0;

    // Blocks until the keyboard queue holds a key or, when a deadline is given, until the clock
    // reaches it. Shows the current screen first. Must not spin.
    virtual void Wait(Keyboard& keyboard, std::optional<uint64_t> until_tick) = 0;

    // The speaker starts a tone; the caller then waits the tone's length itself.
    virtual void Tone(int hertz) = 0;

    // The screen memory or the display state changed. Back ends that show the screen bring it
    // up to date from time to time (not after every write).
    virtual void ScreenChanged() {}

    // Shows the current screen now (at program end, or before a long pause).
    virtual void Present() {}

    // The program is about to make a call that may block for long (opening a FIFO, reading or
    // writing a device, waiting for the print spooler). Back ends that show the screen show
    // what changed since they last did, so that it is not stale meanwhile; cheap when nothing
    // changed.
    virtual void BeforeBlockingCall() {}

  protected:
    // The machine attached, or nullptr before Attach.
    Machine* machine_ = nullptr;
};

}  // namespace vex::pc
