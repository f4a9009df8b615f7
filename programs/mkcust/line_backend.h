// A back end for a command-line program: what the program writes on the emulated screen goes to
// an output stream as plain lines, where the real terminal's cursor happens to be, with no
// cursor movement, clearing or colour, so it reads the same on a terminal, in a pipe and in a
// file. It takes no keys.
//
// The emulated screen starts blank with its cursor at the top-left, standing for the line the
// terminal's cursor is on. At the end (Present) the rows from the top through the last one the
// program wrote, or the one above the cursor if that is lower, go out once, each without its
// trailing blanks. Codes are turned into the output's character set by the encoder given.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "vex/pc/backend.h"

namespace vex::mkcust {

class LineBackend : public pc::Backend {
  public:
    using Encoder = std::function<std::string(uint8_t code)>;

    // By default each code goes out as its own byte.
    explicit LineBackend(std::ostream& out, Encoder encode = {});

    uint64_t Ticks() override;
    void PollInput(pc::Keyboard&) override {}
    // Sleeps until the deadline; a wait for a key cannot be served and is a logic error.
    void Wait(pc::Keyboard& keyboard, std::optional<uint64_t> until_tick) override;
    void Tone(int) override {}
    void Present() override;

    // The rows Present writes, as code page 437 text.
    std::vector<std::string> Lines() const;

  private:
    std::ostream& out_;
    Encoder encode_;
    bool presented_ = false;
};

}  // namespace vex::mkcust
