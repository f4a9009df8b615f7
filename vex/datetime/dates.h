// Dates typed as text, and Julian numbers (year x 1000 + day of the year, 1 January = 1).
//
// CheckDate decides whether DateText is a real calendar date in the layout DateFormat names and,
// for a good date, yields the date as one sortable number, its Julian form and its ISO weekday
// (1 Monday to 7 Sunday). JulianOf turns a yyyymmdd number into its Julian form.
// Both leave the Julian number in JulianDate. Neither shows anything, reads a key or fails on any
// text: a rejected text gives DateBad 1.
//
// The calendar is the Gregorian one for every year the layouts hold, 0000 to 9999, carried back
// before its introduction (gregorian.h): 1900 and 2100 are not leap years, 2000 is.
//
// The tables of days before each month, for a year of 365 days (the leap day is added by the
// rule above), come from the program's constant data, read value by value: CheckDate reads the
// table labelled DateDays ("0,31,59,...,334"), JulianOf the one labelled JulianDays
// ("31,59,...,334"); each goes back to the start of its own table first. AddDayTables appends
// both tables to the lines a program builds its constant data from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vex/dos/data_block.h"
#include "vex/pc/api.h"

namespace vex::datetime {

// The labels of the two day tables in the constant data.
inline constexpr const char* kDateDays = "DateDays";
inline constexpr const char* kJulianDays = "JulianDays";

// Appends the JulianDays and DateDays tables to a program's constant lines.
VEX_API void AddDayTables(std::vector<dos::DataBlock::Line>& lines);

// The date routines and their shared variables.
class VEX_API Dates {
  public:
    // The routines read their day tables from `data` (see AddDayTables).
    explicit Dates(dos::DataBlock& data) : data_(data) {}

    std::string DateText;    // the date to check
    int16_t DateFormat = 0;  // 1 mm/dd/yyyy, 2 mm-dd-yyyy, 3 mmddyyyy; any other code rejects
    int16_t DateBad = 0;     // 0 the date is good, 1 it is not
    // A good date as year x 10000 + month x 100 + day; after a rejection 0 or month x 100 + day.
    int32_t DateNumber = 0;
    int32_t JulianDate = 0;  // year x 1000 + day of the year; set for a good date and by JulianOf
    int16_t Weekday = 0;     // set for a good date only

    // Judges DateText in the layout DateFormat and sets DateBad; a good date also sets DateNumber,
    // JulianDate and Weekday. Never fails: any text gives a rejection or a good date.
    void CheckDate();
    // date is yyyymmdd and must be a real date; the result is also stored in JulianDate.
    int32_t JulianOf(int32_t date);

  private:
    void DeriveValues();

    dos::DataBlock& data_;
};

}  // namespace vex::datetime
