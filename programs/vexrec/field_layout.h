// Record layouts: how a record's bytes split into named fields, for dump and for loading from
// CSV. A layout file holds one field a line, "name position length type" (position counted from
// 1), with '#' starting a comment; the types:
//
//   text    code page 437 text, left-aligned: shown without its trailing blanks, stored padded
//           with blanks
//   number  digits, right-aligned: shown without its leading blanks, stored padded with blanks
//           on the left (the customer file's reference number). A value to store may have
//           blanks at either end (taken off); it is nothing (a field of blanks) or digits 0-9,
//           with a minus sign directly before them for less than 0.
//   hex     bytes as two hexadecimal digits each, exactly as stored
//   upper   as text, stored in capitals (the PC's upper-casing: a-z and the code page's letters)
//
// A byte belongs to at most one field: a layout whose fields overlap is refused, and so is a
// field beyond the records of the file it is used on, each naming its line.
//
// Text is converted between code page 437 and UTF-8, every byte as the glyph the screen shows
// for it (the control codes too: 01h is ☺, 1Bh is ←, 00h is ␀), so that no control character
// reaches a terminal and the text goes back byte for byte. Bytes of a record that no field
// covers are blanks in a record made from fields.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vex::vexrec {

struct Field {
    enum class Type { kText, kNumber, kHex, kUpper };
    std::string name;
    uint16_t position = 1;
    uint16_t length = 1;
    Type type = Type::kText;
    int line = 0;  // of the layout file, 0 for a built-in layout
    uint16_t End() const { return static_cast<uint16_t>(position + length - 1); }
};

struct FieldLayout {
    std::vector<Field> fields;
    // The bytes a record must have at least to hold every field.
    uint16_t Span() const;
    // Throws Failure, naming the field's line, when a field is beyond `record_length` bytes.
    void ExpectFits(uint16_t record_length, const std::string& file) const;
    std::string source = {};  // the layout file, empty for a built-in layout
};

// The customer file's layout: name 1-30, phone 31-40, reference 41-48.
FieldLayout CustomerLayout();
// "customer" or a layout file; throws Failure for a file that cannot be read or is wrong (with
// its line number).
FieldLayout LoadLayout(const std::string& name_or_path);

// A field's value as text (UTF-8).
std::string FieldText(const Field& field, std::span<const uint8_t> record);
// Puts `text` into the field; an empty string when it fits, else what is wrong ("31 characters;
// the field holds 30", "'ł' has no code page 437 character", "not UTF-8", "'abc' is not a
// number ...").
std::string SetField(const Field& field, const std::string& text, std::span<uint8_t> record);

}  // namespace vex::vexrec
