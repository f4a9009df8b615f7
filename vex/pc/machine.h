// The emulated PC that the library runs on: memory with the BIOS data area and the text screen,
// software interrupts dispatched through the vector table, the system clock, the keyboard
// queue, the speaker and the display state.
//
// A Machine runs on a Backend: the real terminal for the programs, the headless back end for
// tests. A component "installs" itself on an interrupt the way a resident program does: it binds
// a host handler to a segment:offset and writes that address into the vector table; Interrupt()
// then reaches whatever handler the vector points at, and does nothing when none is bound there.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "vex/pc/api.h"
#include "vex/pc/arena.h"
#include "vex/pc/backend.h"
#include "vex/pc/display.h"
#include "vex/pc/keyboard.h"
#include "vex/pc/memory.h"
#include "vex/pc/registers.h"

namespace vex::pc {

// The system clock's rate.
inline constexpr double kTicksPerSecond = 18.2065;
// The BIOS equipment byte, whose bits 4-5 set mean a monochrome display.
inline constexpr Address kEquipmentByte{0x0000, 0x0410};
// The screen memory's segment on a colour and on a monochrome display.
inline constexpr uint16_t kColourSegment = 0xB800, kMonoSegment = 0xB000;

// One emulated PC.
class VEX_API Machine {
  public:
    // A host function bound to an interrupt handler's address.
    using Handler = std::function<void(Machine&, Registers&)>;

    // A machine on `backend` (attached to it): memory zeroed, colour display, no vectors set.
    explicit Machine(Backend& backend);
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // The machine's parts.
    Memory& memory() { return memory_; }
    const Memory& memory() const { return memory_; }
    Display& display() { return display_; }
    const Display& display() const { return display_; }
    Keyboard& keyboard() { return keyboard_; }
    // Conventional memory for buffers that live at a real-mode address.
    Address Allocate(uint32_t bytes) { return arena_.Allocate(memory_, bytes); }
    void Free(Address block) { arena_.Free(block); }
    // The allocator and the back end.
    Arena& arena() { return arena_; }
    Backend& backend() { return backend_; }

    // Software interrupts.
    void SetVector(uint8_t number, Address handler_address);
    Address Vector(uint8_t number) const;
    void Bind(Address handler_address, Handler handler);
    void Unbind(Address handler_address);
    void Interrupt(uint8_t number, Registers& registers);

    // BIOS: the equipment byte decides colour or monochrome, and with it the screen segment.
    bool Monochrome() const { return (memory_.Read8(kEquipmentByte) & 0x30) == 0x30; }
    void SetMonochrome(bool mono);
    uint16_t ScreenSegment() const { return Monochrome() ? kMonoSegment : kColourSegment; }

    // Clock.
    uint64_t Ticks() { return backend_.Ticks(); }
    void WaitTicks(uint64_t ticks);
    static uint64_t TicksFor(double seconds);

    // Keyboard.
    bool KeyWaiting();
    std::string ReadKey();
    // Blocks (without spinning) until a key is queued.
    void WaitForKey();

    // Speaker: a tone for a number of ticks; the caller goes on afterwards.
    void Tone(int hertz, uint64_t ticks);
    int tones() const { return tones_; }

    // Tells the back end that the screen changed (see Backend::ScreenChanged).
    void ScreenChanged() { backend_.ScreenChanged(); }
    // A call that may block for long comes next (see Backend::BeforeBlockingCall).
    void BeforeBlockingCall() { backend_.BeforeBlockingCall(); }

  private:
    Backend& backend_;
    Memory memory_;
    Display display_;
    Keyboard keyboard_;
    Arena arena_;
    std::map<uint32_t, Handler> handlers_;
    int tones_ = 0;
};

}  // namespace vex::pc
