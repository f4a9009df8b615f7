/*
 * The entry form is drawn from a label table and its fields are loaded from the constant data,
 * after which the form loop runs. CustomerEntry does the whole set-up and then hands over to
 * ResumeCustomerEntry, which can also be called alone once the screen and field table are in
 * place.
 */
#include "programs/vexdemo/customer_entry.h"

#include "programs/vexdemo/constant_data.h"

namespace vex::demo {

namespace {

struct Label {
    int row, column;
    const char* text;
    bool new_line;
};

constexpr Label kLabels[] = {
    {5, 9, "Your Name:  ", true},
    {7, 14, "Daytime Phone:  (", false},
    {7, 34, ")", false},
    {7, 38, "-", true},
    {9, 25, "Reference Number:  ", false},
    {11, 30, "Press F10 to Accept Data", true},
    {12, 36, "ESC to Abort", true},
};

// Must match the number of rows under kCustomerFields in ConstantData: a larger count would read
// on into the day tables that follow them.
constexpr int kFields = 5;

}  // namespace

std::optional<CustomerValues> CustomerEntry(Library& lib, Frame& frame) {
    console::Console& con = lib.console;
    frame.ShowTitle();
    for (const Label& label : kLabels) {
        con.Locate(label.row, label.column);
        con.PrintText(label.text);
        if (label.new_line) con.EndLine();
    }

    input::Form& form = lib.form;
    // Read takes the numbers one after another, so the position is set first. Field 1 then gets 5,
    // 21, 30, 1, 12 and 2, in the order of the item indexes; fields count from 1.
    lib.data.Restore(kCustomerFields);
    for (int i = 1; i <= kFields; ++i)
        for (int item = input::Form::kRow; item <= input::Form::kOnDown; ++item)
            form.FormFields[i][item] = static_cast<int16_t>(lib.data.Read());
    form.FormFieldCount = kFields;
    return ResumeCustomerEntry(lib);
}

std::optional<CustomerValues> ResumeCustomerEntry(Library& lib) {
    input::Form& form = lib.form;
    form.FormFieldIndex = 1;
    form.FormInput();

    // Exit code 2 is Esc, and it is tested before any value is used.
    if (form.FormExit == 2) return std::nullopt;
    const auto& v = form.FormValues;
    return CustomerValues{v[1], v[2] + v[3] + v[4], v[5]};
}

}  // namespace vex::demo
