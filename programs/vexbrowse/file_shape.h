// What vexbrowse knows of the file it shows: the record length and the keys, read from the
// description Stat hands back (the Create layout: a 16-byte file specification, then 16 bytes
// per key segment, flag 16 on a segment saying that another segment of the same key follows).
// A key's value is its segments' bytes joined.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "programs/vexrec/field_layout.h"

namespace vex::vexbrowse {

struct Segment {
    uint16_t position = 1;  // from 1
    uint16_t length = 0;
};

struct Key {
    std::vector<Segment> segments;
    bool duplicates = false;
    bool modifiable = false;
    uint16_t length() const;
    std::string Value(const std::string& record) const;
};

struct FileShape {
    uint16_t record_length = 0;
    std::vector<Key> keys;
};

// The shape a Stat buffer describes; nothing when the buffer is short or names no key.
std::optional<FileShape> ReadShape(const std::string& stat_buffer);

// What is wrong with showing `layout` on a file of `shape`: empty when it fits, else a line for
// the user naming the layout's line ("customer.layout, line 3: field 'phone' ends at byte 52;
// the records hold 48"). `layout_name` is the layout file as given ("customer" for the built-in
// one); the line of a field is found by its name in that file.
std::string LayoutMisfit(const vexrec::FieldLayout& layout, const std::string& layout_name,
                         const FileShape& shape);

// The field of the layout that is exactly key `key`'s one segment, if any: Find then edits the
// value with that field's type.
const vexrec::Field* KeyField(const vexrec::FieldLayout& layout, const Key& key);

}  // namespace vex::vexbrowse
