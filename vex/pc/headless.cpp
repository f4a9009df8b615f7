/*
 * Runs a machine without a terminal: waiting moves a virtual clock, and TestMachine queues keys
 * and reads the screen back as text.
 */
#include "vex/pc/headless.h"

namespace vex::pc {

void HeadlessBackend::Wait(Keyboard& keyboard, std::optional<uint64_t> until_tick) {
    if (until_tick) {
        // The clock jumps to the deadline, so from tick 100 to 118 adds 18 to waited_. A deadline
        // already reached adds nothing, and queued keys are left alone.
        if (*until_tick > ticks_) {
            waited_ += *until_tick - ticks_;
            ticks_ = *until_tick;
        }
        return;
    }
    if (keyboard.Empty()) throw KeysExhausted();
}

void TestMachine::Type(std::string_view text) {
    for (char c : text)
        keyboard().Push(std::string(1, c));
}

void TestMachine::Press(std::initializer_list<std::string> keys) {
    for (const auto& k : keys)
        keyboard().Push(k);
}

std::string TestMachine::Row(int row) const {
    return Text(row, 1, Display::kColumns);
}

std::string TestMachine::Text(int row, int column, int length) const {
    std::string s;
    for (int c = column; c < column + length; ++c)
        s += char(display().CharAt(row, c));
    return s;
}

}  // namespace vex::pc
