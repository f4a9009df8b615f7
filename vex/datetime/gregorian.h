// The Gregorian calendar, carried back before its introduction (proleptic), with the year 0
// before the year 1 as in ISO 8601: the rules the date routines count days by.
#pragma once

#include <cstdint>

#include "vex/pc/api.h"

namespace vex::datetime {

// A year of 366 days: divisible by 4, except the centuries that 400 does not divide (1900 and
// 2100 are not leap years; 1600, 2000 and 2400 are). Any year, negative ones included.
VEX_API bool LeapYear(int32_t year);

// The ISO weekday (1 Monday to 7 Sunday) of the day `day_of_year` (1 = 1 January) of `year`,
// for the years 0 to 9999 and the days 1 to 366 of a leap year, 1 to 365 of another.
VEX_API int16_t IsoWeekday(int32_t year, int32_t day_of_year);

}  // namespace vex::datetime
