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

// The place of the caller's statement, which a run-time error names: every routine that can raise
// one takes it as its last argument, filled in where it is called.
using Where = std::source_location;

// A number as text: its sign place (a blank, or "-") followed by its digits.
VEX_API std::string NumberText(long number);

// The console operations over one machine's screen, keyboard, clock and speaker.
class VEX_API Console {
  public:
    // The console of `machine`.
    explicit Console(pc::Machine& machine) : machine_(machine) {}

    // The machine the console works on.
    pc::Machine& machine() { return machine_; }

    // Moves the cursor to (row 1-25, column 1-80); an absent argument keeps its current value.
    // Error 5 for a place off the screen.
    void Locate(std::optional<int> row, std::optional<int> column, Where where = Where::current());
    // Shows or hides the cursor.
    void SetCursorVisible(bool on);
    // The cursor's first and last scan lines (0-31); a value outside that range, or absent, keeps
    // the current one.
    void SetCursorShape(std::optional<int> start, std::optional<int> stop);
    // Sets the colour that printing and clearing use: foreground 0-31 (16-31 blink), background
    // 0-15 (the high bit is dropped); an absent argument keeps its current value. Error 5 for a
    // colour out of range.
    void SetColor(std::optional<int> foreground, std::optional<int> background,
                  Where where = Where::current());
    // Blanks every cell in the current colour and puts the cursor at (1, 1).
    void ClearScreen();
    // Writes `text` at the cursor in the current colour, moving the cursor on. A text of up to 80
    // characters that does not fit in the rest of the row starts on the next one; past the last row
    // the screen scrolls up. Every byte shows as its code page 437 glyph.
    void PrintText(std::string_view text);
    // Moves the cursor to column 1 of the next row, scrolling up on the last.
    void EndLine();
    // Prints NumberText(number) and one blank.
    void PrintNumber(long number);
    // Prints blanks up to `column` (1-80), first moving to the next row when the cursor is past it.
    // Error 5 for a column off the screen.
    void TabTo(int column, Where where = Where::current());
    // The character at (row, column). Error 5 for a place off the screen.
    uint8_t ScreenChar(int row, int column, Where where = Where::current());
    // The cursor's row and column.
    int CurrentRow() const { return machine_.display().row(); }
    int CurrentColumn() const { return machine_.display().column(); }
    // Whether a key is queued; ReadKey takes it (one character, or NUL and the scan code of an
    // extended key; an empty text when none is queued).
    bool KeyWaiting() { return machine_.KeyWaiting(); }
    std::string ReadKey() { return machine_.ReadKey(); }
    // Waits, without using the processor, until KeyWaiting would be true.
    void WaitForKey() { machine_.WaitForKey(); }
    // An 800 Hz tone of 8 ticks; the program waits for it.
    void Beep();
    // Waits `seconds`, counted in clock ticks (18.2 a second), without using the processor.
    // Error 5 for a length that is negative, not a number, or beyond any clock (over 10^12 s).
    void Delay(double seconds, Where where = Where::current());

  private:
    pc::Machine& machine_;
};

}  // namespace vex::console
