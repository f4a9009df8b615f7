// The constant data the date routines read, with another table in front so that a reader that
// did not go back to its own label would read the wrong values.
#pragma once

#include "vex/datetime/dates.h"
#include "vex/dos/data_block.h"

namespace vex::datetime::testing {

inline dos::DataBlock DateTables() {
    return dos::DataBlock({
        {"Other", "5,21,30,1,12,2        'not a day table"},
        {kJulianDays, "31,59,90,120,151,181,212,243,273,304,334"},
        {kDateDays, "0,31,59,90,120,151,181,212,243,273,304,334"},
    });
}

}  // namespace vex::datetime::testing
