// The demonstration programs' block of constant lines: the customer entry form's field table,
// then the date routines' two tables of days before each month (datetime::AddDayTables).
#pragma once

#include "vex/datetime/dates.h"
#include "vex/dos/data_block.h"

namespace vex::demo {

inline constexpr const char* kCustomerFields = "CustomerFields";
inline constexpr const char* kJulianDays = datetime::kJulianDays;
inline constexpr const char* kDateDays = datetime::kDateDays;

dos::DataBlock ConstantData();

}  // namespace vex::demo
