/*
 * Calls interrupt 0x21 on a test machine while a service object is alive and after it is gone, and
 * reads the answers from the registers and the carry flag. The version comes back with the major
 * number in AL and the minor in AH.
 */
#include "vex/dos/int21.h"

#include <gtest/gtest.h>

#include "vex/pc/headless.h"

namespace vex::dos {
namespace {

TEST(DosServices, AnswersTheVersionQueryWithTheVersionSet) {
    pc::TestMachine m;
    DosServices dos(m);
    pc::Registers r;
    r.ax = 0x3000;
    m.Interrupt(0x21, r);
    EXPECT_EQ(r.al(), 5);
    EXPECT_EQ(r.ah(), 0);
    EXPECT_FALSE(r.carry());

    dos.SetVersion(2, 11);
    r.ax = 0x3000;
    m.Interrupt(0x21, r);
    EXPECT_EQ(r.al(), 2);
    EXPECT_EQ(r.ah(), 11);
}

TEST(DosServices, UnknownFunctionsAreInvalidAndTheHandlerGoesWithTheService) {
    pc::TestMachine m;
    pc::Registers r;
    {
        DosServices dos(m);
        EXPECT_EQ(m.Vector(0x21), DosServices::kEntry);
        r.ax = 0x7700;
        m.Interrupt(0x21, r);
        EXPECT_EQ(r.ax, 1);
        EXPECT_TRUE(r.carry());
    }
    // The service was destroyed with the block above, so AX must come back unchanged.
    r.ax = 0x3000;
    m.Interrupt(0x21, r);
    EXPECT_EQ(r.ax, 0x3000);  // nothing resident answers any more
}

}  // namespace
}  // namespace vex::dos
