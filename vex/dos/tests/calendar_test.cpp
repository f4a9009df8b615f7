/*
 * Checks the text of the system date and of dates set by hand, each test with a Calendar of its
 * own.
 */
#include "vex/dos/calendar.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ctime>

namespace vex::dos {
namespace {

TEST(Calendar, TheSystemDateIsTheLocalDateAsMonthDayYear) {
    Calendar calendar;
    std::string text = calendar.DateText();
    ASSERT_EQ(text.size(), 10u) << text;
    for (size_t i = 0; i < text.size(); ++i)
        EXPECT_TRUE(i == 2 || i == 5 ? text[i] == '-' : std::isdigit(uint8_t(text[i]))) << text;
    // Just the year is compared, so a midnight between the two clock readings matters only if the
    // year turns with it.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char year[8];
    std::strftime(year, sizeof year, "%Y", &local);
    EXPECT_EQ(text.substr(6), year);
}

TEST(Calendar, AFixedDateStandsUntilUnfixed) {
    Calendar calendar;
    std::string today = calendar.DateText();
    calendar.Fix(3, 1, 1992);
    EXPECT_EQ(calendar.DateText(), "03-01-1992");
    calendar.Fix(12, 31, 1992);
    EXPECT_EQ(calendar.DateText(), "12-31-1992");
    calendar.Unfix();
    EXPECT_EQ(calendar.DateText().substr(6), today.substr(6));
    // There is no month 13, and DOS dates begin in 1980.
    EXPECT_THROW(calendar.Fix(13, 1, 1992), std::invalid_argument);
    EXPECT_THROW(calendar.Fix(1, 1, 1979), std::invalid_argument);
}

}  // namespace
}  // namespace vex::dos
