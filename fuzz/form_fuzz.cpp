// The form loop under arbitrary field tables, field counts, starting fields and key sequences
// on the headless machine. What must hold, whatever the input:
// - the only run-time errors are 9, with FormFieldIndex outside the table, and 5, with the
//   field being edited or collected off the screen (or a money field under three cells);
// - no byte of memory changes outside the cells of the table's fields that lie on the screen;
// - on return FormExit is 2, 10, 11 or 12 (11 and 12 only from a field of a type above 9); after
//   Esc FormValues are untouched; otherwise every entry before the first row 999 holds the
//   screen text of its field and the entries after it are untouched.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "vex/console/console.h"
#include "vex/dos/runtime_error.h"
#include "vex/input/field_input.h"
#include "vex/input/form_input.h"

namespace vex::fuzz {
namespace {

bool OnScreen(int row, int column, int length) {
    return row >= 1 && row <= 25 && column >= 1 && length >= 1 && column + length - 1 <= 80;
}
bool Editable(const input::Field& f) {
    return OnScreen(f.FieldRow, f.FieldColumn, f.FieldLength) &&
           !((f.FieldType == 4 || f.FieldType == 14) && f.FieldLength < 3);
}

void Run(Reader& in) {
    using input::Form;
    pc::TestMachine* m = &FreshMachine();
    console::Console con{*m};
    input::Field field{con};
    Form form{field};

    // Header: flags (1 monochrome, 2 wild values), screen seed (4), colour, FormFieldCount,
    // FormFieldIndex, the number of table entries given, then per entry row (a byte value of
    // 255 gives 999), column, length, type, on Up, on Down; the keys follow.
    const uint8_t flags = in.Byte();
    const bool wild = flags & 2;
    m->SetMonochrome(flags & 1);
    FillScreen(*m, in.Long());
    m->display().SetAttribute(in.Byte());
    form.FormFieldCount = in.Value(wild, -1, 27);
    form.FormFieldIndex = in.Value(wild, -1, 27);
    const int entries = in.Small(0, 25);
    for (int i = 1; i <= entries; ++i) {
        auto& e = form.FormFields[i];
        const uint8_t row = wild ? 0 : in.Byte();
        e[Form::kRow] = wild ? in.Word() : row == 255 ? Form::kEndOfTable : row % 27;
        e[Form::kColumn] = in.Value(wild, -1, 82);
        e[Form::kLength] = in.Value(wild, -1, 82);
        e[Form::kType] = in.Value(wild, -1, 16);
        e[Form::kOnUp] = in.Value(wild, -1, 27);
        e[Form::kOnDown] = in.Value(wild, -1, 27);
    }
    for (const std::string& k : Keys(in.Rest()))
        m->keyboard().Push(k);
    for (int i = 0; i <= 25; ++i)
        form.FormValues[i] = "before " + std::to_string(i);
    const auto values_before = form.FormValues;
    const auto table = form.FormFields;

    // The cells any field of the table may edit.
    std::array<std::array<bool, 81>, 26> editable{};
    for (int i = 0; i <= 25; ++i) {
        const auto& e = table[i];
        if (!OnScreen(e[Form::kRow], e[Form::kColumn], e[Form::kLength])) continue;
        for (int c = e[Form::kColumn]; c < e[Form::kColumn] + e[Form::kLength]; ++c)
            editable[e[Form::kRow]][c] = true;
    }
    const Snapshot before(*m);

    bool finished = false;
    try {
        form.FormInput();
        finished = true;
    } catch (const dos::RuntimeError& e) {
        if (e.number() == dos::err::kSubscriptOutOfRange) {
            VEX_FUZZ_CHECK(form.FormFieldIndex < 0 || form.FormFieldIndex > 25);
        } else {
            VEX_FUZZ_CHECK(e.number() == dos::err::kIllegalFunctionCall);
            const int i = form.FormFieldIndex;
            VEX_FUZZ_CHECK(i >= 0 && i <= 25);
            const auto& entry = table[i];
            const bool collecting_off_screen =
                entry[Form::kLength] > 0 &&
                !OnScreen(entry[Form::kRow], entry[Form::kColumn], entry[Form::kLength]);
            VEX_FUZZ_CHECK(!Editable(field) || collecting_off_screen);
        }
    } catch (const pc::KeysExhausted&) {
    }

    VEX_FUZZ_CHECK(form.FormFields == table);
    const long changed = before.ChangedOffScreen(*m);
    if (changed >= 0) std::fprintf(stderr, "byte %05lX changed\n", changed);
    VEX_FUZZ_CHECK(changed < 0);
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) {
            const uint32_t at = CellOffset(*m, r, c);
            if (editable[r][c]) continue;
            VEX_FUZZ_CHECK(m->display().CharAt(r, c) == before[at]);
            VEX_FUZZ_CHECK(m->display().AttributeAt(r, c) == before[at + 1]);
        }
    if (!finished) {
        VEX_FUZZ_CHECK(form.FormValues == values_before || form.FormExit != 2);
        return;
    }

    const int x = form.FormExit;
    VEX_FUZZ_CHECK(x == 2 || x == 10 || x == 11 || x == 12);
    if (x == 11 || x == 12) VEX_FUZZ_CHECK(field.FieldType > 9);
    if (x == 2) {
        VEX_FUZZ_CHECK(form.FormValues == values_before);
        return;
    }
    bool ended = false;
    for (int i = 1; i <= 25; ++i) {
        const auto& e = table[i];
        if (e[Form::kRow] == Form::kEndOfTable) ended = true;
        if (ended || i == 0) {
            VEX_FUZZ_CHECK(form.FormValues[i] == values_before[i]);
            continue;
        }
        const int length = std::max<int>(e[Form::kLength], 0);
        VEX_FUZZ_CHECK(form.FormValues[i] ==
                       (length == 0 ? "" : m->Text(e[Form::kRow], e[Form::kColumn], length)));
    }
    VEX_FUZZ_CHECK(form.FormValues[0] == values_before[0]);
}

}  // namespace
}  // namespace vex::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vex::fuzz::Reader in(data, size);
    vex::fuzz::Run(in);
    return 0;
}
