/*
 * Exercises the emulated PC: memory, interrupts, display, clock, keyboard and the memory arena.
 * Each test builds its own Memory or TestMachine, so queued keys, ticks and beeps do not carry
 * over. Where the machine keeps its state in PC memory, the tests write through the machine and
 * read the raw bytes back.
 */
#include <gtest/gtest.h>

#include "vex/pc/headless.h"

namespace vex::pc {
namespace {

TEST(Memory, SegmentOffsetAddressingWrapsAtOneMebibyte) {
    Memory m;
    // 0xFFFF * 16 + 0x10 is 0x100000, and the 20-bit mask leaves 0.
    m.Write16({0xFFFF, 0x0010}, 0xBEEF);  // FFFF:0010 is linear 0 on an 8086
    EXPECT_EQ(m.Read16({0, 0}), 0xBEEF);
    m.WriteFar({0, 0x1EC}, {0x1234, 0x0033});
    EXPECT_EQ(m.Read16({0, 0x1EC}), 0x0033);
    EXPECT_EQ(m.Read16({0, 0x1EE}), 0x1234);
    // FFFF:0000 lies 16 bytes before the end, so 32 bytes do not fit. Unlike the single reads and
    // writes, a span cannot wrap.
    EXPECT_TRUE(m.Bytes({0xFFFF, 0x0000}, 32).empty());
}

TEST(Machine, InterruptDispatchesThroughTheVectorTable) {
    TestMachine m;
    Registers r;
    r.ax = 1;
    m.Interrupt(0x7B, r);  // nothing installed: an IRET
    EXPECT_EQ(r.ax, 1);
    m.Bind({0x0E00, 0x0033}, [](Machine&, Registers& regs) { regs.ax = 0x4D; });
    m.SetVector(0x7B, {0x0E00, 0x0033});
    m.Interrupt(0x7B, r);
    EXPECT_EQ(r.ax, 0x4D);
    // A vector takes four bytes, so number 0x7B sits at 0x7B * 4 = 0x1EC, offset word first.
    EXPECT_EQ(m.memory().Read16({0, 0x1EC}), 0x0033);
}

TEST(Machine, EquipmentByteSelectsTheScreenSegment) {
    TestMachine m;
    EXPECT_FALSE(m.Monochrome());
    EXPECT_EQ(m.ScreenSegment(), 0xB800);
    m.display().SetCell(1, 1, 'A', 0x1F);
    EXPECT_EQ(m.memory().Read8({0xB800, 0}), 'A');
    m.SetMonochrome(true);
    EXPECT_EQ(m.ScreenSegment(), 0xB000);
    m.display().SetCell(1, 2, 'B', 0x07);
    // A cell is two bytes, so column 2 starts at offset 2.
    EXPECT_EQ(m.memory().Read8({0xB000, 2}), 'B');
}

TEST(Display, TeletypeWrapsAfterColumnEightyAndScrollsAtTheBottom) {
    TestMachine m;
    Display& d = m.display();
    d.MoveTo(25, 80);
    d.Put('X');  // the corner cell is written without scrolling
    EXPECT_EQ(d.CharAt(25, 80), 'X');
    EXPECT_EQ(d.row(), 25);
    EXPECT_EQ(d.column(), 80);
    d.Put('Y');  // the pending wrap scrolls first
    EXPECT_EQ(d.CharAt(24, 80), 'X');
    EXPECT_EQ(d.CharAt(25, 1), 'Y');
    EXPECT_EQ(d.column(), 2);
    d.MoveTo(3, 80);
    d.Put('Z');
    d.NewLine();  // a line end after a pending wrap moves one row only
    EXPECT_EQ(d.row(), 4);
    EXPECT_EQ(d.column(), 1);
}

TEST(Clock, WaitsAdvanceTheVirtualClockOnly) {
    TestMachine m;
    EXPECT_EQ(m.Ticks(), 0u);
    m.WaitTicks(9);
    EXPECT_EQ(m.Ticks(), 9u);
    // At about 18.2 ticks a second, 0.5 gives 9.1 and 0.25 gives 4.55, so 9 and 5 show rounding to
    // the nearest tick.
    EXPECT_EQ(Machine::TicksFor(0.5), 9u);
    EXPECT_EQ(Machine::TicksFor(0.25), 5u);
    m.Tone(800, 8);
    EXPECT_EQ(m.Ticks(), 17u);
    EXPECT_EQ(m.beeps(), 1);
}

TEST(Keyboard, TypeAheadStaysQueuedAndAnEmptyWaitEndsTheScript) {
    TestMachine m;
    m.Press({"a", key::Extended(key::kUp)});
    EXPECT_TRUE(m.KeyWaiting());
    EXPECT_EQ(m.ReadKey(), "a");
    EXPECT_EQ(m.ReadKey(), key::Extended(72));
    EXPECT_EQ(m.ReadKey(), "");
    EXPECT_THROW(m.WaitForKey(), KeysExhausted);
}

}  // namespace
}  // namespace vex::pc

namespace vex::pc {
namespace {

TEST(Arena, BlocksAreParagraphAlignedZeroedAndReusedAfterFree) {
    TestMachine m;
    uint32_t all = m.arena().FreeBytes();
    Address a = m.Allocate(185), b = m.Allocate(128);
    EXPECT_EQ(a.offset, 0);
    // 185 bytes round up to 12 paragraphs of 16 bytes, which is 192.
    EXPECT_EQ(b.Linear() - a.Linear(), 192u);
    m.memory().Write8(a, 0x55);
    m.Free(a);
    // The request fits the gap left by a, and the 0x55 written there must be gone.
    Address c = m.Allocate(100);
    EXPECT_EQ(c, a);
    EXPECT_EQ(m.memory().Read8(c), 0);
    m.Free(b);
    m.Free(c);
    EXPECT_EQ(m.arena().FreeBytes(), all);
    EXPECT_THROW(m.Allocate(Arena::kEnd), std::bad_alloc);
}

}  // namespace
}  // namespace vex::pc
