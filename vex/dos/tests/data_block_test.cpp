/*
 * Restores to a label and then reads on past the end of its row, through unlabelled and labelled
 * rows alike, until no values are left.
 */
#include "vex/dos/data_block.h"

#include <gtest/gtest.h>

#include "vex/dos/runtime_error.h"

namespace vex::dos {
namespace {

TEST(DataBlock, EachReaderStartsAtItsOwnTableAndReadsAcrossLines) {
    DataBlock data({{"Fields", "5,21,30,1,12,2        'your Name"},
                    {"", "7,31,3,3,8,12         'Area Code"},
                    {"Days", "31,59,90"},
                    {"", "120"}});
    data.Restore("Days");
    EXPECT_EQ(data.Read(), 31);
    EXPECT_EQ(data.Read(), 59);
    data.Restore("Fields");
    for (long v : {5, 21, 30, 1, 12, 2, 7, 31})
        EXPECT_EQ(data.Read(), v);
    // Days gives 31, 59 and 90 and the row after it 120, so the fifth read must raise.
    data.Restore("Days");
    for (int i = 0; i < 4; ++i)
        data.Read();
    try {
        data.Read();
        FAIL();
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), err::kOutOfData);
    }
}

}  // namespace
}  // namespace vex::dos
