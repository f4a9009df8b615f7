// A program's block of constant lines, read value by value: each line holds comma-separated
// numbers, optionally followed by blanks and a comment that starts with an apostrophe. A reader
// starts at the first line of a labelled table (Restore) and reads on from there across line
// ends; reading past the last value is run-time error 4 (out of data).
#pragma once

#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "vex/pc/api.h"

namespace vex::dos {

// A program's constant data: numbers read one by one, from the start or from a label.
class VEX_API DataBlock {
  public:
    // One line of values, separated by commas, with the label that names it.
    struct Line {
        std::string label;  // empty on lines that go on a table
        // The values, e.g. "31,59,90".
        std::string text;
    };

    // The data of `lines`, read from the first value.
    explicit DataBlock(std::vector<Line> lines);

    // The next Read starts at the first value of the line labelled `label`; error 8 (undefined
    // label) for a label the data lacks.
    void Restore(std::string_view label,
                 std::source_location where = std::source_location::current());
    // The next value; error 4 (out of data) past the last.
    long Read(std::source_location where = std::source_location::current());

  private:
    std::vector<long> values_;
    std::vector<std::pair<std::string, size_t>> labels_;  // label -> index of its first value
    size_t next_ = 0;
};

}  // namespace vex::dos
