/*
 * Fixes the text rules that date and time checking rest on: where a number stops, how characters
 * order and how substrings behave at the edges. The cases favour texts that are almost numbers,
 * since a check by order can let those through.
 */
#include "vex/datetime/text_value.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace vex::datetime {
namespace {

// A second sign, a blank after the sign, a tab or a NUL ends the number, and what was read before
// it stands. Values too large stop at the 32-bit bounds.
TEST(NumericValue, ReadsBlanksSignAndDigitsUpToTheFirstOtherCharacter) {
    struct Case {
        std::string text;
        int32_t value;
    } cases[] = {
        {"1990", 1990},
        {"  92", 92},
        {"0012", 12},
        {"-004", -4},
        {"+7", 7},
        {"1/", 1},
        {"0:", 0},
        {"12ab", 12},
        {"1 2", 1},
        {"", 0},
        {"    ", 0},
        {"abcd", 0},
        {"- 5", 0},
        {"--5", 0},
        {"+", 0},
        {"19.9", 19},
        {" -12", -12},
        {"\t5", 0},
        {"007", 7},
        {std::string("4\0"
                     "2",
                     3),
         4},
        {"99999999999", std::numeric_limits<int32_t>::max()},
        {"-99999999999", std::numeric_limits<int32_t>::min()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumericValue(c.text), c.value) << '"' << c.text << '"';
}

TEST(TextCompare, OrdersByCharacterCodeWithHighBytesAboveAscii) {
    EXPECT_LT(TextCompare("01", "12"), 0);
    EXPECT_GT(TextCompare("1/", "01"), 0);
    EXPECT_LT(TextCompare("1/", "12"), 0);
    EXPECT_LT(TextCompare(" 1", "01"), 0);
    // The literal is split so that the 1 is not taken as a further hex digit of the escape.
    EXPECT_GT(TextCompare("\x81"
                          "1",
                          "12"),
              0);  // code 129 orders after every ASCII code
    EXPECT_LT(TextCompare("1", "12"), 0);
    EXPECT_EQ(TextCompare("24", "24"), 0);
    // The colon has code 58, just after 9, so "0:" orders above "01"; the slash has code 47, just
    // before 0, so "0/" orders below it.
    EXPECT_TRUE(TextWithin("0:", "01", "12"));
    EXPECT_FALSE(TextWithin("0/", "01", "12"));
}

TEST(Substrings, StayInsideTheText) {
    EXPECT_EQ(Mid(" 19900415", 2, 4), "1990");
    EXPECT_EQ(Mid(" 19900415", 6, 2), "04");
    EXPECT_EQ(Mid(" 229", 2, 4), "229");
    EXPECT_EQ(Mid(" 229", 6, 2), "");
    // Positions count from 1, so 0 gives an empty text.
    EXPECT_EQ(Mid("abc", 0, 2), "");
    EXPECT_EQ(Right(" 5", 2), " 5");
    EXPECT_EQ(Right("5", 2), "5");
    EXPECT_EQ(Right("1990", 2), "90");
}

}  // namespace
}  // namespace vex::datetime
