// The date routines against the standard calendar over the years where their leap rule and the
// calendar's agree (1901 to 2099).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "vex/datetime/dates.h"
#include "vex/datetime/tests/tables.h"

namespace vex::datetime {
namespace {

namespace chr = std::chrono;

// Month, day and year are padded with zeros to fixed widths; a separator of 0 is false and gives
// the run-together layout mmddyyyy.
std::string DateText(int month, int day, int year, char separator) {
    char text[48];
    if (separator)
        std::snprintf(text, sizeof text, "%02d%c%02d%c%04d", month, separator, day, separator,
                      year);
    else
        std::snprintf(text, sizeof text, "%02d%02d%04d", month, day, year);
    return text;
}

// Months 0 to 13 and days 0 to 32 reach one step beyond both ends of their ranges, so the boundary
// rejections are tried along with days such as 31 April.
TEST(Calendar, CheckDateAcceptsExactlyTheRealDates) {
    dos::DataBlock data = testing::DateTables();
    Dates dates(data);
    for (int year = 1901; year <= 2099; ++year) {
        for (int month = 0; month <= 13; ++month) {
            for (int day = 0; day <= 32; ++day) {
                const chr::year_month_day ymd{chr::year{year}, chr::month(unsigned(month)),
                                              chr::day(unsigned(day))};
                const bool real = month >= 1 && month <= 12 && day >= 1 && ymd.ok();
                // Indexed by the format code: entry 0 is a filler, and the 0 at index 3 asks for
                // text without separators.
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
}

// Walks day by day, so month ends and leap days are crossed in order, and compares the results
// with those of std::chrono.
TEST(Calendar, JulianDateAndWeekdayAgreeWithTheCalendarAndJulianOfWithCheckDate) {
    dos::DataBlock data = testing::DateTables();
    Dates dates(data);
    const chr::sys_days first = chr::year{1901} / 1 / 1, last = chr::year{2099} / 12 / 31;
    int checked = 0;
    for (chr::sys_days day = first; day <= last; day += chr::days{1}) {
        const chr::year_month_day ymd(day);
        const int y = int(ymd.year()), m = int(unsigned(ymd.month())), d = int(unsigned(ymd.day()));
        // The difference from 1 January is 0 on that day itself, so 1 is added to make it day 1.
        const int32_t day_of_year = (day - chr::sys_days{ymd.year() / 1 / 1}).count() + 1;

        dates.DateText = DateText(m, d, y, '/');
        dates.DateFormat = 1;
        dates.CheckDate();
        ASSERT_EQ(dates.DateBad, 0) << dates.DateText;
        ASSERT_EQ(dates.DateNumber, y * 10000 + m * 100 + d) << dates.DateText;
        const int32_t julian = dates.JulianDate;
        ASSERT_EQ(julian, y * 1000 + day_of_year) << dates.DateText;
        // The weekday formula matches ISO numbering from 1989 on; for 12/31/1988 it yields 7
        // although that day was a Saturday.
        if (y >= 1989) {
            ASSERT_EQ(dates.Weekday, int(chr::weekday(day).iso_encoding())) << dates.DateText;
        }

        // Cleared first, so the check after the call shows that JulianOf stores its result as well
        // as returning it.
        dates.JulianDate = 0;
        ASSERT_EQ(dates.JulianOf(dates.DateNumber), julian) << dates.DateText;
        ASSERT_EQ(dates.JulianDate, julian);
        ++checked;
    }
    // Guards against a loop that ends early: 1901 to 2099 is 199 years, and 72635 + 49 makes 72684
    // days.
    EXPECT_EQ(checked, 199 * 365 + 49);  // 49 leap years, 1904 to 2096
}

}  // namespace
}  // namespace vex::datetime
