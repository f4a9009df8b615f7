/*
 * Turns print, cursor, colour and wait requests into operations on the machine's display, speaker
 * and clock. The cursor, the colour attribute and the pending wrap live in the display, so
 * consoles on one machine share them and a print goes on from where the last one stopped. Places,
 * colours and lengths are tested before the display or clock is changed.
 */
#include "vex/console/console.h"

#include "vex/dos/runtime_error.h"

namespace vex::console {

namespace {
constexpr int kRows = pc::Display::kRows, kColumns = pc::Display::kColumns;
bool InRange(int v, int lo, int hi) {
    return v >= lo && v <= hi;
}
}  // namespace

std::string NumberText(long number) {
    std::string digits = std::to_string(number < 0 ? -number : number);
    return (number < 0 ? "-" : " ") + digits;
}

void Console::Locate(std::optional<int> row, std::optional<int> column, Where where) {
    int r = row.value_or(CurrentRow()), c = column.value_or(CurrentColumn());
    if (!InRange(r, 1, kRows) || !InRange(c, 1, kColumns))
        dos::Raise(dos::err::kIllegalFunctionCall, where);
    machine_.display().MoveTo(r, c);
}

void Console::SetCursorVisible(bool on) {
    machine_.display().SetCursorVisible(on);
}

void Console::SetCursorShape(std::optional<int> start, std::optional<int> stop) {
    pc::Display& d = machine_.display();
    int s = d.shape_start(), e = d.shape_stop();
    if (start && InRange(*start, 0, 31)) s = *start;
    if (stop && InRange(*stop, 0, 31)) e = *stop;
    d.SetCursorShape(s, e);
}

void Console::SetColor(std::optional<int> foreground, std::optional<int> background, Where where) {
    uint8_t a = machine_.display().attribute();
    // Unpacks the attribute so that an absent argument is packed again unchanged: bits 0-3 with
    // blink bit 7 make foreground 0-31, bits 4-6 the background.
    int fg = (a & 0x0F) | (a & 0x80 ? 16 : 0), bg = (a >> 4) & 0x07;
    if (foreground) fg = *foreground;
    if (background) bg = *background;
    if (!InRange(fg, 0, 31) || !InRange(bg, 0, 15))
        dos::Raise(dos::err::kIllegalFunctionCall, where);
    // Foreground 20 on background 1 packs as 0x04, 0x10 and 0x80, which is 0x94.
    machine_.display().SetAttribute(
        static_cast<uint8_t>((fg & 0x0F) | ((bg & 0x07) << 4) | (fg >= 16 ? 0x80 : 0)));
}

void Console::ClearScreen() {
    machine_.display().Clear();
}

void Console::PrintText(std::string_view text) {
    pc::Display& d = machine_.display();
    // At column 78 three places are left, so a text of 4 starts on the next row. A pending wrap
    // means the row is full and leaves none. A text of more than 80 fits no row and starts at the
    // cursor.
    int left = d.wrap_pending() ? 0 : kColumns - d.column() + 1;
    if (static_cast<int>(text.size()) > left && text.size() <= kColumns) d.NewLine();
    for (char ch : text)
        d.Put(static_cast<uint8_t>(ch));
}

void Console::EndLine() {
    machine_.display().NewLine();
}

void Console::PrintNumber(long number) {
    // Printed as one text so that a number and its blank change rows together: 42 takes four
    // characters.
    PrintText(NumberText(number) + " ");
}

void Console::TabTo(int column, Where where) {
    if (!InRange(column, 1, kColumns)) dos::Raise(dos::err::kIllegalFunctionCall, where);
    pc::Display& d = machine_.display();
    // From column 10, a tab to 15 puts five blanks, while a tab to 5 takes a new row and puts
    // four.
    if (d.wrap_pending() || d.column() > column) d.NewLine();
    while (d.column() < column)
        d.Put(' ');
}

uint8_t Console::ScreenChar(int row, int column, Where where) {
    if (!InRange(row, 1, kRows) || !InRange(column, 1, kColumns))
        dos::Raise(dos::err::kIllegalFunctionCall, where);
    return machine_.display().CharAt(row, column);
}

void Console::Beep() {
    machine_.Tone(800, 8);
}

// The range test is a negated "inside" test, so NaN, which fails both comparisons, is refused as
// well.
void Console::Delay(double seconds, Where where) {
    // A negative or enormous length would wrap into a wait of centuries.
    if (!(seconds >= 0 && seconds <= 1e12)) dos::Raise(dos::err::kIllegalFunctionCall, where);
    machine_.WaitTicks(pc::Machine::TicksFor(seconds));
}

}  // namespace vex::console
