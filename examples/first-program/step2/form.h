// Step 2: a form of three fields. The labels and blank fields are printed, FormFields describes
// the fields, and FormInput edits them until F10 (keep) or Esc (drop).
#pragma once

#include <optional>
#include <string>

#include "vex/console/console.h"
#include "vex/input/form_input.h"

namespace contacts {

struct Contact {
    std::string name;      // 30 characters, upper case
    std::string phone;     // 12
    std::string birthday;  // 10, mm/dd/yyyy
};

// Shows the form with `start` in its fields (the screen cells are what the fields edit) and
// edits from field `first`; returns what the fields hold after F10, nothing after Esc.
inline std::optional<Contact> EnterContact(vex::console::Console& console, vex::input::Form& form,
                                           const Contact& start = {}, int first = 1) {
    using vex::input::Form;
    struct Line {
        int row;
        const char* label;
        int length, type;  // type 2 upper-cases, type 0 takes any character as typed
    };
    static const Line lines[] = {
        {6, "Name:      ", 30, 2}, {8, "Phone:     ", 12, 0}, {10, "Birthday:  ", 10, 0}};
    console.ClearScreen();
    for (int i = 1; i <= 3; ++i) {
        const Line& line = lines[i - 1];
        console.Locate(line.row, 10);
        console.PrintText(line.label);
        std::string value = i == 1 ? start.name : i == 2 ? start.phone : start.birthday;
        value.resize(line.length, ' ');
        console.PrintText(value);  // the field's cells, with its starting value
        auto& field = form.FormFields[i];
        field[Form::kRow] = static_cast<int16_t>(line.row);
        field[Form::kColumn] = 21;
        field[Form::kLength] = static_cast<int16_t>(line.length);
        field[Form::kType] = static_cast<int16_t>(line.type);
        field[Form::kOnUp] = static_cast<int16_t>(i == 1 ? 3 : i - 1);    // Up: the field above
        field[Form::kOnDown] = static_cast<int16_t>(i == 3 ? 1 : i + 1);  // Down: the one below
    }
    form.FormFields[4][Form::kRow] = Form::kEndOfTable;  // F10 reads back fields 1-3
    console.Locate(13, 10);
    console.PrintText("F10 keeps the contact, Esc drops it");
    form.FormFieldCount = 3;
    form.FormFieldIndex = static_cast<int16_t>(first);
    form.FormInput();
    if (form.FormExit != 10) return std::nullopt;
    return Contact{form.FormValues[1], form.FormValues[2], form.FormValues[3]};
}

}  // namespace contacts
