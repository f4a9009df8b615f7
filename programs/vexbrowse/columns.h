// The list's columns: which of the layout's fields it shows and how wide, in at most 80
// columns with one blank between two.
#pragma once

#include <string>
#include <vector>

#include "programs/vexrec/field_layout.h"

namespace vex::vexbrowse {

inline constexpr int kScreenWidth = 80;

struct Column {
    const vexrec::Field* field;
    int width;  // cells shown, the field's own width or what was left of the 80
};

// The cells a field's value takes: its length, twice that for hex.
int FieldWidth(const vexrec::Field& field);

// The fields named in `names` (comma-separated), or every field when it is empty, as many as
// fit from the first; a field that fits only in part is cut when it is the first. Throws
// std::invalid_argument for a name the layout does not have.
std::vector<Column> ChooseColumns(const vexrec::FieldLayout& layout, const std::string& names);

// A field's value as the list and the form show it: code page 437 bytes, a control byte as a
// dot; hex fields as their digits.
std::string CellText(const vexrec::Field& field, const std::string& record);

}  // namespace vex::vexbrowse
