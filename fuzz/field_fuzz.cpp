// The field editor under arbitrary places, types, lengths, starting screens and key sequences
// on the headless machine. What must hold, whatever the input:
// - a field off the screen (or shorter than one cell) is run-time error 5 before anything
//   changes; a money field shorter than three cells is error 5 at the finish; no other error;
// - no byte of memory outside the field's cells changes, and a field cell's attribute is
//   either what it was or the current colour;
// - on return FieldExit is one of the exit codes (11 and 12 only for types above 9), FieldText
//   has FieldLength characters and equals the cells (upper-cased for types 2 and 12), a money
//   field ends in a point and two places, a right-justified field has no trailing blank, and the
//   cursor stands on the field's row with the caller's shape or the underline, never the block.
#include <algorithm>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "vex/console/console.h"
#include "vex/dos/runtime_error.h"
#include "vex/input/field_input.h"
#include "vex/input/menu_bar.h"

namespace vex::fuzz {
namespace {

bool OnScreen(int row, int column, int length) {
    return row >= 1 && row <= 25 && column >= 1 && length >= 1 && column + length - 1 <= 80;
}
bool IsMoney(int type) {
    return type == 4 || type == 14;
}

void Run(Reader& in) {
    pc::TestMachine* m = &FreshMachine();
    console::Console con{*m};
    input::Field field{con};

    // Header: flags (1 monochrome, 2 wild values), screen seed (4), colour, the caller's
    // cursor shape (start, stop), then row, column, length and type (a byte each, or a word
    // each when wild); the keys follow.
    const uint8_t flags = in.Byte();
    const bool wild = flags & 2;
    m->SetMonochrome(flags & 1);
    FillScreen(*m, in.Long());
    const uint8_t colour = in.Byte();
    m->display().SetAttribute(colour);
    const int caller_start = in.Small(0, 31), caller_stop = in.Small(0, 31);
    m->display().SetCursorShape(caller_start, caller_stop);
    field.FieldRow = in.Value(wild, -1, 26);
    field.FieldColumn = in.Value(wild, -1, 82);
    field.FieldLength = in.Value(wild, -1, 82);
    field.FieldType = in.Value(wild, -1, 16);
    for (const std::string& k : Keys(in.Rest()))
        m->keyboard().Push(k);

    const int row = field.FieldRow, column = field.FieldColumn, length = field.FieldLength,
              type = field.FieldType;
    const bool on_screen = OnScreen(row, column, length);
    const Snapshot before(*m);
    bool finished = false;
    try {
        field.FieldInput();
        finished = true;
    } catch (const dos::RuntimeError& e) {
        VEX_FUZZ_CHECK(e.number() == dos::err::kIllegalFunctionCall);
        VEX_FUZZ_CHECK(!on_screen || (IsMoney(type) && length < 3));
    } catch (const pc::KeysExhausted&) {
        VEX_FUZZ_CHECK(on_screen);
    }

    // Inputs are not changed.
    VEX_FUZZ_CHECK(field.FieldRow == row && field.FieldColumn == column &&
                   field.FieldLength == length && field.FieldType == type);

    // Memory outside the field's cells is as it was.
    const long changed = before.ChangedOffScreen(*m);
    if (changed >= 0) std::fprintf(stderr, "byte %05lX changed\n", changed);
    VEX_FUZZ_CHECK(changed < 0);
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) {
            const uint32_t at = CellOffset(*m, r, c);
            const bool in_field = on_screen && r == row && c >= column && c < column + length;
            const uint8_t ch = m->display().CharAt(r, c), attr = m->display().AttributeAt(r, c);
            if (!in_field) VEX_FUZZ_CHECK(ch == before[at]);
            VEX_FUZZ_CHECK(attr == before[at + 1] || (in_field && attr == colour));
        }
    if (!finished) return;

    const int e = field.FieldExit;
    VEX_FUZZ_CHECK((e >= 1 && e <= 8) || e == 10 || e == 11 || e == 12);
    if (e == 11 || e == 12) VEX_FUZZ_CHECK(type > 9);
    VEX_FUZZ_CHECK(static_cast<int>(field.FieldText.size()) == length);
    std::string cells = m->Text(row, column, length);
    if (type == 2 || type == 12)
        for (char& ch : cells)
            ch = static_cast<char>(input::UpperCase(static_cast<uint8_t>(ch)));
    VEX_FUZZ_CHECK(field.FieldText == cells);
    if (IsMoney(type)) VEX_FUZZ_CHECK(field.FieldText[length - 3] == '.');
    if (type == 3 || type == 13)
        VEX_FUZZ_CHECK(field.FieldText.back() != ' ' ||
                       field.FieldText.find_first_not_of(' ') == std::string::npos);

    const pc::Display& d = m->display();
    VEX_FUZZ_CHECK(d.row() == row);
    VEX_FUZZ_CHECK(d.column() >= column && d.column() <= std::min(column + length, 80));
    VEX_FUZZ_CHECK(d.cursor_visible());
    const int bottom = m->Monochrome() ? 13 : 7;
    const bool caller_shape = d.shape_start() == caller_start && d.shape_stop() == caller_stop;
    const bool underline = d.shape_start() == bottom - 1 && d.shape_stop() == bottom;
    VEX_FUZZ_CHECK(caller_shape || underline);
}

}  // namespace
}  // namespace vex::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vex::fuzz::Reader in(data, size);
    vex::fuzz::Run(in);
    return 0;
}
