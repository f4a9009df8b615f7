/*
 * Joins memory, display, keyboard and back end into one machine. Interrupts go from the vector
 * table in memory to a host handler found by linear address. Key and clock calls check the current
 * state first and turn to the back end's Wait only while there is something to wait for.
 */
#include "vex/pc/machine.h"

#include <cmath>

namespace vex::pc {

Machine::Machine(Backend& backend) : backend_(backend), display_(*this) {
    // A colour adapter in 80 x 25 text mode (equipment bits 4-5 = 10b), screen blank.
    memory_.Write8(kEquipmentByte, 0x20);
    // The equipment byte must be set before this, since SetCell takes the screen segment from it.
    // These writes already reach the back end's ScreenChanged, before Attach has given it the
    // machine.
    for (int r = 1; r <= Display::kRows; ++r)
        for (int c = 1; c <= Display::kColumns; ++c)
            display_.SetCell(r, c, ' ', 0x07);
    backend_.Attach(*this);
}

// Each vector takes four bytes from 0000:0000, so number 21h is at offset 84h.
void Machine::SetVector(uint8_t number, Address handler_address) {
    memory_.WriteFar({0, static_cast<uint16_t>(number * 4)}, handler_address);
}

Address Machine::Vector(uint8_t number) const {
    return memory_.ReadFar({0, static_cast<uint16_t>(number * 4)});
}

// The key is the linear address, so different segment:offset pairs for the same byte share one
// handler, and a second Bind there replaces the first.
void Machine::Bind(Address handler_address, Handler handler) {
    handlers_[handler_address.Linear()] = std::move(handler);
}

void Machine::Unbind(Address handler_address) {
    handlers_.erase(handler_address.Linear());
}

void Machine::Interrupt(uint8_t number, Registers& registers) {
    auto it = handlers_.find(Vector(number).Linear());
    if (it == handlers_.end()) return;  // an IRET: nothing resident there
    Handler handler = it->second;       // the handler may rebind itself
    handler(*this, registers);
}

void Machine::SetMonochrome(bool mono) {
    // Both adapter bits are cleared first, because going from 30h to 20h needs bit 4 off.
    // ScreenSegment follows the new value at once.
    uint8_t e = memory_.Read8(kEquipmentByte) & ~0x30;
    memory_.Write8(kEquipmentByte, e | (mono ? 0x30 : 0x20));
    display_.SetCursorShape(mono ? 12 : 6, mono ? 13 : 7);
}

void Machine::WaitTicks(uint64_t ticks) {
    uint64_t until = backend_.Ticks() + ticks;
    // The clock is checked again after each Wait, so the full time passes even if one returns
    // early.
    while (backend_.Ticks() < until)
        backend_.Wait(keyboard_, until);
}

// Rounds to the nearest tick: 0.5 seconds is 9.10 ticks and gives 9.
uint64_t Machine::TicksFor(double seconds) {
    return static_cast<uint64_t>(std::llround(seconds * kTicksPerSecond));
}

bool Machine::KeyWaiting() {
    if (keyboard_.Empty()) backend_.PollInput(keyboard_);
    return !keyboard_.Empty();
}

std::string Machine::ReadKey() {
    // Called for its polling; with no key at all, Take returns an empty text.
    KeyWaiting();
    return keyboard_.Take();
}

void Machine::WaitForKey() {
    while (!KeyWaiting())
        backend_.Wait(keyboard_, std::nullopt);
}

void Machine::Tone(int hertz, uint64_t ticks) {
    ++tones_;
    backend_.Tone(hertz);
    WaitTicks(ticks);
}

}  // namespace vex::pc
