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

class VEX_API DataBlock {
  public:
    struct Line {
        std::string label;  // empty on lines that go on a table
        std::string text;
    };

    explicit DataBlock(std::vector<Line> lines);

    void Restore(std::string_view label,
                 std::source_location where = std::source_location::current());
    long Read(std::source_location where = std::source_location::current());

  private:
    std::vector<long> values_;
    std::vector<std::pair<std::string, size_t>> labels_;  // label -> index of its first value
    size_t next_ = 0;
};

}  // namespace vex::dos
