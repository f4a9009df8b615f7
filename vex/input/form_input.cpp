/*
 * Moves one shared field editor through a table of fields. Each pass loads an entry into the
 * editor, runs it, and picks the next field or the end of the form from its exit code. Values are
 * gathered from the screen only when the form is accepted.
 */
#include "vex/input/form_input.h"

#include "vex/dos/runtime_error.h"

namespace vex::input {

std::array<int16_t, 7>& Form::Entry(int i, console::Where where) {
    if (i < 0 || i >= static_cast<int>(FormFields.size()))
        dos::Raise(dos::err::kSubscriptOutOfRange, where);
    return FormFields[i];
}

void Form::FormInput(console::Where where) {
    for (;;) {
        // Wraps here for every kind of move: with four fields, 5 becomes 1 and 0 becomes 4. Up and
        // Down targets taken from the table pass through the same test.
        if (FormFieldIndex < 1) FormFieldIndex = FormFieldCount;
        if (FormFieldIndex > FormFieldCount) FormFieldIndex = 1;
        const std::array<int16_t, 7>& current = Entry(FormFieldIndex, where);
        field_.FieldRow = current[kRow];
        field_.FieldColumn = current[kColumn];
        field_.FieldLength = current[kLength];
        field_.FieldType = current[kType];
        field_.FieldInput(where);
        switch (field_.FieldExit) {
            case 1:
            case 6:
            case 7:
                ++FormFieldIndex;
                break;
            case 2:
                FormExit = 2;
                return;
            case 3:
                FormFieldIndex = current[kOnDown];
                break;
            case 4:
                FormFieldIndex = current[kOnUp];
                break;
            case 5:
            case 8:
                --FormFieldIndex;
                break;
            case 10:
            case 11:
            case 12:
                FormExit = field_.FieldExit;
                Collect(where);
                return;
            default:
                break;
        }
    }
}

void Form::Collect(console::Where where) {
    console::Console& con = field_.console();
    // The public index serves as the counter, so afterwards it no longer names the field last
    // edited but the end-of-table entry, or 26.
    for (FormFieldIndex = 1; FormFieldIndex <= 25; ++FormFieldIndex) {
        const std::array<int16_t, 7>& entry = FormFields[FormFieldIndex];
        // Entries from here on keep their earlier FormValues.
        if (entry[kRow] == kEndOfTable) break;
        std::string text;
        for (int k = 0; k < entry[kLength]; ++k)
            text += static_cast<char>(con.ScreenChar(entry[kRow], entry[kColumn] + k, where));
        FormValues[FormFieldIndex] = std::move(text);
    }
}

}  // namespace vex::input
