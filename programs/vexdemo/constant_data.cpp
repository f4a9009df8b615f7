#include "programs/vexdemo/constant_data.h"

#include <utility>
#include <vector>

namespace vex::demo {

dos::DataBlock ConstantData() {
    std::vector<dos::DataBlock::Line> lines = {
        // row, column, length, type, field on Up, field on Down
        {kCustomerFields, "5,21,30,1,12,2        'your Name"},
        {"", "7,31,3,3,8,12          'Area Code"},
        {"", "7,35,3,3,8,12          'Prefix"},
        {"", "7,39,4,3,8,12          'Phone"},
        {"", "9,44,8,3,9,1           'refen number"},
    };
    datetime::AddDayTables(lines);
    return dos::DataBlock(std::move(lines));
}

}  // namespace vex::demo
