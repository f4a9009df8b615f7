/*
 * The constructor flattens all lines into one array of numbers and turns labels into indexes into
 * it, so Restore only moves the cursor that Read advances.
 */
#include "vex/dos/data_block.h"

#include <cstdlib>

#include "vex/dos/runtime_error.h"

namespace vex::dos {

DataBlock::DataBlock(std::vector<Line> lines) {
    for (const Line& line : lines) {
        // Taken before this line's values are added, so after three earlier values the label gets
        // index 3.
        if (!line.label.empty()) labels_.emplace_back(line.label, values_.size());
        std::string_view text = line.text;
        text = text.substr(0, text.find('\''));
        while (!text.empty()) {
            size_t comma = text.find(',');
            std::string item(text.substr(0, comma));
            // A blank item adds no value: "1, ,2" gives 1 and 2.
            if (item.find_first_not_of(' ') != std::string::npos)
                values_.push_back(std::strtol(item.c_str(), nullptr, 10));
            if (comma == std::string_view::npos) break;
            text.remove_prefix(comma + 1);
        }
    }
}

void DataBlock::Restore(std::string_view label, std::source_location where) {
    // Of two equal labels the first wins.
    for (const auto& [name, index] : labels_) {
        if (name == label) {
            next_ = index;
            return;
        }
    }
    Raise(err::kUndefinedLabel, where);
}

long DataBlock::Read(std::source_location where) {
    if (next_ >= values_.size()) Raise(err::kOutOfData, where);
    return values_[next_++];
}

}  // namespace vex::dos
