// The form loop. The caller draws a form's labels and fields, describes the fields in
// FormFields, sets FormFieldCount and the field to start with in FormFieldIndex, and calls
// FormInput. It edits one field at a time with the field editor and moves between the fields by
// the key that ended each edit, wrapping past either end. Esc ends the form with FormExit 2 and
// FormValues untouched; F10 (and PgUp or PgDn in fields of a type above 9) ends it with that exit
// code after every field of the table, up to the first row 999, has been read back from the
// screen into FormValues.
//
// A field number outside 0-25 is run-time error 9; a field off the screen is the field
// editor's error 5.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "vex/console/console.h"
#include "vex/input/field_input.h"
#include "vex/pc/api.h"

namespace vex::input {

// The form loop's routine and its tables.
class VEX_API Form {
  public:
    // Items of a FormFields entry.
    enum Item { kRow = 1, kColumn = 2, kLength = 3, kType = 4, kOnUp = 5, kOnDown = 6 };
    static constexpr int16_t kEndOfTable = 999;  // a row that ends the collection

    // The form edits its fields with `field` (and so through its console).
    explicit Form(Field& field) : field_(field) {}

    // Entry i (1-25), item 1-6: row, column, length, type, field on Up, field on Down.
    std::array<std::array<int16_t, 7>, 26> FormFields{};
    int16_t FormFieldCount = 0;  // the form cycles through fields 1 to FormFieldCount
    int16_t FormFieldIndex = 0;  // the field being edited; the caller sets the first one
    int16_t FormExit = 0;        // 2 Esc, 10 F10, 11 PgUp, 12 PgDn
    std::array<std::string, 26> FormValues;  // entry i: the text of field i when accepted

    // Runs the form: reads FormFields, FormFieldCount and FormFieldIndex, sets FormFieldIndex,
    // FormExit and (after F10, PgUp or PgDn) FormValues; uses the field editor's variables. Errors
    // (9, 5) name the caller's statement.
    void FormInput(console::Where where = console::Where::current());

  private:
    std::array<int16_t, 7>& Entry(int i, console::Where where);
    void Collect(console::Where where);

    Field& field_;
};

}  // namespace vex::input
