/*
 * Drives the form editor with scripted keys on a headless machine and checks which field the keys
 * lead to, which exit code comes back and which texts are collected. The keys are queued before
 * FormInput starts, because a headless wait on an empty queue throws instead of blocking. A test
 * adjusts the field table, runs the form, then reads FormExit, FormValues or the screen.
 */
#include "vex/input/form_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vex/dos/runtime_error.h"
#include "vex/pc/headless.h"

namespace vex::input {
namespace {

using pc::key::Extended;
const std::string kEnter = "\r", kEsc = "\x1b", kTab = "\t", kShiftTab = Extended(15),
                  kF10 = Extended(68), kUp = Extended(72), kPgUp = Extended(73),
                  kLeft = Extended(75), kDown = Extended(80), kPgDn = Extended(81);

// A five-field form: a 30-cell text field, three numeric phone parts and an 8-cell number.
struct FormScreen {
    pc::TestMachine m;
    console::Console con{m};
    Field field{con};
    Form form{field};

    FormScreen() {
        const int16_t table[5][6] = {
            {5, 21, 30, 1, 12, 2}, {7, 31, 3, 3, 8, 12}, {7, 35, 3, 3, 8, 12},
            {7, 39, 4, 3, 8, 12},  {9, 44, 8, 3, 9, 1},
        };
        // Fields and items both count from 1. The items are row, column, length, type, up target
        // and down target, so field 1 is 30 cells at row 5, column 21.
        for (int i = 0; i < 5; ++i)
            for (int item = 0; item < 6; ++item)
                form.FormFields[i + 1][item + 1] = table[i][item];
        form.FormFieldCount = 5;
        form.FormFieldIndex = 1;
    }
    void Run(const std::vector<std::string>& keys) {
        for (const auto& k : keys)
            m.keyboard().Push(k);
        form.FormInput();
    }
    // The field that a "9" typed last went into, after the form was accepted.
    int FieldWithNine() {
        // 0 means no field holds a 9 and -1 means several do, so a stray second 9 cannot pass for
        // a field number.
        int found = 0;
        for (int i = 1; i <= 5; ++i)
            if (form.FormValues[i].find('9') != std::string::npos) found = found ? -1 : i;
        return found;
    }
};

TEST(FormInput, MovesBetweenFieldsAndWraps) {
    // Starts and targets are brought into range: above the count of 5 means field 1, and 0 means
    // field 5. Down in field 3 has target 12 and so ends in field 1.
    struct Case {
        const char* what;
        int start;
        std::vector<std::string> keys;  // then "9" and F10
        int field;
    } cases[] = {
        {"enter moves on", 1, {kEnter}, 2},
        {"tab moves on", 2, {kTab}, 3},
        {"enter five times comes back to field 1", 1, {kEnter, kEnter, kEnter, kEnter, kEnter}, 1},
        {"typing a field full moves on", 2, {"1", "2", "3"}, 3},
        {"shift-tab goes back", 3, {kShiftTab}, 2},
        {"shift-tab on field 1 goes to the last", 1, {kShiftTab}, 5},
        {"left in the first cell of field 1 goes to the last", 1, {kLeft}, 5},
        {"down from field 1", 1, {kDown}, 2},
        {"down target 12 lands on field 1", 3, {kDown}, 1},
        {"up target 12 lands on field 1", 1, {kDown, kUp}, 1},
        {"up target 9 from field 5", 5, {kUp}, 1},
        {"a start of 0 is the last field", 0, {}, 5},
        {"a start past the count is field 1", 7, {}, 1},
        {"pgup in a type 3 field only beeps", 2, {kPgUp, kPgDn}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FormScreen s;
        s.form.FormFieldIndex = static_cast<int16_t>(c.start);
        std::vector<std::string> keys = c.keys;
        // The 9 marks whichever field is current once the case's keys are used up, and F10 accepts
        // the form so that the mark reaches FormValues.
        keys.insert(keys.end(), {"9", kF10});
        s.Run(keys);
        EXPECT_EQ(s.form.FormExit, 10);
        EXPECT_EQ(s.FieldWithNine(), c.field);
    }
}

TEST(FormInput, ADownTargetOfZeroLandsOnTheLastField) {
    FormScreen s;
    // Replaces a target of 12, which would lead to field 1, so landing in field 5 can only come
    // from the 0.
    s.form.FormFields[2][Form::kOnDown] = 0;
    s.form.FormFieldIndex = 2;
    s.Run({kDown, "9", kF10});
    EXPECT_EQ(s.FieldWithNine(), 5);
}

TEST(FormInput, EscLeavesTheValuesAsTheyWere) {
    FormScreen s;
    s.form.FormValues.fill("old");
    s.Run({"J", "o", kEnter, "1", "2", kEsc});
    EXPECT_EQ(s.form.FormExit, 2);
    for (const auto& v : s.form.FormValues)
        EXPECT_EQ(v, "old");
    EXPECT_EQ(s.m.Text(7, 31, 3), " 12");  // the field editor still finished field 2
}

TEST(FormInput, F10CollectsTheFinishedScreenTexts) {
    FormScreen s;
    s.form.FormValues.fill("old");
    s.con.Locate(5, 21);
    s.con.PrintText("Ann");
    // Enter leaves the printed Ann alone; 1, 2 and 3 fill field 2 and move on by themselves, so
    // the 7 lands in field 3. Values keep the full field width, hence Ann with 27 blanks.
    s.Run({kEnter, "1", "2", "3", "7", kF10});  // F10 in field 3, typed 7 not yet justified
    EXPECT_EQ(s.form.FormExit, 10);
    EXPECT_EQ(s.form.FormValues[0], "old");
    EXPECT_EQ(s.form.FormValues[1], "Ann" + std::string(27, ' '));
    EXPECT_EQ(s.form.FormValues[2], "123");
    EXPECT_EQ(s.form.FormValues[3], "  7");
    EXPECT_EQ(s.form.FormValues[4], "    ");
    EXPECT_EQ(s.form.FormValues[5], std::string(8, ' '));
    for (int i = 6; i <= 25; ++i)
        EXPECT_EQ(s.form.FormValues[i], "") << i;
    EXPECT_EQ(s.form.FormFieldIndex, 26);
}

TEST(FormInput, ARow999StopsTheCollection) {
    FormScreen s;
    // The marker in entry 4 ends the collection there: values 4 to 25 stay old instead of becoming
    // empty. The count of 3 separately decides where Enter wraps.
    s.form.FormFields[4][Form::kRow] = Form::kEndOfTable;
    s.form.FormFieldCount = 3;
    s.form.FormValues.fill("old");
    s.Run({kEnter, kEnter, kEnter, "9", kF10});  // three fields: field 1 again
    EXPECT_EQ(s.form.FormValues[1], "9" + std::string(29, ' '));
    EXPECT_EQ(s.form.FormValues[3], "   ");
    for (int i = 4; i <= 25; ++i)
        EXPECT_EQ(s.form.FormValues[i], "old") << i;
    EXPECT_EQ(s.form.FormFieldIndex, 4);
}

TEST(FormInput, PageKeysEndTheFormInFieldsThatTakeThem) {
    for (int16_t exit_code : {11, 12}) {
        FormScreen s;
        s.form.FormFields[2][Form::kType] = 13;
        s.Run({kEnter, "5", exit_code == 11 ? kPgUp : kPgDn});
        EXPECT_EQ(s.form.FormExit, exit_code);
        EXPECT_EQ(s.form.FormValues[2], "  5");
    }
}

TEST(FormInput, BoundsOverrunsAreRuntimeErrors) {
    struct Case {
        const char* what;
        int count, start;
        std::vector<std::string> keys;
        int error;
    } cases[] = {
        {"a start field above 25", 30, 26, {}, 9},
        {"enter past field 25", 30, 25, {kEnter}, 9},
        {"a negative count reaches a negative field", -1, 1, {kShiftTab}, 9},
        {"a count of 0 reaches field 0, whose row is 0", 0, 1, {kShiftTab}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FormScreen s;
        // Gives entries 6 to 25 a usable place on row 20, so that field 25 can be entered and the
        // error comes from the step to 26.
        for (int i = 6; i <= 25; ++i)
            s.form.FormFields[i] = {0, 20, 1, 5, 1, 1, 1};
        // A count of 30 keeps field 26 from wrapping to field 1, so the subscript leaves the
        // table. With a count of -1 or 0, Shift-Tab from field 1 goes to the last field, whose
        // number is then the count itself.
        s.form.FormFieldCount = static_cast<int16_t>(c.count);
        s.form.FormFieldIndex = static_cast<int16_t>(c.start);
        s.form.FormFields[25][Form::kRow] = 20;
        for (const auto& k : c.keys)
            s.m.keyboard().Push(k);
        try {
            s.form.FormInput();
            ADD_FAILURE();
        } catch (const dos::RuntimeError& e) {
            EXPECT_EQ(e.number(), c.error);
        }
    }
}

// A money field whose value would lose a digit keeps the form in that field: Tab and F10 beep,
// and the form is accepted once the value fits.
TEST(FormInput, AMoneyValueTooLongForItsFieldIsNeverCollectedShortened) {
    FormScreen s;
    s.form.FormFields[5][Form::kType] = 4;  // eight cells: five digits before the point
    s.form.FormFieldIndex = 5;
    // 123456 with its cents needs nine cells, so Tab and F10 each beep and stay. Home and Del then
    // remove the 1, and 23456.00 fills the eight cells exactly.
    s.Run({"1", "2", "3", "4", "5", "6", kTab, kF10, Extended(71), Extended(83), kF10});
    EXPECT_EQ(s.form.FormExit, 10);
    EXPECT_EQ(s.m.beeps(), 2);
    EXPECT_EQ(s.form.FormValues[5], "23456.00");
    EXPECT_EQ(s.m.Text(9, 44, 8), "23456.00");
    EXPECT_EQ(s.form.FormValues[1], std::string(30, ' '));  // never entered
}

}  // namespace
}  // namespace vex::input
