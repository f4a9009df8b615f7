/*
 * Runs the field editor on a simulated PC and compares what it leaves on the screen, in its
 * variables and in the key queue. Most tests are tables of Case rows: Check builds a new
 * FieldScreen for each, queues the keys, runs one edit and compares the result. The others drive
 * FieldScreen directly, to look at an edit that is still waiting for a key, at errors, or at
 * random input. Keys are queued before the editor is called, so an edit that wants more than it
 * was given ends in KeysExhausted instead of waiting.
 */
#include "vex/input/field_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "vex/dos/runtime_error.h"
#include "vex/input/menu_bar.h"
#include "vex/pc/headless.h"

namespace vex::input {
namespace {

using pc::key::Extended;
const std::string kEnter = "\r", kEsc = "\x1b", kTab = "\t", kBs = "\b";
// Extended takes the scan code of a key that has no character of its own, such as 72 for Up.
const std::string kShiftTab = Extended(15), kF1 = Extended(59), kF10 = Extended(68),
                  kHome = Extended(71), kUp = Extended(72), kPgUp = Extended(73),
                  kLeft = Extended(75), kRight = Extended(77), kEnd = Extended(79),
                  kDown = Extended(80), kPgDn = Extended(81), kIns = Extended(82),
                  kDel = Extended(83);

// One field on row 10 from column 20, with a marker cell on each side of it.
struct FieldScreen {
    static constexpr int kRow = 10, kColumn = 20;

    // The order of these three matters: members are built as declared, the console needs the
    // machine and the field needs the console.
    pc::TestMachine m;
    console::Console con{m};
    Field field{con};

    // Draws the field between its markers in attribute 02h and sets the editor's variables. start
    // must not be longer than length, because the difference is used as an unsigned count of
    // blanks.
    void Prepare(const std::string& start, int type, int length) {
        con.SetColor(2, 0);
        con.Locate(kRow, kColumn - 1);
        con.PrintText("[" + start + std::string(length - start.size(), ' ') + "]");
        con.SetCursorShape(1, 2);  // neither of the editor's shapes
        field.FieldRow = kRow;
        field.FieldColumn = kColumn;
        field.FieldType = static_cast<int16_t>(type);
        field.FieldLength = static_cast<int16_t>(length);
    }
    // Queues all the keys first and then makes one call, so whatever the edit does not consume is
    // still in the queue afterwards.
    void Run(const std::vector<std::string>& keys) {
        for (const auto& k : keys)
            m.keyboard().Push(k);
        field.FieldInput();
    }
    std::string Cells() { return m.Text(kRow, kColumn, field.FieldLength); }
};

// The tables fill this by position, so a new member belongs at the end with a default, or every
// row has to change.
struct Case {
    const char* what;
    std::string start;
    int type;
    std::vector<std::string> keys;
    std::string cells;
    std::string text;  // "=" for the same as the cells
    int exit;
    // A screen column, not an offset: 20 is the first cell, and 28 is the column behind a field of
    // eight.
    int cursor_column;
    std::pair<int, int> shape;  // {1, 2}: the shape the caller left, untouched
    int beeps = 0;
    int length = 8;
};

// Makes a key of each character, so a "\r" or "\x1b" at the end of the string is the Enter or Esc
// that leaves the field.
std::vector<std::string> Chars(const std::string& s) {
    std::vector<std::string> keys;
    for (char c : s)
        keys.emplace_back(1, c);
    return keys;
}
// Joins key lists in order, which lets a row mix typed text from Chars with named keys.
std::vector<std::string> Keys(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> keys;
    for (const auto& p : parts)
        keys.insert(keys.end(), p.begin(), p.end());
    return keys;
}

// kCaller repeats the shape set in Prepare. Finding it after the edit shows that the very first
// key ended it, before the editor set a shape of its own; kUnderline is the overwrite shape on a
// colour screen.
constexpr std::pair<int, int> kCaller{1, 2}, kUnderline{6, 7};

// Runs a row on a screen of its own, so no row depends on the one before it.
void Check(const Case& c) {
    SCOPED_TRACE(c.what);
    FieldScreen s;
    s.Prepare(c.start, c.type, c.length);
    s.Run(c.keys);
    EXPECT_EQ(s.Cells(), c.cells);
    EXPECT_EQ(s.field.FieldText, c.text == "=" ? c.cells : c.text);
    EXPECT_EQ(s.field.FieldExit, c.exit);
    EXPECT_EQ(s.con.CurrentColumn(), c.cursor_column);
    EXPECT_EQ(s.con.CurrentRow(), FieldScreen::kRow);
    EXPECT_EQ(s.m.display().shape_start(), c.shape.first);
    EXPECT_EQ(s.m.display().shape_stop(), c.shape.second);
    EXPECT_EQ(s.m.beeps(), c.beeps);
    // The markers sit in columns 19 and 20 + length; a shift or a blank fill that ran one cell too
    // far would destroy one of them.
    EXPECT_EQ(s.m.Text(FieldScreen::kRow, FieldScreen::kColumn - 1, 1), "[");
    EXPECT_EQ(s.m.Text(FieldScreen::kRow, FieldScreen::kColumn + c.length, 1), "]");
    // An empty queue proves that the edit ended on the last key of the row and not on an earlier
    // one.
    EXPECT_TRUE(s.m.keyboard().Empty());
}

// One row for each way out. The cursor column tells two cases of exit 6 apart: typing the eighth
// character leaves the cursor behind the field at 28, while Right in the last cell leaves it
// there, at 27.
TEST(FieldInput, ExitCodes) {
    const std::string blank(8, ' '), abc = "abc     ";
    const Case cases[] = {
        {"enter at once", "", 1, {kEnter}, blank, "=", 1, 20, kCaller},
        {"esc", "abc", 1, {kRight, kEsc}, abc, "=", 2, 21, kUnderline},
        {"down", "abc", 1, {kDown}, abc, "=", 3, 20, kCaller},
        {"up", "abc", 1, {kUp}, abc, "=", 4, 20, kCaller},
        {"left in the first cell", "abc", 1, {kLeft}, abc, "=", 5, 20, kCaller},
        {"typed full", "", 1, Chars("abcdefgh"), "abcdefgh", "=", 6, 28, kUnderline},
        {"right out of the last cell", "abc", 1, {kEnd, kRight}, abc, "=", 6, 27, kUnderline},
        {"tab", "abc", 1, {kTab}, abc, "=", 7, 20, kCaller},
        {"shift-tab", "abc", 1, {kShiftTab}, abc, "=", 8, 20, kCaller},
        {"f10", "abc", 1, {kF10}, abc, "=", 10, 20, kCaller},
        {"pgup, type 11", "abc", 11, {kPgUp}, abc, "=", 11, 20, kCaller},
        {"pgdn, type 11", "abc", 11, {kPgDn}, abc, "=", 12, 20, kCaller},
        {"pgup and pgdn beep in type 1",
         "abc",
         1,
         {kPgUp, kPgDn, kEnter},
         abc,
         "=",
         1,
         20,
         kUnderline,
         2},
    };
    for (const Case& c : cases)
        Check(c);
}

// Follows the cursor as well as the text. In "backspace pulls the rest left" three Rights put the
// cursor on d in column 23; Backspace removes the c, moves the rest one cell left and leaves the
// cursor in column 22. End goes to the last cell of the field, column 27, however short the text
// is.
TEST(FieldInput, CursorMovesAndDeletion) {
    const Case cases[] = {
        {"end only moves", "abc", 1, {kEnd, kEnter}, "abc     ", "=", 1, 27, kUnderline},
        {"home",
         "abc",
         1,
         {kRight, kRight, kHome, "x", kEnter},
         "xbc     ",
         "=",
         1,
         21,
         kUnderline},
        {"left elsewhere",
         "abc",
         1,
         {kRight, kLeft, "x", kEnter},
         "xbc     ",
         "=",
         1,
         21,
         kUnderline},
        {"left after moving back into the first cell",
         "abc",
         1,
         {kRight, kLeft, kLeft},
         "abc     ",
         "=",
         5,
         20,
         kUnderline},
        {"backspace in the first cell is silent",
         "abc",
         1,
         {kBs, kEnter},
         "abc     ",
         "=",
         1,
         20,
         kUnderline},
        {"backspace pulls the rest left",
         "abcdefgh",
         1,
         {kRight, kRight, kRight, kBs, kEnter},
         "abdefgh ",
         "=",
         1,
         22,
         kUnderline},
        {"backspace in the last cell",
         "abcdefgh",
         1,
         {kEnd, kBs, kEnter},
         "abcdefh ",
         "=",
         1,
         26,
         kUnderline},
        {"del in the first cell",
         "abcdefgh",
         1,
         {kDel, kEnter},
         "bcdefgh ",
         "=",
         1,
         20,
         kUnderline},
        {"del in the last cell blanks it",
         "abcdefgh",
         1,
         {kEnd, kDel, kEnter},
         "abcdefg ",
         "=",
         1,
         27,
         kUnderline},
        {"del twice in the middle",
         "abcdefgh",
         1,
         {kRight, kDel, kDel, kEnter},
         "adefgh  ",
         "=",
         1,
         21,
         kUnderline},
        {"overwrite",
         "abcdefgh",
         1,
         {kRight, "X", "Y", kEnter},
         "aXYdefgh",
         "=",
         1,
         23,
         kUnderline},
        {"insert into a full field drops the last character",
         "abcdefgh",
         1,
         {kIns, "x", kEnter},
         "xabcdefg",
         "=",
         1,
         21,
         kUnderline},
        {"insert in the middle",
         "abc",
         1,
         {kRight, kIns, "x", "y", kEnter},
         "axybc   ",
         "=",
         1,
         23,
         kUnderline},
        {"insert in the last cell ends the edit",
         "abcdefgh",
         1,
         {kIns, kEnd, "x"},
         "abcdefgx",
         "=",
         6,
         28,
         kUnderline},
        {"ins twice is overwrite again",
         "abc",
         1,
         {kIns, kIns, "x", kEnter},
         "xbc     ",
         "=",
         1,
         21,
         kUnderline},
        {"an extended key without a meaning beeps",
         "abc",
         1,
         {kF1, Extended(1), kEnter},
         "abc     ",
         "=",
         1,
         20,
         kUnderline,
         2},
        {"S is a character, not Del", "abc", 1, {"S", kEnter}, "Sbc     ", "=", 1, 21, kUnderline},
        {"a control character is written like any other",
         "",
         1,
         {"\x07", "\x0c", kEnter},
         "\x07\x0c      ",
         "=",
         1,
         22,
         kUnderline},
    };
    for (const Case& c : cases)
        Check(c);
}

// Separates what typing does from what finishing does. Type 2 changes letters as they are typed,
// whereas caller text in a type 12 field keeps its case on the screen and changes in FieldText
// alone. Types 3 and 13 move the text to the right end on leaving, even by Esc, and the cursor
// ends behind the field. One literal is split after \x8e because a hex escape would take the
// following 1 as another digit.
TEST(FieldInput, TypesAndFinishing) {
    const Case cases[] = {
        {"type 2 upper-cases as typed",
         "",
         2,
         {"a", "\x84", "1", kEnter},
         "A\x8e"
         "1     ",
         "=",
         1,
         23,
         kUnderline},
        {"type 2 upper-cases the code page letters", "", 2, Chars("\x84\x94\x81\x82\xa4\x86\x87\r"),
         "\x8e\x99\x9a\x90\xa5\x8f\x80 ", "=", 1, 27, kUnderline},
        {"type 12 upper-cases caller text only in FieldText",
         "abc\x94",
         12,
         {kEnter},
         "abc\x94    ",
         "ABC\x99    ",
         1,
         20,
         kCaller},
        {"type 12 typed a", "", 12, {"a", kPgDn}, "A       ", "=", 12, 21, kUnderline},
        {"type 3 refuses a letter", "12", 3, {"a", kEnter}, "      12", "=", 1, 28, kUnderline, 1},
        {"type 3 blank stays blank", "", 3, {kEnter}, "        ", "=", 1, 28, kCaller},
        {"type 3 takes the numeric set anywhere", "", 3, Chars("1-.+2\r"), "   1-.+2", "=", 1, 28,
         kUnderline},
        {"type 3 keeps inner and leading blanks",
         " 1 2",
         3,
         {kEnter},
         "     1 2",
         "=",
         1,
         28,
         kCaller},
        {"esc still right-justifies", "", 3, Chars("42\x1b"), "      42", "=", 2, 28, kUnderline},
        {"type 3 pgup beeps", "", 3, {kPgUp, kEnter}, "        ", "=", 1, 28, kUnderline, 1},
        {"type 13 pgup ends", "7", 13, {kPgUp}, "       7", "=", 11, 28, kCaller},
        {"type 13 pgdn ends", "7", 13, {kPgDn}, "       7", "=", 12, 28, kCaller},
        {"types 5 to 9 are type 1",
         "",
         5,
         {"a", kPgUp, kEnter},
         "a       ",
         "=",
         1,
         21,
         kUnderline,
         1},
        {"type 9", "", 9, {"b", kPgDn, kEnter}, "b       ", "=", 1, 21, kUnderline, 1},
        {"type 10 is type 11", "", 10, {"a", kPgUp}, "a       ", "=", 11, 21, kUnderline},
        {"type 0", "", 0, {"a", kEnter}, "a       ", "=", 1, 21, kUnderline},
        {"a negative type", "", -1, {"a", kEnter}, "a       ", "=", 1, 21, kUnderline},
        {"type 15 is numeric, unfinished, ends on pgdn",
         "",
         15,
         {"a", "4", "2", kPgDn},
         "42      ",
         "=",
         12,
         22,
         kUnderline,
         1},
        {"type 99", "", 99, {"x", "5", kPgUp}, "5       ", "=", 11, 21, kUnderline, 1},
    };
    for (const Case& c : cases)
        Check(c);
}

// Every type number against the rule: below 3 and 5 to 12 take any character, the rest only the
// numeric set; only 2 and 12 upper-case, only 3 and 13 right-justify, only 4 and 14 format money;
// PgUp and PgDn end the edit above 9.
TEST(FieldInput, TheTypeRulesCoverEveryTypeNumber) {
    for (int type = -3; type <= 30; ++type) {
        SCOPED_TRACE(type);
        const bool any = type < 3 || (type >= 5 && type <= 12);
        // Both forms fill eight cells. Where letters are refused the "a" leaves no trace but a
        // beep, and the 1 lands in the first cell. The two lines below replace this for the types
        // that reformat on leaving.
        std::string cells =
            any ? std::string(type == 2 || type == 12 ? "A" : "a") + "1      " : "1       ";
        if (type == 3 || type == 13) cells = "       1";
        if (type == 4 || type == 14) cells = "    1.00";
        FieldScreen s;
        s.Prepare("", type, 8);
        // Above type 9 PgUp ends the edit with code 11 and leaves PgDn and Enter queued, hence the
        // queue size of 2. In the other types both paging keys beep and Enter ends the edit with
        // code 1.
        s.Run({"a", "1", kPgUp, kPgDn, kEnter});
        EXPECT_EQ(s.Cells(), cells);
        EXPECT_EQ(s.field.FieldText, cells);
        EXPECT_EQ(s.field.FieldExit, type > 9 ? 11 : 1);
        EXPECT_EQ(s.m.beeps(), (any ? 0 : 1) + (type > 9 ? 0 : 2));
        EXPECT_EQ(s.m.keyboard().Size(), type > 9 ? 2u : 0u);
    }
}

// Leaving a money field brings its text to two decimals against the right end: "12.5" gains a 0,
// "12" gains .00, and "1.2345" is cut to 1.23. A blank field becomes .00 with no digit in front.
TEST(FieldInput, MoneyFormat) {
    const Case cases[] = {
        {"blank", "", 4, {kEnter}, "     .00", "=", 1, 28, kCaller},
        {"one decimal", "", 4, Chars("12.5\r"), "   12.50", "=", 1, 28, kUnderline},
        {"ends in its point", "", 4, Chars("12.\r"), "   12.00", "=", 1, 28, kUnderline},
        {"no point", "", 4, Chars("12\r"), "   12.00", "=", 1, 28, kUnderline},
        {"more decimals are cut", "", 4, Chars("1.2345\r"), "    1.23", "=", 1, 28, kUnderline},
        {"two decimals", "", 4, Chars("12.34\r"), "   12.34", "=", 1, 28, kUnderline},
        {"type 14 ends on pgdn", "", 14, Chars("3.1"), "    3.10", "=", 12, 28, kUnderline},
        {"three cells", "", 4, Chars(".5\r"), ".50", "=", 1, 23, kUnderline, 0, 3},
        {"a caller's value that fits", "-1234", 4, {kEnter}, "-1234.00", "=", 1, 28, kCaller},
    };
    for (const Case& c : cases) {
        // The rows are const, so the PgDn that ends the type 14 row is added to a copy.
        Case d = c;
        if (d.type == 14) d.keys.push_back(kPgDn);
        Check(d);
    }
    // Called directly, the format keeps the length and drops what no longer fits at the front:
    // "1.5" becomes 1.50, of which three cells keep .50. The editor refuses such a value before it
    // gets this far, as the next test shows.
    EXPECT_EQ(MoneyFormat("1.5"), ".50");
    EXPECT_EQ(MoneyFormat("  1."), "1.00");
    EXPECT_EQ(MoneyFormat("  1..5"), "  1..5");  // the point two from the end decides
    EXPECT_EQ(MoneyFormat(" 1.5.5"), "  1.5.");  // else the first point does
}

// Fields of every length a money field may have, typed from the left: what fits comes back as
// the money format makes it; a key that would end the field with a digit or a sign cut off the
// front beeps and the edit goes on with the text as typed (here the user then deletes the
// first character and leaves again).
TEST(FieldInput, AMoneyFieldNeverLosesADigitOfItsWholePart) {
    const std::string digits = "123456789012";
    // The way out after a refusal: back to the first cell, delete what was too much, and leave
    // again.
    const std::vector<std::string> fix = {kHome, kDel, kEnter};
    for (int n = 3; n <= 12; ++n) {
        SCOPED_TRACE(n);
        // The decimals need three cells, so n - 3 digits are the most that fit. For n = 8, whole
        // is 12345, longer is 123456 and shorter is 23456; for n = 3, whole and shorter are empty.
        const std::string whole = digits.substr(0, n - 3), longer = digits.substr(0, n - 2);
        const std::string shorter = digits.substr(1, n - 3);  // longer without its first digit
        const int behind = FieldScreen::kColumn + n;
        std::vector<Case> cases = {
            {"the longest whole number", "", 4, Chars(whole + "\r"), whole + ".00", "=", 1, behind,
             kUnderline},
            {"with one decimal", "", 4, Chars(whole + ".5\r"), whole + ".50", "=", 1, behind,
             kUnderline},
            {"ending in its point", "", 4, Chars(whole + ".\r"), whole + ".00", "=", 1, behind,
             kUnderline},
            {"with two decimals, filling the field", "", 4, Chars(whole + ".25"), whole + ".25",
             "=", 6, behind, kUnderline},
            {"a digit more", "", 4, Keys({Chars(longer + "\r"), fix}), shorter + ".00", "=", 1,
             behind, kUnderline},
            {"a sign in front", "", 4, Keys({Chars("-" + whole + "\r"), fix}), whole + ".00", "=",
             1, behind, kUnderline},
            {"a digit more with one decimal, filling the field", "", 4,
             Keys({Chars(longer + ".5"), fix}), shorter + ".50", "=", 1, behind, kUnderline},
            {"the field typed full of digits", "", 4,
             Keys({Chars(digits.substr(0, n)), {kHome, kDel, kDel, kDel, kEnter}}),
             digits.substr(3, n - 3) + ".00", "=", 1, behind, kUnderline},
            {"a digit more, left with esc", "", 4, Keys({Chars(longer), {kEsc}, fix}),
             shorter + ".00", "=", 1, behind, kUnderline},
            {"a digit more, left by right in the last cell, type 14", "", 14,
             Keys({Chars(longer), {kEnd, kRight}, fix}), shorter + ".00", "=", 1, behind,
             kUnderline},
        };
        for (Case& c : cases) {  // the first four fit at once, the others after one refusal
            // The position in the list decides the beeps, so a row that fits at once must stay
            // among the first four and a refused one behind them.
            c.beeps = &c - cases.data() < 4 ? 0 : 1;
            if (c.keys.size() == 1) c.shape = kCaller;  // Enter at once in three cells
            c.length = n;
        }
        // "1.2399" has six characters; in a field of six the last 9 would fill it and end the edit
        // with code 6 before Enter is read. The row is added after the loop above, so it carries
        // its own beep count and length.
        if (n >= 7)
            cases.push_back({"more decimals are cut", "", 4, Chars("1.2399\r"),
                             std::string(n - 4, ' ') + "1.23", "=", 1, behind, kUnderline, 0, n});
        for (const Case& c : cases)
            Check(c);
    }
}

// The field as the refusal leaves it: the text as typed, no exit code, the cursor in the last
// cell when the typing ran out of the field and where it stood otherwise, waiting for a key.
TEST(FieldInput, ARefusedMoneyFieldWaitsWithTheTextAsTyped) {
    for (int n = 3; n <= 12; ++n) {
        SCOPED_TRACE(n);
        const std::string full = std::string("987654321098").substr(0, n);
        // The empty entry stands for no leaving key: there the typing itself runs out of the
        // field. With the other entries n - 2 digits are typed, which together with .00 need one
        // cell more than the field has.
        for (const std::string& end : {std::string(), kEnter, kTab, kF10, kPgDn, kEsc}) {
            FieldScreen s;
            // Type 14, because PgDn ends the edit there. In type 4 it would beep merely as a key
            // without a meaning, and the test would pass without any refusal.
            s.Prepare("", 14, n);
            std::vector<std::string> keys = Chars(end.empty() ? full : full.substr(0, n - 2));
            if (!end.empty()) keys.push_back(end);
            // The exception is the proof that the edit goes on: the editor asked for another key
            // after the refusal.
            EXPECT_THROW(s.Run(keys), pc::KeysExhausted);
            EXPECT_EQ(s.Cells(), end.empty() ? full : full.substr(0, n - 2) + "  ");
            EXPECT_EQ(s.field.FieldExit, 0);
            EXPECT_EQ(s.m.beeps(), 1);
            // For n = 8 the full field leaves the cursor in column 27, its last cell, and six
            // digits leave it in column 26, behind the last digit.
            EXPECT_EQ(s.con.CurrentColumn(), FieldScreen::kColumn + n - (end.empty() ? 1 : 2));
            EXPECT_EQ(s.m.display().shape_start(), kUnderline.first);
            EXPECT_TRUE(s.m.display().cursor_visible());
        }
    }
}

// MoneyFits against what the format does: a value fits exactly when, blanks in front aside,
// the formatted text and the value agree as far as the shorter goes (the format appends
// decimals or cuts them, nothing else).
TEST(FieldInput, MoneyFitsExactlyWhenTheFormatKeepsTheValuesFront) {
    // The fixed seed repeats the same values on each run, so a failure can be reproduced from the
    // text in the trace.
    std::mt19937 rng(1234);
    // The blank is listed twice to make gaps inside a value more frequent.
    const std::string alphabet = "0123456789.-+  ";
    const auto stripped = [](const std::string& s) {
        const size_t first = s.find_first_not_of(' ');
        return first == std::string::npos ? std::string() : s.substr(first);
    };
    for (int round = 0; round < 20000; ++round) {
        const int n = 3 + static_cast<int>(rng() % 10);
        std::string s(n, ' ');
        // May equal n, which gives a field of blanks only; its value is then empty and agrees with
        // anything.
        const int blanks = static_cast<int>(rng() % (n + 1));
        for (int i = blanks; i < n; ++i)
            s[i] = alphabet[rng() % alphabet.size()];
        const std::string value = stripped(s), formatted = stripped(MoneyFormat(s));
        // "12.345" is formatted as 12.34, and the five common characters agree, so it fits. "1.5"
        // in three cells becomes .50, which differs in the first character, so it does not.
        const size_t common = std::min(value.size(), formatted.size());
        SCOPED_TRACE("\"" + s + "\"");
        ASSERT_EQ(MoneyFits(s), value.compare(0, common, formatted, 0, common) == 0);
    }
}

// Insert mode shows a full block and overwrite mode the two bottom lines, 6-7 in colour and 12-13
// in monochrome. Running out of keys freezes the edit so that its shape can be read.
TEST(FieldInput, TheCursorShapeShowsTheMode) {
    for (bool mono : {false, true}) {
        SCOPED_TRACE(mono);
        FieldScreen s;
        s.m.SetMonochrome(mono);
        s.Prepare("", 1, 8);
        const int bottom = mono ? 13 : 7;
        s.m.Press({"a", kIns});
        EXPECT_THROW(s.field.FieldInput(), pc::KeysExhausted);
        EXPECT_EQ(s.m.display().shape_start(), 0);
        EXPECT_EQ(s.m.display().shape_stop(), bottom);
        EXPECT_TRUE(s.m.display().cursor_visible());
        EXPECT_EQ(s.con.CurrentColumn(), 21);
        // Two Ins presses return to the mode the call began in. Had insert mode been carried over
        // from the first call, the block would show here.
        s.m.Press({kIns, kIns});  // a new call starts in overwrite mode
        EXPECT_THROW(s.field.FieldInput(), pc::KeysExhausted);
        EXPECT_EQ(s.m.display().shape_start(), bottom - 1);
        EXPECT_EQ(s.m.display().shape_stop(), bottom);
        s.m.Press({kIns, kEnter});  // ending in insert mode leaves the underline behind
        s.field.FieldInput();
        EXPECT_EQ(s.m.display().shape_start(), bottom - 1);
        EXPECT_EQ(s.m.display().shape_stop(), bottom);
    }
}

// Del closes up the field from its first cell, and x then overwrites the b, giving "xc". Attribute
// 1Eh is background 1 in the high half and foreground 14 in the low half; the markers keep the 02h
// they were drawn with.
TEST(FieldInput, ShowsTheCursorAndWritesInTheCurrentColour) {
    FieldScreen s;
    s.Prepare("abc", 1, 8);
    s.con.SetCursorVisible(false);
    s.con.SetColor(14, 1);
    s.Run({kDel, "x", kEnter});
    EXPECT_TRUE(s.m.display().cursor_visible());
    EXPECT_EQ(s.Cells(), "xc      ");
    for (int c = 20; c < 28; ++c)
        EXPECT_EQ(s.m.Attr(10, c), 0x1E) << c;
    EXPECT_EQ(s.m.Attr(10, 19), 0x02);
    EXPECT_EQ(s.m.Attr(10, 28), 0x02);
}

// The c fills the third cell and ends the edit, so d and Enter must be left for whatever reads the
// keyboard next.
TEST(FieldInput, KeysTypedAheadStayQueued) {
    FieldScreen s;
    s.Prepare("", 1, 3);
    s.Run({"a", "b", "c", "d", kEnter});
    EXPECT_EQ(s.field.FieldExit, 6);
    EXPECT_EQ(s.m.keyboard().Size(), 2u);
    EXPECT_EQ(s.m.ReadKey(), "d");
}

// Ten cells from column 71 end in column 80 of row 25, the last cell of the screen, where ordinary
// printing could scroll. Prepare is not used because there is no column left for the right marker.
TEST(FieldInput, AFieldAtTheRightEdgeOfTheScreen) {
    FieldScreen s;
    s.field.FieldRow = 25;
    s.field.FieldColumn = 71;
    s.field.FieldLength = 10;
    s.field.FieldType = 13;
    s.Run({"7", kEnter});
    EXPECT_EQ(s.m.Text(25, 71, 10), "         7");
    EXPECT_EQ(s.field.FieldText, "         7");
    s.field.FieldType = 1;
    s.Run(Keys({Chars("0123456789")}));
    EXPECT_EQ(s.field.FieldExit, 6);
    EXPECT_EQ(s.m.Text(25, 71, 10), "0123456789");
    // A scroll would have moved the field's text up into row 24.
    EXPECT_EQ(s.m.Text(24, 1, 80), std::string(80, ' '));  // nothing scrolled
}

TEST(FieldInput, AFieldOffTheScreenOrTooShortIsErrorFive) {
    // The rows step just past each limit: a field of 8 from column 75 would end in column 82, and
    // a length of 0 or less has no cell to edit.
    struct Bad {
        int row, column, length, type;
    } cases[] = {
        {0, 20, 8, 1},  {26, 20, 8, 1},  {10, 0, 8, 1},  {10, 75, 8, 1},
        {10, 20, 0, 1}, {10, 20, -3, 1}, {10, 81, 1, 1},
    };
    for (const Bad& b : cases) {
        FieldScreen s;
        s.field.FieldRow = static_cast<int16_t>(b.row);
        s.field.FieldColumn = static_cast<int16_t>(b.column);
        s.field.FieldLength = static_cast<int16_t>(b.length);
        s.field.FieldType = static_cast<int16_t>(b.type);
        // The x is there to be written if the editor should start editing in spite of the bad
        // field.
        s.m.Press({"x", kEnter});
        try {
            s.field.FieldInput();
            ADD_FAILURE() << b.row << "," << b.column << "," << b.length;
        } catch (const dos::RuntimeError& e) {
            EXPECT_EQ(e.number(), 5);
        }
        // A blank screen shows that the error came before anything was drawn.
        for (int r = 1; r <= 25; ++r)
            EXPECT_EQ(s.m.Row(r), std::string(80, ' '));
    }
    // These fields lie on the screen and accept the 1. The error comes when the edit ends, by the
    // 1 itself in a single cell and by Enter in two, because .00 alone needs three.
    for (int length : {1, 2}) {  // a money field shorter than three cells, at its finishing
        FieldScreen s;
        s.Prepare("", 14, length);
        s.m.Press({"1", kEnter});
        try {
            s.field.FieldInput();
            ADD_FAILURE() << length;
        } catch (const dos::RuntimeError& e) {
            EXPECT_EQ(e.number(), 5);
        }
    }
}

// Random fields, random screens around them and random keys: the editor keeps to its cells.
TEST(FieldInput, RandomKeysNeverReachOutsideTheField) {
    std::mt19937 rng(20260422);
    // Both bounds are included, which the index 0 to 16 into the 17 special keys relies on.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const std::string specials[] = {kEnter, kEsc,  kTab,   kBs,  kShiftTab, kF1,   kF10, kHome, kUp,
                                    kPgUp,  kLeft, kRight, kEnd, kDown,     kPgDn, kIns, kDel};
    for (int round = 0; round < 2000; ++round) {
        FieldScreen s;
        const int length = pick(1, 80), row = pick(1, 25), column = pick(1, 81 - length);
        int type = pick(-2, 20);
        // A money field below three cells raises error 5 on finishing, which would break off the
        // round.
        if ((type == 4 || type == 14) && length < 3) type = 1;
        // Attributes stop at 4Eh so that the colour chosen for the field below differs from every
        // cell around it, and a stray write shows even if the character happens to match.
        for (int r = 1; r <= 25; ++r)
            for (int c = 1; c <= 80; ++c)
                s.m.display().SetCell(r, c, static_cast<uint8_t>(pick(0, 255)),
                                      static_cast<uint8_t>(pick(0, 0x4E)));
        std::vector<uint8_t> before(s.m.memory().Bytes({0xB800, 0}, 4000).begin(),
                                    s.m.memory().Bytes({0xB800, 0}, 4000).end());
        s.con.SetColor(15, 4);  // attribute 4Fh, which no cell had
        s.field.FieldRow = static_cast<int16_t>(row);
        s.field.FieldColumn = static_cast<int16_t>(column);
        s.field.FieldLength = static_cast<int16_t>(length);
        s.field.FieldType = static_cast<int16_t>(type);
        const int keys = pick(0, 60);
        for (int k = 0; k < keys; ++k) {
            // Half the keys are plain characters, a quarter named keys and a quarter arbitrary
            // extended codes. A plain character can also be Enter, Tab or Esc, so many edits end
            // early and leave keys queued.
            switch (pick(0, 3)) {
                case 0:
                    s.m.keyboard().Push(specials[pick(0, 16)]);
                    break;
                case 1:
                    s.m.keyboard().Push(Extended(static_cast<uint8_t>(pick(1, 255))));
                    break;
                default:
                    s.m.keyboard().Push(std::string(1, static_cast<char>(pick(1, 255))));
            }
        }
        // Makes sure that an edit still running after the random keys comes to an end.
        s.m.keyboard().Push(kEsc);
        // As many Dels as the field has cells, pressed in the first cell, empty it whatever it
        // held; a blank field becomes .00, which fits in three cells.
        if (type == 4 || type == 14) {  // a value too long to end on: clear it, then leave
            s.m.keyboard().Push(kHome);
            for (int k = 0; k < length; ++k)
                s.m.keyboard().Push(kDel);
            s.m.keyboard().Push(kEsc);
        }
        s.field.FieldInput();
        auto after = s.m.memory().Bytes({0xB800, 0}, 4000);
        for (int r = 1; r <= 25; ++r)
            for (int c = 1; c <= 80; ++c) {
                if (r == row && c >= column && c < column + length) continue;
                // Offset of the character byte, with the attribute behind it: row 2, column 3 is
                // at 160 + 4 = 164.
                const int at = (r - 1) * 160 + (c - 1) * 2;
                ASSERT_EQ(after[at], before[at]) << r << "," << c;
                ASSERT_EQ(after[at + 1], before[at + 1]) << r << "," << c;
            }
        ASSERT_EQ(s.field.FieldLength, length);
        std::string cells = s.m.Text(row, column, length);
        // Random text already in the field may hold small letters that stay on the screen in these
        // types, so the cells are upper-cased before they are compared with FieldText.
        if (type == 2 || type == 12)
            for (char& ch : cells)
                ch = static_cast<char>(UpperCase(static_cast<uint8_t>(ch)));
        ASSERT_EQ(s.field.FieldText, cells);
        // Code 0 would mean that the editor returned without giving a reason, and 9 is not among
        // the codes the exit tests expect.
        ASSERT_NE(s.field.FieldExit, 0);
        ASSERT_NE(s.field.FieldExit, 9);
    }
}

}  // namespace
}  // namespace vex::input
