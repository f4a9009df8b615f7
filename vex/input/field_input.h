// The field editor. The screen cells a field covers are its edit buffer: the caller prints the
// starting value into them, FieldInput edits them in place with the cursor keys, and the text is
// read back from them when the edit ends. The caller sets FieldRow, FieldColumn, FieldType and
// FieldLength, calls FieldInput, and reads FieldExit and FieldText.
//
// Types: 2 and 12 upper-case what is typed and the text returned; 3, 4 and every type from 13
// up accept only the digits and ". - +"; 3 and 13 right-justify at exit, 4 and 14 right-justify
// and apply the money format; types above 9 end on PgUp (exit 11) and PgDn (exit 12). Exit
// codes: 1 Enter, 2 Esc, 3 Down, 4 Up, 5 Left in the first cell, 6 the cursor left the last
// cell, 7 Tab, 8 Shift-Tab, 10 F10, 11 PgUp, 12 PgDn. A refused key beeps once and changes
// nothing; characters written into the field take the console's current colour. A money field
// never loses a digit or a sign of its whole part: a key that would end it with a value the
// money format cannot keep whole (see MoneyFits) is refused, and the edit goes on.
//
// The field must lie on the screen (row 1-25, every cell in columns 1-80) and be at least one
// cell long, a money field at least three: otherwise run-time error 5.
#pragma once

#include <cstdint>
#include <string>

#include "vex/console/console.h"
#include "vex/pc/api.h"

namespace vex::input {

// The field editor's routine and its shared variables.
class VEX_API Field {
  public:
    // The field is edited through `console`, whose current colour typed characters take.
    explicit Field(console::Console& console) : console_(console) {}

    int16_t FieldRow = 0;     // screen row of the field
    int16_t FieldColumn = 0;  // column of its first cell
    int16_t FieldType = 0;    // type code, see above
    int16_t FieldLength = 0;  // number of cells
    int16_t FieldExit = 0;    // on return: the exit code, never 0
    std::string FieldText;    // on return: the field's FieldLength characters

    // Edits the field FieldRow, FieldColumn, FieldLength of type FieldType in place and sets
    // FieldExit and FieldText. Error 5, naming the caller's statement, for a field off the screen,
    // shorter than one cell, or a money field shorter than three.
    void FieldInput(console::Where where = console::Where::current());

    // The console the field is edited through.
    console::Console& console() { return console_; }

  private:
    int LastCell() const { return FieldColumn + FieldLength - 1; }
    void Put(int column, uint8_t ch, console::Where where);
    void HandleKey(const std::string& key, console::Where where);
    void Delete(bool under_cursor, console::Where where);
    void Type(uint8_t ch, console::Where where);
    void Extended(uint8_t scan);
    void ShowCursor(console::Where where);
    bool CanFinish(console::Where where);
    void Finish(console::Where where);

    console::Console& console_;
    int CursorColumn = 0;
    int InsertMode = 0;
    int CursorBottomLine = 7;
};

// The money format over a right-justified text: ends it in exactly two decimals, keeping its
// length. Exactly two decimals stay (the point third from the end); else, by the first point,
// more decimals are cut after the second (not rounded) with blanks put in front, and one
// decimal, a value ending in its point and one without a point lose 1, 2 or 3 characters at
// the front for "0", "00" or ".00" at the end. Error 5 for a text shorter than three.
VEX_API std::string MoneyFormat(std::string s, console::Where where = console::Where::current());
// How many characters the money format takes from the front of s: 0 to 3.
VEX_API size_t MoneyDropsInFront(const std::string& s);
// True when the money format takes only blanks from the front of s: no digit, sign or other
// character of the value is lost.
VEX_API bool MoneyFits(const std::string& s);

}  // namespace vex::input
