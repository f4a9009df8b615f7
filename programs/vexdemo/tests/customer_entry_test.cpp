/*
 * Tests the customer entry screen without a real keyboard or display: all keys are queued first,
 * then the screen runs to its end and the test looks at the cells, the field table or the values
 * handed back. Most tests build a fresh EntryScreen for each run, so that nothing typed earlier
 * can help a later check; the last one reuses a machine on purpose.
 */
#include "programs/vexdemo/customer_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vex/pc/headless.h"

namespace vex::demo {
namespace {

using pc::key::Extended;
const std::string kEnter = "\r", kEsc = "\x1b", kF10 = Extended(68), kUp = Extended(72),
                  kDown = Extended(80);

// The order of the members matters: the library is built on the machine and the frame on the
// library.
struct EntryScreen {
    pc::TestMachine m;
    Library lib{m};
    Frame frame{lib, VexdemoVariant()};

    // The keys must end the screen with F10 or Esc; it has no other source of input once the queue
    // is empty.
    std::optional<CustomerValues> Run(const std::vector<std::string>& keys) {
        for (const auto& k : keys)
            m.keyboard().Push(k);
        return CustomerEntry(lib, frame);
    }
};

// s with blanks after it up to the width.
std::string Padded(std::string s, size_t width) {
    s.resize(width, ' ');
    return s;
}

// Makes one key of each character, "\r" included. F10 and the arrows are longer strings that must
// stay whole, so the cases append them separately.
std::vector<std::string> Chars(const std::string& s) {
    std::vector<std::string> keys;
    for (char c : s)
        keys.emplace_back(1, c);
    return keys;
}

TEST(CustomerEntry, DrawsTheScreenUnderTheTitle) {
    EntryScreen s;
    s.m.display().SetCell(20, 1, 'x', 0x07);  // ShowTitle clears the screen first
    ASSERT_FALSE(s.Run({kEsc}));
    EXPECT_EQ(s.m.Text(2, 35, 11), "Vex Systems");
    // Whole rows are compared, 8 + 72 = 80 columns, so a stray character anywhere in the row fails
    // the test.
    EXPECT_EQ(s.m.Row(5), std::string(8, ' ') + Padded("Your Name:", 72));
    EXPECT_EQ(s.m.Row(7), std::string(13, ' ') + Padded("Daytime Phone:  (   )   -", 67));
    EXPECT_EQ(s.m.Row(9), std::string(24, ' ') + Padded("Reference Number:", 56));
    EXPECT_EQ(s.m.Text(11, 30, 24), "Press F10 to Accept Data");
    EXPECT_EQ(s.m.Text(12, 36, 12), "ESC to Abort");
    EXPECT_EQ(s.m.Row(20), std::string(80, ' '));
    EXPECT_EQ(s.m.Attr(7, 30), 0x02);
    EXPECT_EQ(s.m.Attr(11, 30), 0x02);
}

TEST(CustomerEntry, LoadsTheFieldTableFromTheConstantData) {
    EntryScreen s;
    // Spoils one field beforehand: the table can only match below if opening the screen loads it
    // again.
    s.lib.form.FormFields[3] = {};
    s.Run({kEsc});
    const std::array<int16_t, 7> table[] = {
        {0, 5, 21, 30, 1, 12, 2}, {0, 7, 31, 3, 3, 8, 12}, {0, 7, 35, 3, 3, 8, 12},
        {0, 7, 39, 4, 3, 8, 12},  {0, 9, 44, 8, 3, 9, 1},
    };
    // FormFields is used from index 1, the expected table from 0.
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(s.lib.form.FormFields[i], table[i - 1]) << i;
    EXPECT_EQ(s.lib.form.FormFieldCount, 5);
    // The date tables still read from their own starts.
    s.lib.data.Restore(kJulianDays);
    EXPECT_EQ(s.lib.data.Read(), 31);
    s.lib.data.Restore(kDateDays);
    EXPECT_EQ(s.lib.data.Read(), 0);
}

TEST(CustomerEntry, HandsBackTheThreeValues) {
    struct Case {
        const char* what;
        std::vector<std::string> keys;
        CustomerValues values;
    } cases[] = {
        {"all blank", {kF10}, {std::string(30, ' '), std::string(10, ' '), std::string(8, ' ')}},
        {"every field",
         [] {
             // Enter ends the name; the ten digits then fill the phone parts of 3, 3 and 4, each
             // full part moving on by itself, so "42" lands in the reference field and comes back
             // right-justified in 8.
             auto k = Chars(
                 "Ann Lee\r1234567890"
                 "42");
             k.push_back(kF10);
             return k;
         }(),
         {Padded("Ann Lee", 30), "1234567890", "      42"}},
        {"short phone parts are right-justified",
         [] {
             // The first Enter skips the name. The parts become "  1", "  2" and "   3", ten
             // characters together.
             auto k = Chars("\r1\r2\r3\r");
             k.push_back(kF10);
             return k;
         }(),
         {std::string(30, ' '), "  1  2   3", std::string(8, ' ')}},
        {"enter in the reference field goes back to the name",
         [] {
             // Four Enters pass the name and the three phone parts, "7" goes into the reference,
             // and the fifth Enter wraps round to the name, where "Z" is typed.
             auto k = Chars("\r\r\r\r7\rZ");
             k.push_back(kF10);
             return k;
         }(),
         {Padded("Z", 30), std::string(10, ' '), "       7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EntryScreen s;
        auto values = s.Run(c.keys);
        // Stops the test here if the entry was abandoned, as the lines below read through the
        // optional.
        ASSERT_TRUE(values);
        EXPECT_EQ(values->name, c.values.name);
        EXPECT_EQ(values->phone, c.values.phone);
        EXPECT_EQ(values->reference, c.values.reference);
    }
}

TEST(CustomerEntry, UpAndDownFromThePhoneFieldsGoToTheName) {
    for (int phone_field = 2; phone_field <= 4; ++phone_field) {
        for (const std::string& move : {kUp, kDown}) {
            SCOPED_TRACE(phone_field);
            EntryScreen s;
            // Field n is reached with n - 1 Enters: three of them lead to field 4, the last phone
            // part.
            std::vector<std::string> keys(phone_field - 1, kEnter);
            // The "N" shows where the cursor went: had the arrow led to another field, the name
            // would come back blank.
            keys.insert(keys.end(), {move, "N", kF10});
            auto values = s.Run(keys);
            ASSERT_TRUE(values);
            EXPECT_EQ(values->name, Padded("N", 30));
        }
    }
    EntryScreen s;  // Down from the name goes to the area code
    auto values = s.Run({kDown, "5", kF10});
    ASSERT_TRUE(values);
    EXPECT_EQ(values->phone, "  5       ");
}

TEST(CustomerEntry, EscAbandonsAndTheNextOpeningStartsBlank) {
    EntryScreen s;
    // Leaves a name and a digit behind on the machine that the second run uses.
    EXPECT_FALSE(s.Run({"A", "b", kEnter, "1", kEsc}));
    auto values = s.Run({kF10});
    ASSERT_TRUE(values);
    EXPECT_EQ(values->name, std::string(30, ' '));
    EXPECT_EQ(values->phone, std::string(10, ' '));
}

}  // namespace
}  // namespace vex::demo
