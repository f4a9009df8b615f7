/*
 * Judges a date text and turns a good one into a sortable number, a Julian number and a weekday.
 * CheckDate tests layout, month, day and year in that order and hands a date that passes to
 * DeriveValues; JulianOf does the Julian step alone for a number that is already a date. The calls
 * share DateNumber and JulianDate as well as the read position of the constant data, so each table
 * reader restores its own label first.
 */
#include "vex/datetime/dates.h"

#include <string_view>

#include "vex/datetime/gregorian.h"
#include "vex/datetime/text_value.h"

namespace vex::datetime {

namespace {

// A year is digits, right-aligned in its four places: blanks may lead, nothing else may stand
// in it (no sign, no letter, no punctuation) and at least one digit must.
bool YearDigits(std::string_view year) {
    const size_t first = year.find_first_not_of(' ');
    if (first == std::string_view::npos) return false;
    for (size_t i = first; i < year.size(); ++i)
        if (year[i] < '0' || year[i] > '9') return false;
    return true;
}

}  // namespace

void Dates::CheckDate() {
    // The verdict starts as bad, so each early return below is a rejection; DateBad is cleared
    // after the last check.
    DateBad = 1;
    DateNumber = 0;
    const std::string_view text = DateText;
    if (DateFormat < 1 || DateFormat > 3) return;
    if (text.size() != (DateFormat == 3 ? 8u : 10u)) return;
    if (DateFormat != 3) {
        const char separator = DateFormat == 1 ? '/' : '-';
        if (text[2] != separator || text[5] != separator) return;
    }
    const std::string_view month = text.substr(0, 2);
    const std::string_view day = text.substr(DateFormat == 3 ? 2 : 3, 2);
    const std::string_view year = Right(text, 4);
    // The comparison goes by character code, not by value, so a text such as "0:" passes here and
    // counts as 0.
    if (!TextWithin(month, "01", "12")) return;
    if (!TextWithin(day, "01", "31")) return;

    DateNumber = 100 * NumericValue(month) + NumericValue(day);
    switch (DateNumber) {
        case 431:
        case 631:
        case 931:
        case 1131:
        case 230:
        case 231:
            return;
    }
    if (DateNumber == 229 && !LeapYear(NumericValue(year))) return;
    // Coming after the day checks, this refusal leaves month x 100 + day behind: "12/25/abcd"
    // leaves 1225.
    if (!YearDigits(year)) return;
    DateNumber = 10000 * NumericValue(year) + DateNumber;
    DateBad = 0;
    DeriveValues();
}

// The parts are taken back out of DateNumber by value, so a year below 1000 ("0092", "  92")
// gives its own year, month and day.
void Dates::DeriveValues() {
    const int32_t year = DateNumber / 10000;
    const int32_t month = DateNumber / 100 % 100;
    const int32_t day = DateNumber % 100;

    data_.Restore(kDateDays);
    int32_t days_before = 0;
    for (int k = 1; k <= 12; ++k) {
        // The k-th value read is the count of days before month k: for March the reads are 0, 31,
        // 59.
        days_before = static_cast<int32_t>(data_.Read());
        if (month <= k) break;
    }
    if (month > 2 && LeapYear(year)) days_before += 1;

    JulianDate = 1000 * year + days_before + day;
    Weekday = IsoWeekday(year, JulianDate % 1000);
}

void AddDayTables(std::vector<dos::DataBlock::Line>& lines) {
    lines.push_back({kJulianDays, "31,59,90,120,151,181,212,243,273,304,334"});
    lines.push_back({kDateDays, "0,31,59,90,120,151,181,212,243,273,304,334"});
}

int32_t Dates::JulianOf(int32_t date) {
    const int32_t year = date / 10000;
    const int32_t rest = date - 10000 * year;
    const int32_t month = rest / 100;
    const int32_t day = rest - 100 * month;

    data_.Restore(kJulianDays);
    int32_t sum = 0;
    // This table starts with the 31 days before February, so January reads nothing and month m
    // takes m - 1 values. For 19920301 that is 31, 59; day 1 and the leap day make 61, giving
    // 1992061.
    for (int k = 1; k <= month - 1; ++k)
        sum = static_cast<int32_t>(data_.Read());
    sum += day;
    if (month > 2 && LeapYear(year)) sum += 1;
    JulianDate = 1000 * year + sum;
    return JulianDate;
}

}  // namespace vex::datetime
