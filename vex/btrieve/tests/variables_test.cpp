/*
 * Checks the variables from both sides: through their own operators and by reading or writing the
 * machine's memory at the address they give out. The two views must agree, copies must have
 * separate storage, and destruction must return what was allocated.
 */
#include "vex/btrieve/variables.h"

#include <gtest/gtest.h>

#include "vex/pc/headless.h"

namespace vex::btrieve {
namespace {

TEST(Word, LivesInMemoryAsALittleEndianWord) {
    pc::TestMachine m;
    Word w(m, -1);
    EXPECT_EQ(m.memory().Read16(w.address()), 0xFFFF);
    m.memory().Write16(w.address(), 0x0102);
    EXPECT_EQ(int16_t{w}, 0x0102);
    w = 59;
    EXPECT_EQ(m.memory().Read8(w.address()), 59);
}

TEST(ByteString, AssignmentCopiesBytesAndTakesTheValuesLength) {
    pc::TestMachine m;
    ByteString a(m, std::string(128, ' '));
    ByteString b(a);
    EXPECT_NE(a.address(), b.address());
    m.memory().Write8(a.address() + 5, 'Q');  // written in place, as the record manager does
    EXPECT_EQ(a.str()[5], 'Q');
    EXPECT_EQ(b.str(), std::string(128, ' '));
    b = a;
    EXPECT_EQ(b.str(), a.str());
    EXPECT_NE(a.address(), b.address());

    b = "CUSTOMER.MAS";
    EXPECT_EQ(b.size(), 12);
    EXPECT_EQ(b.str(), "CUSTOMER.MAS");
}

TEST(ByteString, EmptyStringStillHasAnAddressAndStorageIsGivenBack) {
    pc::TestMachine m;
    // The inner scope ends before the second count, so the destructor has run by then; growing to
    // 300 bytes and shrinking to none must not lose storage either.
    uint32_t before = m.arena().FreeBytes();
    {
        ByteString e(m);
        EXPECT_EQ(e.size(), 0);
        EXPECT_NE(e.address(), pc::Address{});
        e = std::string(300, 'a');
        e = "";
    }
    EXPECT_EQ(m.arena().FreeBytes(), before);
}

TEST(Field, LeftAndRightJustifyCutToTheWidth) {
    pc::TestMachine m;
    pc::Address buf = m.Allocate(16);
    // The field covers buf + 2 to buf + 7, which leaves buf + 1 and buf + 8 as guard bytes that
    // must still be zero after each store.
    Field f(m.memory(), buf + 2, 6);
    struct Case {
        bool right;
        const char* value;
        const char* stored;
    } cases[] = {
        {false, "ab", "ab    "},      {true, "42", "    42"},  {false, "abcdefgh", "abcdef"},
        {true, "abcdefgh", "abcdef"}, {true, " 7 ", "    7 "}, {false, "", "      "},
    };
    for (const Case& c : cases) {
        c.right ? f.RSet(c.value) : f.LSet(c.value);
        EXPECT_EQ(f.str(), c.stored) << c.value;
        EXPECT_EQ(m.memory().Read8(buf + 1), 0) << "nothing before the field";
        EXPECT_EQ(m.memory().Read8(buf + 8), 0) << "nothing after the field";
    }
}

TEST(Field, MkiIsLowByteFirst) {
    // 1536 is 0600h, so the low byte is zero. The explicit length 2 is needed because a plain
    // literal would end at that zero.
    EXPECT_EQ(Mki(1536), std::string("\x00\x06", 2));
    EXPECT_EQ(Mki(-1), "\xFF\xFF");
}

}  // namespace
}  // namespace vex::btrieve
