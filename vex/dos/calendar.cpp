/*
 * Supplies today's date as text, from a fixed value when one is set and otherwise from the system
 * clock.
 */
#include "vex/dos/calendar.h"

#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace vex::dos {

namespace {
std::string Format(int month, int day, int year) {
    char text[40];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", month, day, year);
    return text;
}
}  // namespace

std::string Calendar::DateText() const {
    if (fixed_) return *fixed_;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The C library counts months from 0 and years from 1900, so 0 and 90 mean 01 and 1990.
    return Format(local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
}

void Calendar::Fix(int month, int day, int year) {
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1980 || year > 2099)
        throw std::invalid_argument("not a date DOS can keep");
    fixed_ = Format(month, day, year);
}

}  // namespace vex::dos
