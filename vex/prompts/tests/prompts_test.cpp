/*
 * Feeds scripted keys to the prompts on a simulated machine and checks the answers, the text on
 * screen, the beeps and what stays in the key queue. The keys are queued before the call, since a
 * prompt that runs out of them cannot finish.
 */
#include "vex/prompts/prompts.h"

#include <gtest/gtest.h>

#include "vex/pc/headless.h"

namespace vex::prompts {
namespace {

using pc::key::Extended;

struct PromptsTest : ::testing::Test {
    pc::TestMachine m;
    console::Console con{m};
    Prompts p{con};
};

TEST_F(PromptsTest, AskYesNoBeepsAtEveryOtherKeyAndShowsTheCapital) {
    struct Case {
        std::vector<std::string> keys;
        std::string answer;
        int beeps;
    } cases[] = {
        {{"x", "\r", "y"}, "Y", 2},
        {{"n"}, "N", 0},
        {{"\x1b", Extended(68), "N"}, "N", 2},
    };
    for (const auto& c : cases) {
        // A machine for each case, so that beeps and leftover keys do not add up.
        pc::TestMachine tm;
        console::Console tc(tm);
        Prompts tp(tc);
        for (const auto& k : c.keys)
            tm.keyboard().Push(k);
        tc.Locate(23, 35);
        tc.PrintText("EXIT?");
        EXPECT_EQ(tp.AskYesNo(), c.answer);
        EXPECT_EQ(tm.Text(23, 35, 15), "EXIT? (Y/N):  " + c.answer);
        EXPECT_EQ(tm.beeps(), c.beeps);
        EXPECT_EQ(tc.CurrentRow(), 24);
        EXPECT_EQ(tc.CurrentColumn(), 1);
    }
}

TEST_F(PromptsTest, AskChoiceTakesOnlyDigitsInItsRange) {
    // The 5 is a digit but above ChoiceHigh, and the next two are not digits, which makes three
    // beeps before the 1 is accepted.
    m.Press({"5", "a", Extended(72), "1", "2"});
    con.Locate(15, 28);
    p.ChoiceLow = 0;
    p.ChoiceHigh = 2;
    p.AskChoice();
    EXPECT_EQ(p.Choice, 1);
    EXPECT_EQ(p.ChoiceKey, "1");
    EXPECT_EQ(m.Text(15, 28, 21), "Your Choice (0/2):  1");
    EXPECT_EQ(m.beeps(), 3);
    EXPECT_EQ(con.CurrentRow(), 16);
    EXPECT_EQ(m.keyboard().Size(), 1u);  // the 2 typed ahead stays queued
}

TEST_F(PromptsTest, ReadPasswordKeepsEveryKeyButEnterAndShowsOneDotEach) {
    m.Press({"a", "b", "\b", Extended(59), "\r", "z"});
    p.PasswordRow = 17;
    p.PasswordColumn = 32;
    // Four keys give five bytes, as the extended key is a NUL and ";" (code 59). The explicit
    // length keeps the NUL from ending the literal early.
    EXPECT_EQ(p.ReadPassword(), std::string("ab\b\0;", 5));
    EXPECT_EQ(m.Text(17, 32, 5), ".... ");
    EXPECT_EQ(p.PasswordKey, "\r");
    EXPECT_EQ(m.keyboard().Size(), 1u);

    pc::TestMachine m2;
    console::Console c2(m2);
    Prompts p2(c2);
    m2.Press({"\r"});
    p2.PasswordRow = 17;
    p2.PasswordColumn = 32;
    EXPECT_EQ(p2.ReadPassword(), "");
    EXPECT_EQ(m2.Row(17), std::string(80, ' '));
}

TEST_F(PromptsTest, DotsRunOnPastColumnEighty) {
    m.Type(std::string(12, 'k') + "\r");
    p.PasswordRow = 17;
    p.PasswordColumn = 75;
    EXPECT_EQ(p.ReadPassword(), std::string(12, 'k'));
    // From column 75, six dots reach column 80 and the other six go on in row 18.
    EXPECT_EQ(m.Text(17, 75, 6), "......");
    EXPECT_EQ(m.Text(18, 1, 7), "...... ");
}

TEST_F(PromptsTest, WaitKeyReturnsAQueuedKeyAtOnceAndShowsNothing) {
    m.Press({Extended(68)});
    EXPECT_EQ(p.WaitKey(), Extended(68));
    EXPECT_EQ(m.Row(1), std::string(80, ' '));
    // With a key already queued, the wait does not advance the clock.
    EXPECT_EQ(m.Ticks(), 0u);
}

}  // namespace
}  // namespace vex::prompts
