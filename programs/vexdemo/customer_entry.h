// The customer entry screen that both demonstration programs share: the name, the three parts
// of a daytime phone number and a reference number, laid out under the title and run by the
// form loop from the name field. Esc abandons the entry; F10 accepts it and hands back the
// three values, each exactly as wide as the screen shows it.
#pragma once

#include <optional>
#include <string>

#include "programs/vexdemo/frame.h"
#include "programs/vexdemo/library.h"

namespace vex::demo {

struct CustomerValues {
    std::string name;       // 30 characters, as typed
    std::string phone;      // 10: area code, prefix and number joined, without ( ) and -
    std::string reference;  // 8, right-justified by the numeric field
};

// Draws the screen with the frame's title, loads the field table from the constant data and
// runs the form; std::nullopt when the user pressed Esc.
std::optional<CustomerValues> CustomerEntry(Library& lib, Frame& frame);

// Runs the form again on the screen CustomerEntry left, from the name field, with what was
// typed still in the fields: the way back when the values could not be used this time.
std::optional<CustomerValues> ResumeCustomerEntry(Library& lib);

}  // namespace vex::demo
