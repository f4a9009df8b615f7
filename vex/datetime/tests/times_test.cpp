/*
 * Runs the time check over a table that crosses texts with layout codes, then over codes out of
 * range and random texts. One text is tried under the five valid codes because the code alone
 * decides which separator and which hours are allowed. The expected numbers also fix the folding
 * onto twelve hours.
 */
#include "vex/datetime/times.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace vex::datetime {
namespace {

// One text with its expected outcome under each layout, so a row shows at once which codes differ.
struct TimeCase {
    std::string text;
    // TimeNumber for codes 1 to 5, or -1 where the code rejects the text.
    int16_t numbers[5];
};

// Folding takes 1200 off numbers above 1200: 12:30 becomes 30 and 24:59 becomes 1259, but 12:00
// stays 1200. Codes 1 and 2 refuse 13:30 by its hours before any folding.
TEST(CheckTime, AcceptsTheLayoutsAndFoldsOntoTheTwelveHourDial) {
    const TimeCase cases[] = {
        {"10:30", {1030, -1, 1030, 1030, -1}},
        {"12:00", {1200, -1, 1200, 1200, -1}},
        {"00:00", {0, -1, 0, 0, -1}},
        {"12:30", {30, -1, 30, 30, -1}},
        {"13:30", {-1, -1, 130, 130, -1}},
        {"24:00", {-1, -1, 1200, 1200, -1}},
        {"24:59", {-1, -1, 1259, 1259, -1}},
        {"25:00", {-1, -1, -1, -1, -1}},
        {"10:60", {-1, -1, -1, -1, -1}},
        {"10:75", {-1, -1, -1, -1, -1}},
        {"10:59", {1059, -1, 1059, 1059, -1}},
        {"10-30", {-1, 1030, 1030, -1, 1030}},
        {"10.30", {-1, -1, 1030, -1, -1}},
        {"13-45", {-1, -1, 145, -1, 145}},
        {"9:30", {-1, -1, -1, -1, -1}},
        {"09:30 ", {-1, -1, -1, -1, -1}},
        {"", {-1, -1, -1, -1, -1}},
        {"1:45 ", {-1, -1, 105, -1, -1}},   // the third character is not a colon; "5 " is worth 5
        {" 9:30", {-1, -1, -1, -1, -1}},    // " 9" is below "00"
        {"1::30", {-1, -1, 130, 130, -1}},  // "1:" is above "12", below "24", and worth 1
        {"2::30", {-1, -1, -1, -1, -1}},    // "2:" is above "24"
        {"10:5:", {1005, -1, 1005, 1005, -1}},  // "5:" is below "60", worth 5
        {"10:6 ", {1006, -1, 1006, 1006, -1}},  // "6 " is below "60"
        {"10: 5", {-1, -1, -1, -1, -1}},
        {"\xff"
         "0:00",
         {-1, -1, -1, -1, -1}},
        {std::string("10\0"
                     "30",
                     5),
         {-1, -1, 1030, -1, -1}},
    };
    for (const auto& c : cases) {
        for (int16_t code = 1; code <= 5; ++code) {
            SCOPED_TRACE("\"" + c.text + "\" code " + std::to_string(code));
            Times t;
            t.TimeText = c.text;
            t.TimeFormat = code;
            // A leftover value that no row expects, so a rejection has to write the 0 itself.
            t.TimeNumber = 77;
            t.CheckTime();
            // Codes start at 1 and the array at 0.
            const int16_t expected = c.numbers[code - 1];
            EXPECT_EQ(t.TimeBad, expected < 0 ? 1 : 0);
            EXPECT_EQ(t.TimeNumber, expected < 0 ? 0 : expected);
        }
    }
}

TEST(CheckTime, RejectsCodesOutsideOneToFive) {
    for (int16_t code : {0, 6, -1}) {
        Times t;
        t.TimeText = "10:30";
        t.TimeFormat = code;
        t.CheckTime();
        EXPECT_EQ(t.TimeBad, 1) << code;
    }
}

// One object serves the whole loop, so a result left over from the previous text would be noticed.
TEST(CheckTime, AnyTextGivesARejectionOrAGoodTime) {
    const std::string alphabet = std::string("0123456789:-. +\x81\xff", 17) + '\0';
    std::mt19937 random(1200);
    Times t;
    for (int n = 0; n < 100000; ++n) {
        // Lengths 0 to 7 surround the accepted 5, and the codes below run from 0 to 6, one beyond
        // either end.
        t.TimeText.assign(random() % 8, ' ');
        for (char& ch : t.TimeText)
            ch = alphabet[random() % alphabet.size()];
        t.TimeFormat = static_cast<int16_t>(random() % 7);
        ASSERT_NO_THROW(t.CheckTime());
        ASSERT_TRUE(t.TimeBad == 0 || t.TimeBad == 1);
        if (t.TimeBad == 0) {
            ASSERT_EQ(t.TimeText.size(), 5u);
            // The latest acceptable hours text is "24", and minutes are worth at most 59, so 2459
            // - 1200 = 1259 is the top.
            ASSERT_GE(t.TimeNumber, 0);
            ASSERT_LE(t.TimeNumber, 1259);
        } else {
            ASSERT_EQ(t.TimeNumber, 0);
        }
    }
}

}  // namespace
}  // namespace vex::datetime
