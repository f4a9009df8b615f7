// The date routines against the standard library's calendar (proleptic Gregorian, with a year
// 0), the reference for every year a date text can hold.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "vex/datetime/dates.h"
#include "vex/datetime/gregorian.h"
#include "vex/datetime/tests/tables.h"

namespace vex::datetime {
namespace {

namespace chr = std::chrono;

// Writes a date in one of the three layouts; a separator of 0 leaves the separators out, as layout
// 3 needs. Values are not checked, so month 13 or day 0 comes out as a text for CheckDate to
// refuse.
std::string DateText(int month, int day, int year, char separator) {
    // Three ints of up to 11 characters, two separators and the closing zero need at most 36
    // bytes.
    char text[48];
    if (separator)
        std::snprintf(text, sizeof text, "%02d%c%02d%c%04d", month, separator, day, separator,
                      year);
    else
        std::snprintf(text, sizeof text, "%02d%02d%04d", month, day, year);
    return text;
}

// Compares Dates with std::chrono. The two helpers use ASSERT macros, which leave just the helper
// itself, so the tests wrap the calls in ASSERT_NO_FATAL_FAILURE to stop at the first wrong date.
struct CalendarTest : ::testing::Test {
    dos::DataBlock data = testing::DateTables();
    Dates dates{data};

    // Every text of the year's months 0 to 13 and days 0 to 32, in the three layouts: good
    // exactly when the reference calendar has the date.
    void ExpectExactlyTheRealDates(int year) {
        // Both ranges go one step past the real ones at either end. That makes 14 x 33 x 3 = 1386
        // texts for a year.
        for (int month = 0; month <= 13; ++month) {
            for (int day = 0; day <= 32; ++day) {
                const chr::year_month_day ymd{chr::year{year}, chr::month(unsigned(month)),
                                              chr::day(unsigned(day))};
                const bool real = month >= 1 && month <= 12 && day >= 1 && ymd.ok();
                // Indexed by the layout code 1 to 3; entry 0 is just a filler, and the 0 for
                // layout 3 means no separator.
                const char separators[] = {0, '/', '-', 0};
                for (int16_t format = 1; format <= 3; ++format) {
                    dates.DateText = DateText(month, day, year, separators[format]);
                    dates.DateFormat = format;
                    dates.CheckDate();
                    ASSERT_EQ(dates.DateBad, real ? 0 : 1) << dates.DateText;
                }
            }
        }
    }

    // The day against the reference: accepted, its number, Julian form and ISO weekday, and
    // JulianOf giving the same Julian number.
    void ExpectTheDay(chr::sys_days day) {
        const chr::year_month_day ymd(day);
        const int y = int(ymd.year()), m = int(unsigned(ymd.month())), d = int(unsigned(ymd.day()));
        // The distance from 1 January is 0 on that day itself, hence the + 1.
        const int32_t day_of_year = (day - chr::sys_days{ymd.year() / 1 / 1}).count() + 1;

        dates.DateText = DateText(m, d, y, '/');
        dates.DateFormat = 1;
        dates.CheckDate();
        ASSERT_EQ(dates.DateBad, 0) << dates.DateText;
        ASSERT_EQ(dates.DateNumber, y * 10000 + m * 100 + d) << dates.DateText;
        // Kept aside because JulianOf below writes to the same JulianDate.
        const int32_t julian = dates.JulianDate;
        ASSERT_EQ(julian, y * 1000 + day_of_year) << dates.DateText;
        ASSERT_EQ(dates.Weekday, int(chr::weekday(day).iso_encoding())) << dates.DateText;

        // Cleared so that the value CheckDate left cannot pass for a result of JulianOf.
        dates.JulianDate = 0;
        ASSERT_EQ(dates.JulianOf(dates.DateNumber), julian) << dates.DateText;
        ASSERT_EQ(dates.JulianDate, julian);
    }
};

TEST_F(CalendarTest, EveryTwentyNinthOfFebruaryFrom1600To2400) {
    int leap_years = 0;
    for (int year = 1600; year <= 2400; ++year) {
        const bool real = chr::year{year}.is_leap();
        EXPECT_EQ(LeapYear(year), real) << year;
        dates.DateText = DateText(2, 29, year, '/');
        dates.DateFormat = 1;
        dates.CheckDate();
        ASSERT_EQ(dates.DateBad, real ? 0 : 1) << dates.DateText;
        if (real) {
            ++leap_years;
            ASSERT_NO_FATAL_FAILURE(ExpectTheDay(chr::year{year} / 2 / 29));
        }
        // The first day after February counts the leap day only in a leap year.
        dates.JulianDate = 0;
        // 1 March is 31 + 28 + 1 = 60 in an ordinary year and 61 in a leap year: 1900 gives
        // 1900060, 2000 gives 2000061.
        EXPECT_EQ(dates.JulianOf(year * 10000 + 301), year * 1000 + (real ? 61 : 60)) << year;
    }
    EXPECT_EQ(leap_years, 195);  // 201 divisible by 4, less 1700, 1800, 1900, 2100, 2200, 2300
}

// The years take in both ends of the four-digit range, centuries that 400 divides (0, 400, 1600,
// 2000, 2400) and centuries that it does not (100, 1700, 1800, 1900, 2100), with ordinary and leap
// years beside them.
TEST_F(CalendarTest, CheckDateAcceptsExactlyTheRealDates) {
    for (int year : {0,    1,    4,    100,  400,  1582, 1600, 1700, 1800, 1899, 1900, 1901,
                     1904, 1988, 1999, 2000, 2024, 2099, 2100, 2101, 2400, 9996, 9999})
        ASSERT_NO_FATAL_FAILURE(ExpectExactlyTheRealDates(year)) << year;
}

TEST_F(CalendarTest, EveryDayOfTheYearsAroundThreeCenturyTurns) {
    const int firsts[] = {1899, 1987, 2098};
    for (int first : firsts) {
        // Each span covers four whole years: 1899 to 1902 and 2098 to 2101 hold a century without
        // a leap day, 1987 to 1990 holds the leap year 1988.
        const chr::sys_days from = chr::year{first} / 1 / 1, to = chr::year{first + 3} / 12 / 31;
        for (chr::sys_days day = from; day <= to; day += chr::days{1})
            ASSERT_NO_FATAL_FAILURE(ExpectTheDay(day));
    }
}

TEST_F(CalendarTest, EveryDayFrom1901To2099) {
    int checked = 0;
    const chr::sys_days from = chr::year{1901} / 1 / 1, to = chr::year{2099} / 12 / 31;
    for (chr::sys_days day = from; day <= to; day += chr::days{1}) {
        ASSERT_NO_FATAL_FAILURE(ExpectTheDay(day));
        ++checked;
    }
    // Counting the days shows that the loop really went through the whole span: 72635 + 49 =
    // 72684.
    EXPECT_EQ(checked, 199 * 365 + 49);  // 49 leap years, 1904 to 2096
}

TEST_F(CalendarTest, RandomDaysOfTheYears0To9999) {
    // A fixed seed makes a failing run repeatable.
    std::mt19937 random(1582);
    // Days are counted from 1 January 1970, so this bound is negative.
    const int first = chr::sys_days{chr::year{0} / 1 / 1}.time_since_epoch().count();
    const int last = chr::sys_days{chr::year{9999} / 12 / 31}.time_since_epoch().count();
    std::uniform_int_distribution<int> pick(first, last);
    for (int n = 0; n < 20000; ++n)
        ASSERT_NO_FATAL_FAILURE(ExpectTheDay(chr::sys_days{chr::days{pick(random)}}));
    // The random draw need not hit the two ends of the range, so they are checked by name.
    ASSERT_NO_FATAL_FAILURE(ExpectTheDay(chr::year{0} / 1 / 1));
    ASSERT_NO_FATAL_FAILURE(ExpectTheDay(chr::year{9999} / 12 / 31));
}

}  // namespace
}  // namespace vex::datetime
