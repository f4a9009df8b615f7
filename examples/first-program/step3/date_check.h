// Step 3: a date check. CheckDate judges a text in one of three layouts and, for a real date,
// gives its Julian number. The date routines read their day tables from the program's constant
// data, which AddDayTables supplies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "step2/form.h"
#include "vex/datetime/dates.h"
#include "vex/dos/data_block.h"

namespace contacts {

inline vex::dos::DataBlock ConstantData() {
    std::vector<vex::dos::DataBlock::Line> lines;
    vex::datetime::AddDayTables(lines);
    return vex::dos::DataBlock(lines);
}

// The Julian number (yyyyddd) of a mm/dd/yyyy text, or nothing when it is not a real date.
inline std::optional<int32_t> JulianOf(vex::datetime::Dates& dates, const std::string& text) {
    dates.DateText = text;
    dates.DateFormat = 1;  // mm/dd/yyyy
    dates.CheckDate();
    if (dates.DateBad) return std::nullopt;
    return dates.JulianDate;
}

// The form of step 2 until its birthday is a real date (or Esc): a wrong one beeps, says so,
// and the form comes back with what was typed, on the birthday.
inline std::optional<Contact> EnterCheckedContact(vex::console::Console& console,
                                                  vex::input::Form& form,
                                                  vex::datetime::Dates& dates) {
    Contact typed;
    for (int first = 1;; first = 3) {
        std::optional<Contact> contact = EnterContact(console, form, typed, first);
        if (!contact || JulianOf(dates, contact->birthday)) return contact;
        typed = *contact;
        console.Beep();
        console.Locate(15, 10);
        console.PrintText("Not a date: " + contact->birthday + ". Press a key.");
        console.WaitForKey();
        console.ReadKey();
    }
}

}  // namespace contacts
