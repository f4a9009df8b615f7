// The console layer: the screen, keyboard and speaker operations that every routine of the
// library stands on. Rows and columns count from 1; a place, colour or bound out of range is
// run-time error 5 and the operation does nothing. Texts are code page 437 bytes, and PrintText
// shows every code as its glyph: it never treats a character as a control.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "vex/pc/api.h"
#include "vex/pc/machine.h"

namespace vex::console {

using Where = std::source_location;

// A number as text: its sign place (a blank, or "-") followed by its digits.
VEX_API std::string NumberText(long number);

class VEX_API Console {
  public:
    explicit Console(pc::Machine& machine) : machine_(machine) {}

    pc::Machine& machine() { return machine_; }

    // An absent argument keeps its current value.
    void Locate(std::optional<int> row, std::optional<int> column, Where where = Where::current());
    void SetCursorVisible(bool on);
    void SetCursorShape(std::optional<int> start, std::optional<int> stop);
    // Foreground 0-31 (16-31 blink), background 0-15 (the high bit is dropped).
    void SetColor(std::optional<int> foreground, std::optional<int> background,
                  Where where = Where::current());
    void ClearScreen();
    void PrintText(std::string_view text);
    void EndLine();
    void PrintNumber(long number);
    void TabTo(int column, Where where = Where::current());
    uint8_t ScreenChar(int row, int column, Where where = Where::current());
    int CurrentRow() const { return machine_.display().row(); }
    int CurrentColumn() const { return machine_.display().column(); }
    bool KeyWaiting() { return machine_.KeyWaiting(); }
    std::string ReadKey() { return machine_.ReadKey(); }
    // Waits, without using the processor, until KeyWaiting would be true.
    void WaitForKey() { machine_.WaitForKey(); }
    void Beep();
    void Delay(double seconds);

  private:
    pc::Machine& machine_;
};

}  // namespace vex::console
