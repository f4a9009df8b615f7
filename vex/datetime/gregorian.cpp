#include "vex/datetime/gregorian.h"

namespace vex::datetime {

bool LeapYear(int32_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int16_t IsoWeekday(int32_t year, int32_t day_of_year) {
    // 400 Gregorian years are 146097 days, a whole number of weeks, so counting from 400 years
    // later keeps the weekday and makes the year 0 a year after which days can be counted.
    const int32_t before = year + 400 - 1;  // whole years from 1 January 1 to the year's start
    const int32_t days = 365 * before + before / 4 - before / 100 + before / 400 + day_of_year;
    // Day 1, 1 January of the year 1, was a Monday.
    return static_cast<int16_t>((days - 1) % 7 + 1);
}

}  // namespace vex::datetime
