// The headless back end for tests: keys are scripted, the clock is virtual and moves only when
// the program waits, and the speaker counts its tones. A program that waits for a key when the
// script has none left gets KeysExhausted, which ends the routine under test.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "vex/pc/api.h"
#include "vex/pc/backend.h"
#include "vex/pc/machine.h"

namespace vex::pc {

// Thrown when the program waits for a key and the script has none left: it ends the routine under
// test.
struct VEX_API KeysExhausted : std::runtime_error {
    KeysExhausted() : std::runtime_error("the program waits for a key and none is scripted") {}
};

// The headless back end: keys only from the queue, a clock that moves only while the program waits,
// tones counted.
class VEX_API HeadlessBackend : public Backend {
  public:
    uint64_t Ticks() override { return ticks_; }
    void PollInput(Keyboard&) override {}
    void Wait(Keyboard& keyboard, std::optional<uint64_t> until_tick) override;
    void Tone(int hertz) override { tones_.push_back(hertz); }

    // The frequencies of the tones sounded so far.
    const std::vector<int>& tones() const { return tones_; }
    // Ticks that passed while the program waited for a deadline.
    uint64_t waited_ticks() const { return waited_; }

  private:
    uint64_t ticks_ = 0;
    uint64_t waited_ = 0;
    std::vector<int> tones_;
};

// Holds the back end so that it is built before the Machine that uses it.
struct VEX_API HeadlessHolder {
    // The back end.
    HeadlessBackend headless_;
};

// A headless machine with helpers for scripting keys and reading the screen.
class VEX_API TestMachine : private HeadlessHolder, public Machine {
  public:
    TestMachine() : Machine(headless_) {}

    // The back end, and the number of beeps (tones) so far.
    HeadlessBackend& headless() { return headless_; }
    int beeps() const { return static_cast<int>(headless_.tones().size()); }

    // Queues keys: each string is typed character by character; use key::Extended for
    // extended keys.
    void Type(std::string_view text);
    void Press(std::initializer_list<std::string> keys);

    // The characters of a row (80 of them), or of part of it.
    std::string Row(int row) const;
    std::string Text(int row, int column, int length) const;
    // The attribute byte of a cell.
    uint8_t Attr(int row, int column) const { return display().AttributeAt(row, column); }
};

}  // namespace vex::pc
