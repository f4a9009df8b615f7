/*
 * Runs a key loop over one field of screen cells and turns the result into text. FieldInput checks
 * the field, then gives each key to HandleKey, which acts on it or passes it to Delete, Type or
 * Extended. A nonzero FieldExit asks to leave, but for a money field CanFinish can still turn that
 * down. Finish reads the text back from the cells, so they must hold the field's current contents
 * throughout the loop.
 */
#include "vex/input/field_input.h"

#include "vex/dos/runtime_error.h"
#include "vex/input/menu_bar.h"
#include "vex/pc/keyboard.h"

namespace vex::input {

namespace {

bool AcceptsAnyCharacter(int type) {
    return type < 3 || (type >= 5 && type <= 12);
}
bool UpperCases(int type) {
    return type == 2 || type == 12;
}
bool RightJustifies(int type) {
    return type == 3 || type == 13;
}
bool IsMoney(int type) {
    return type == 4 || type == 14;
}
bool EndsOnPage(int type) {
    return type > 9;
}
// A blank is not in the set, so a numeric field is blanked with Del or Backspace, not the space
// bar.
bool IsNumeric(uint8_t c) {
    return (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+';
}

// Trailing blanks move to the front; the length stays.
std::string RightJustify(const std::string& s) {
    // "12.5  " becomes "  12.5"; an all-blank string keeps 0 characters and comes back as the same
    // number of blanks.
    size_t end = s.find_last_not_of(' ');
    size_t kept = end == std::string::npos ? 0 : end + 1;
    return std::string(s.size() - kept, ' ') + s.substr(0, kept);
}

}  // namespace

// Positions below count from 1, as the text's columns do.
std::string MoneyFormat(std::string s, console::Where where) {
    // With six cells, "   123" gives "123.00", "  12.5" gives " 12.50" and "   12." gives "
    // 12.00".
    const size_t n = s.size();
    if (n < 3) dos::Raise(dos::err::kIllegalFunctionCall, where);
    if (s[n - 3] == '.') return s;  // exactly two decimals
    const size_t point = s.find('.');
    if (point == std::string::npos) return s.substr(3) + ".00";
    const size_t p = point + 1;
    // For "1.2345", p is 2 and n is 6: four characters stay, giving "  1.23". The case p == n - 2
    // has already returned above.
    if (p < n - 2) {  // more decimals than two: cut, do not round
        s.resize(p + 2);
        return std::string(n - s.size(), ' ') + s;
    }
    if (p == n - 1) return s.substr(1) + "0";
    return s.substr(2) + "00";  // p == n: the value ends in its point
}

// The cases of MoneyFormat: what each takes from the front to make room at the end.
size_t MoneyDropsInFront(const std::string& s) {
    // These cases must stay in step with MoneyFormat, or MoneyFits would approve a value that then
    // loses characters. A text under three gives 0 here, which leaves the error to MoneyFormat.
    const size_t n = s.size();
    if (n < 3 || s[n - 3] == '.') return 0;  // exactly two decimals
    const size_t point = s.find('.');
    if (point == std::string::npos) return 3;  // no point: ".00" goes on
    const size_t p = point + 1;
    if (p == n - 1) return 1;  // one decimal: "0" goes on
    if (p == n) return 2;      // the value ends in its point: "00" goes on
    return 0;                  // more decimals than two are cut at the end
}

bool MoneyFits(const std::string& s) {
    // The index of the first nonblank is the number of leading blanks: "  1234" has 2 but needs 3,
    // so it does not fit.
    const size_t first = s.find_first_not_of(' ');
    return first == std::string::npos || first >= MoneyDropsInFront(s);
}

void Field::FieldInput(console::Where where) {
    if (FieldRow < 1 || FieldRow > pc::Display::kRows || FieldColumn < 1 || FieldLength < 1 ||
        LastCell() > pc::Display::kColumns)
        dos::Raise(dos::err::kIllegalFunctionCall, where);
    CursorBottomLine = console_.machine().Monochrome() ? 13 : 7;
    console_.Locate(FieldRow, FieldColumn, where);
    console_.SetCursorVisible(true);
    CursorColumn = FieldColumn;
    InsertMode = 0;
    FieldExit = 0;
    while (FieldExit == 0) {
        console_.WaitForKey();
        const std::string key = console_.ReadKey();
        if (!pc::key::IsValid(key)) continue;
        HandleKey(key, where);
        // Typing in the last cell or pressing Right there puts the cursor one past the field,
        // which becomes exit 6.
        if (FieldExit == 0 && CursorColumn == LastCell() + 1) FieldExit = 6;
        // Every exit code passes this test, Esc included.
        if (FieldExit != 0 && !CanFinish(where)) {
            // Refused like a key the field does not take: one beep, and the user goes on
            // editing what was typed (in the last cell if the cursor ran out of it).
            console_.Beep();
            FieldExit = 0;
            if (CursorColumn > LastCell()) CursorColumn = LastCell();
        }
        // Leaving before ShowCursor matters: after exit 6 the cursor column lies outside the
        // field, and is 81 for a field that ends in column 80.
        if (FieldExit != 0) break;
        ShowCursor(where);
    }
    Finish(where);
}

bool Field::CanFinish(console::Where where) {
    if (!IsMoney(FieldType)) return true;
    std::string cells;
    for (int c = FieldColumn; c <= LastCell(); ++c)
        cells += static_cast<char>(console_.ScreenChar(FieldRow, c, where));
    // Justifying first counts trailing blanks as room too, and tests the same text that Finish
    // will format.
    return MoneyFits(RightJustify(cells));
}

void Field::HandleKey(const std::string& key, console::Where where) {
    using namespace pc::key;
    const auto first = static_cast<uint8_t>(key[0]);
    const bool extended = key.size() == 2;
    if (!extended && first == kEnter) {
        FieldExit = 1;
    } else if (!extended && first == kEsc) {
        FieldExit = 2;
    } else if (!extended && first == kTab) {
        FieldExit = 7;
    } else if (!extended && first == kBackspace) {
        Delete(false, where);
    } else if (extended && static_cast<uint8_t>(key[1]) == kDel) {
        Delete(true, where);
    } else if (!extended) {
        Type(first, where);
    } else {
        Extended(static_cast<uint8_t>(key[1]));
    }
}

void Field::Put(int column, uint8_t ch, console::Where where) {
    console_.Locate(FieldRow, column, where);
    console_.PrintText(std::string(1, static_cast<char>(ch)));
}

void Field::Delete(bool under_cursor, console::Where where) {
    if (!under_cursor && CursorColumn == FieldColumn) return;
    // Del is treated as a Backspace from one cell further right. With cells 10-14 holding "ABCDE"
    // and the cursor at 11, Del leaves "ACDE " and the cursor at 11; Backspace leaves "BCDE " and
    // the cursor at 10.
    if (under_cursor) ++CursorColumn;
    for (int c = CursorColumn; c <= LastCell(); ++c)
        Put(c - 1, console_.ScreenChar(FieldRow, c, where), where);
    Put(LastCell(), ' ', where);
    --CursorColumn;
}

void Field::Type(uint8_t ch, console::Where where) {
    if (!AcceptsAnyCharacter(FieldType) && !IsNumeric(ch)) {
        console_.Beep();
        return;
    }
    if (UpperCases(FieldType)) ch = UpperCase(ch);
    if (InsertMode == 1) {
        // Works from right to left so that each cell is read before it is overwritten; the
        // character in the last cell drops off.
        for (int c = LastCell(); c >= CursorColumn + 1; --c)
            Put(c, console_.ScreenChar(FieldRow, c - 1, where), where);
        console_.Locate(FieldRow, CursorColumn, where);
    }
    Put(CursorColumn, ch, where);
    ++CursorColumn;
}

void Field::Extended(uint8_t scan) {
    using namespace pc::key;
    if (scan == kEnd) {
        CursorColumn = LastCell();
    } else if (scan == kHome) {
        CursorColumn = FieldColumn;
    } else if (scan == kF10) {
        FieldExit = 10;
    } else if (scan == kPgUp && EndsOnPage(FieldType)) {
        FieldExit = 11;
    } else if (scan == kPgDn && EndsOnPage(FieldType)) {
        FieldExit = 12;
    } else if (scan == kShiftTab) {
        FieldExit = 8;
    } else if (scan == kUp) {
        FieldExit = 4;
    } else if (scan == kDown) {
        FieldExit = 3;
    } else if (scan == kLeft && CursorColumn == FieldColumn) {
        // Must come before the plain Left case, which would otherwise move the cursor out of the
        // field.
        FieldExit = 5;
    } else if (scan == kLeft) {
        --CursorColumn;
    } else if (scan == kRight) {
        ++CursorColumn;
    } else if (scan == kIns) {
        InsertMode = 1 - InsertMode;
    } else {
        console_.Beep();
    }
}

void Field::ShowCursor(console::Where where) {
    console_.Locate(FieldRow, CursorColumn, where);
    console_.SetCursorVisible(true);
    if (InsertMode == 1)
        console_.SetCursorShape(0, CursorBottomLine);
    else
        console_.SetCursorShape(CursorBottomLine - 1, CursorBottomLine);
}

void Field::Finish(console::Where where) {
    FieldText.clear();
    for (int c = FieldColumn; c <= LastCell(); ++c)
        FieldText += static_cast<char>(console_.ScreenChar(FieldRow, c, where));
    // Also covers lower-case letters the caller printed beforehand, which never went through Type;
    // only FieldText changes, not the cells.
    if (UpperCases(FieldType))
        for (char& ch : FieldText)
            ch = static_cast<char>(UpperCase(static_cast<uint8_t>(ch)));
    if (RightJustifies(FieldType) || IsMoney(FieldType)) {
        FieldText = RightJustify(FieldText);
        if (IsMoney(FieldType)) FieldText = MoneyFormat(FieldText, where);
        console_.Locate(FieldRow, FieldColumn, where);
        // The text still has FieldLength characters, so printing it covers exactly the field's
        // cells.
        console_.PrintText(FieldText);
    }
    // Insert mode shows a full-height cursor, so the two-line shape is put back before returning.
    if (InsertMode == 1) console_.SetCursorShape(CursorBottomLine - 1, CursorBottomLine);
}

}  // namespace vex::input
