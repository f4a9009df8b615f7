// One record found by the value of one key, for get, update and delete: the key's value written
// as text, each segment's part (separated by commas when the key has several segments) going
// into the record where the segment lies, through the layout's field at that very place when the
// layout has one (so that a number is right-aligned as stored), else as code page 437 text padded
// with blanks; then the record manager's Get Equal of it, which makes it the current record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "programs/vexrec/commands.h"
#include "programs/vexrec/field_layout.h"
#include "programs/vexrec/record_file.h"

namespace vex::vexrec {

struct Found {
    Description d;
    std::vector<uint8_t> value;  // the key's value
    std::vector<uint8_t> record;
    std::string shown;  // "key N 'VALUE'"
};

// Throws a usage Failure, "usage: vexrec USAGE", unless the operands are FILE and VALUE, and
// with `fields` at least one more.
void NeedRecordOperands(const Options& o, const char* usage, bool fields);

// Opens the file, finds the record of --key's value (the second operand) and says which one it
// is; a value that several records hold in a key with duplicates is refused when `one` (the
// change must name a single record). Throws Failure for a record that is not there.
Found Find(RecordFile& f, const Options& o, bool read_only, const FieldLayout* layout, bool one);

}  // namespace vex::vexrec
