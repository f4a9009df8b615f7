// The constant data the date routines read: a program's own table in front, then the day tables
// the library adds, so that a reader that did not go back to its own label would read the wrong
// values.
#pragma once

#include <vector>

#include "vex/datetime/dates.h"
#include "vex/dos/data_block.h"

namespace vex::datetime::testing {

inline dos::DataBlock DateTables() {
    std::vector<dos::DataBlock::Line> lines = {{"Other", "5,21,30,1,12,2        'not a day table"}};
    AddDayTables(lines);
    return dos::DataBlock(lines);
}

}  // namespace vex::datetime::testing
