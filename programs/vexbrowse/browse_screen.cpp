/*
 * Shows a record file as a full-screen list and lets the user move, search, change, add and delete
 * with single keys. Run draws the frame and hands keys to Key, which has list_ read records in the
 * order of one key and then repaints through DrawRows. Edit and Add share Form for typing and
 * store through calls_; a file in use arrives as an exception or a status and ends in a box.
 * shown_ and shown_cursor_ remember what is on the screen, so code that overwrites the rows must
 * reset them, as Draw and Form do, before DrawRows runs again.
 */
#include "programs/vexbrowse/browse_screen.h"

#include <algorithm>
#include <span>

#include "vex/dos/program_end.h"
#include "vex/dos/runtime_error.h"
#include "vex/input/menu_bar.h"
#include "vex/pc/keyboard.h"

namespace vex::vexbrowse {

namespace {

constexpr int kText = 2, kTitle = 10;
// Attribute bytes that Highlight puts straight into screen memory. The normal one equals kText on
// background 0, the colour DrawRow prints in, so taking the bar away restores the row.
constexpr uint8_t kNormalAttribute = kText, kBarAttribute = 14;
constexpr unsigned char kF2 = pc::key::kF1 + 1, kF3 = pc::key::kF1 + 2;
// Fields take rows 3 to 22; row 23 is left for the note about fields that did not fit. A label is
// cut to 20 - 2 - 2 = 16 characters, so with its colon it ends in column 18, clear of the value.
constexpr int kFormFirstRow = 3, kFormRows = 20, kLabelColumn = 2, kValueColumn = 20;
// With 18 keys the box of ChooseKey is 20 rows high and covers rows 4 to 23.
constexpr int kMostKeysListed = 18;  // beyond, F3 takes the next key

const char kKeys[] =
    "Enter Edit  Ins Add  Del Delete  F2 Find  F3 Key  Esc Exit  PgUp PgDn Home End";

// The field editor's type for a layout's field: digits right-justified for a number, capitals
// for upper, any character for text (and hex, whose digits are checked when stored).
int EditorType(const vexrec::Field& f) {
    switch (f.type) {
        case vexrec::Field::Type::kNumber:
            return 3;
        case vexrec::Field::Type::kUpper:
            return 2;
        case vexrec::Field::Type::kText:
        case vexrec::Field::Type::kHex:
            break;
    }
    return 1;
}

// Cuts as well as pads, so the result has exactly the given width and covers whatever stood in
// those columns.
std::string Fit(std::string text, size_t width) {
    text.resize(width, ' ');
    return text;
}

}  // namespace

BrowseScreen::BrowseScreen(Library& lib, RecordCalls& calls, const FileShape& shape,
                           const vexrec::FieldLayout& layout, std::vector<Column> columns,
                           std::string file_name)
    : lib_(lib),
      calls_(calls),
      shape_(shape),
      layout_(layout),
      columns_(std::move(columns)),
      file_name_(std::move(file_name)),
      list_(calls, shape, kListRows) {}

// Leaves only by an exception: ProgramEnd once the user has confirmed Esc, or an error passing
// through.
void BrowseScreen::Run() {
    try {
        lib_.errors.Arm();
        lib_.console.SetCursorVisible(false);
        Draw();
        Read([&] { list_.Home(); });
        DrawRows();
        for (;;) {
            lib_.console.WaitForKey();
            // Key returns false for Esc alone, so the question is asked only then; any answer but
            // yes goes on with the loop.
            if (!Key(lib_.console.ReadKey()) && AskExit()) {
                calls_.Close();
                lib_.console.SetColor(kText, 0);
                lib_.console.ClearScreen();
                throw dos::ProgramEnd{dos::exit_status::kNormal, ""};
            }
        }
    } catch (const dos::RuntimeError& error) {
        // An error outside any resumable statement still goes to the armed handler, which ends
        // the program with its report.
        if (lib_.trap.armed() && !lib_.trap.running() && !error.in_handler())
            lib_.trap.Handle(error);
        // Also reached when the handler may not take the error: none is armed, it is already
        // running, or the error arose inside it.
        throw;
    }
}

// Runs a list operation and turns FileInUse into the box, after which the caller simply goes on.
// What the operation would have assigned stays unset, so callers must start with a value that
// suits a failed read, as Find does with `found`.
template <class F>
void BrowseScreen::Read(F&& read) {
    try {
        read();
    } catch (const FileInUse&) {
        ShowFileInUse();
    }
}

// Carries out one key; false means Esc, which the caller must confirm. Special keys arrive as two
// characters, a zero byte and a scan code.
bool BrowseScreen::Key(const std::string& key) {
    if (message_shown_) Say("");  // a message lasts until the next key
    if (key == "\x1b") return false;
    if (key == "\r") {
        Edit();
    } else if (key.size() == 2 && key[0] == '\0') {
        using namespace pc::key;
        // Unsigned, because a code above 127 would turn negative where char is signed and match
        // none of the constants.
        const auto scan = static_cast<unsigned char>(key[1]);
        if (scan == kDown || scan == kUp)
            Read([&] { list_.Move(scan == kDown ? 1 : -1); });
        else if (scan == kPgDn || scan == kPgUp)
            Read([&] { list_.Move(scan == kPgDn ? kListRows : -kListRows); });
        else if (scan == kHome)
            Read([&] { list_.Home(); });
        else if (scan == kEnd)
            Read([&] { list_.End(); });
        else if (scan == kIns)
            Add();
        else if (scan == kDel)
            Delete();
        else if (scan == kF2)
            Find();
        else if (scan == kF3)
            ChooseKey();
    }
    // Runs even after a key that did nothing: rows already on the screen are skipped, and rows
    // that Draw or Form marked as unknown are printed here.
    DrawRows();
    return true;
}

// Paints everything except the records and marks the rows as unknown, so a DrawRows must follow.
// It also gives shown_ its size, which DrawRow relies on when it indexes it.
void BrowseScreen::Draw() {
    console::Console& con = lib_.console;
    con.SetColor(kText, 0);
    con.ClearScreen();
    DrawTitle();
    std::string heads;
    for (const Column& c : columns_) {
        if (!heads.empty()) heads += ' ';
        // The same widths and single blanks as in DrawRow, so that heads and cells line up.
        heads += Fit(c.field->name, static_cast<size_t>(c.width));
    }
    con.SetColor(kTitle, 0);
    con.Locate(2, 1);
    con.PrintText(Fit(heads, kScreenWidth - 1));
    ShowKeys();
    // A drawn row is remembered at the full screen width, so this one-character string can equal
    // none.
    shown_.assign(kListRows, std::string(1, '\xFF'));  // nothing drawn matches
    shown_cursor_ = -1;
}

void BrowseScreen::DrawTitle() {
    console::Console& con = lib_.console;
    const vexbrowse::Key& key = shape_.keys[static_cast<size_t>(list_.key())];
    const vexrec::Field* f = KeyField(layout_, key);
    std::string title = file_name_ + "  in the order of key " + std::to_string(list_.key());
    if (f) title += " (" + f->name + ")";
    con.SetColor(kTitle, 0);
    con.Locate(1, 1);
    con.PrintText(Fit(title, kScreenWidth - 1));
    con.SetColor(kText, 0);
}

void BrowseScreen::ShowKeys() {
    console::Console& con = lib_.console;
    con.SetColor(kText, 0);
    con.Locate(kKeysRow, 1);
    con.PrintText(Fit(kKeys, kScreenWidth - 1));
}

// Fits the text to the row, so an empty one clears it. message_shown_ makes Key clear the row at
// the next key; code that prints on this row directly bypasses that and must clear it itself, as
// AskExit and Delete do.
void BrowseScreen::Say(const std::string& text) {
    console::Console& con = lib_.console;
    con.SetColor(kTitle, 0);
    con.Locate(kMessageRow, 1);
    con.PrintText(Fit(text, kScreenWidth - 1));
    con.SetColor(kText, 0);
    message_shown_ = !text.empty();
}

// Prints the row at `index`, counted from 0, unless the screen already shows the same text.
// Printing also resets the colours: when the page scrolls under a cursor that stays on its row,
// the bar is lost, and shown_cursor_ becomes -1 so that DrawRows paints it again.
void BrowseScreen::DrawRow(int index) {
    const std::vector<std::string>& page = list_.page();
    std::string line;
    if (static_cast<size_t>(index) < page.size()) {
        for (const Column& c : columns_) {
            if (!line.empty()) line += ' ';
            line += Fit(CellText(*c.field, page[static_cast<size_t>(index)]),
                        static_cast<size_t>(c.width));
        }
    } else if (index == 0 && page.empty()) {
        line = "(no records)";
    }
    line = Fit(line, kScreenWidth);
    if (shown_[static_cast<size_t>(index)] == line) return;
    console::Console& con = lib_.console;
    con.SetColor(kText, 0);
    con.Locate(kFirstRow + index, 1);
    con.PrintText(line);
    shown_[static_cast<size_t>(index)] = line;
    if (index == shown_cursor_) shown_cursor_ = -1;  // the highlight is gone with the text
}

// Recolours a row without touching its text. A cell is two bytes, character then attribute, and a
// row of 80 cells is 160 bytes: row 3, column 1 has its attribute at 160 * 2 + 0 + 1 = 321.
void BrowseScreen::Highlight(int index, uint8_t attribute) {
    pc::Machine& m = lib_.machine;
    const int row = kFirstRow + index;
    for (int column = 1; column <= kScreenWidth; ++column)
        m.memory().Write8(
            {m.ScreenSegment(), static_cast<uint16_t>(160 * (row - 1) + 2 * (column - 1) + 1)},
            attribute);
    if (attribute == kBarAttribute) m.display().SetFocus(row, 1, kScreenWidth);
    // The bytes went into memory past the console, so the machine has to be told that the screen
    // differs.
    m.ScreenChanged();
}

// The order matters: the old bar goes first, then the rows are printed, and the new bar comes last
// because printing a row wipes its colours. With the cursor and the text unchanged, nothing is
// written.
void BrowseScreen::DrawRows() {
    if (shown_cursor_ >= 0 && shown_cursor_ != list_.cursor())
        Highlight(shown_cursor_, kNormalAttribute);
    for (int i = 0; i < kListRows; ++i)
        DrawRow(i);
    if (!list_.page().empty() && shown_cursor_ != list_.cursor()) {
        shown_cursor_ = list_.cursor();
        Highlight(shown_cursor_, kBarAttribute);
    }
    if (list_.page().empty()) shown_cursor_ = -1;
}

void BrowseScreen::Notice(const std::string& text) {
    console::Boxes& boxes = lib_.boxes;
    // Two columns on either side of the text, for the frame and a blank. On 80 columns a text of
    // 40 gives width 44 and column (80 - 44) / 2 + 1 = 19, with the text from column 21; the
    // longest, cut to 74, gives width 78 from column 2.
    const int width = static_cast<int>(std::min<size_t>(text.size(), 74)) + 4;
    boxes.BoxRow = 14;
    boxes.BoxColumn = static_cast<int16_t>((kScreenWidth - width) / 2 + 1);
    boxes.BoxLevel = 2;
    boxes.BoxHeight = 3;
    boxes.BoxWidth = static_cast<int16_t>(width);
    lib_.console.SetColor(kText, 0);
    boxes.DrawBox();
    lib_.console.Locate(15, boxes.BoxColumn + 2);
    lib_.console.PrintText(text.substr(0, 74));
    lib_.console.Beep();
    lib_.prompts.WaitKey();
    boxes.RemoveBox();
}

void BrowseScreen::ShowFileInUse() {
    // As the demonstration's: rows 14-16, columns 26-55, level 2, a beep, until a key.
    console::Boxes& boxes = lib_.boxes;
    boxes.BoxRow = 14;
    boxes.BoxColumn = 26;
    boxes.BoxLevel = 2;
    boxes.BoxHeight = 3;
    boxes.BoxWidth = 30;
    lib_.console.SetColor(kText, 0);
    boxes.DrawBox();
    lib_.console.Locate(15, 28);
    lib_.console.PrintText("Record File in Use......");
    lib_.console.Beep();
    lib_.prompts.WaitKey();
    boxes.RemoveBox();
}

void BrowseScreen::ChooseKey() {
    const int keys = static_cast<int>(shape_.keys.size());
    if (keys == 1) {
        lib_.console.Beep();
        Say("The file has one key.");
        return;
    }
    // The choice when there are too many keys to list: the next one, with the last wrapping to the
    // first, so key 19 of 20 leads to (19 + 1) % 20 = 0.
    int chosen = (list_.key() + 1) % keys;
    if (keys <= kMostKeysListed) {
        // The keys in a box, chosen with the menu bar (Enter; a digit moves the bar to its key).
        console::Console& con = lib_.console;
        console::Boxes& boxes = lib_.boxes;
        boxes.BoxRow = 4;
        boxes.BoxColumn = 21;
        boxes.BoxLevel = 1;
        boxes.BoxHeight = static_cast<int16_t>(keys + 2);
        boxes.BoxWidth = 40;
        con.SetColor(kText, 0);
        boxes.DrawBox();
        input::Menu& menu = lib_.menu;
        for (int k = 0; k < keys; ++k) {
            const vexbrowse::Key& key = shape_.keys[static_cast<size_t>(k)];
            const vexrec::Field* f = KeyField(layout_, key);
            std::string text = std::to_string(k) + "  ";
            if (f) {
                text += f->name;
            } else {
                // Without a field to name it, the key is described by its byte ranges, both ends
                // included: position 1 and length 8 show as "bytes 1-8".
                for (const Segment& seg : key.segments)
                    text += "bytes " + std::to_string(seg.position) + "-" +
                            std::to_string(seg.position + seg.length - 1) + " ";
            }
            if (key.duplicates) text += " (duplicates)";
            con.SetColor(k == list_.key() ? kTitle : kText, 0);
            con.Locate(5 + k, 23);
            con.PrintText(Fit(text, 36));
            // Hot keys are numbered from 1 and keys from 0. Only keys 0 to 9 have a one-digit
            // name; later ones get an empty entry, which also replaces one left by an earlier
            // menu.
            menu.MenuHotKeys[static_cast<size_t>(k + 1)] = k < 10 ? std::to_string(k) : "";
        }
        menu.MenuFirstRow = 5;
        menu.MenuLastRow = static_cast<int16_t>(4 + keys);
        menu.MenuColumn = 22;
        menu.MenuWidth = 38;
        menu.MenuAttribute = kBarAttribute;
        menu.MenuResume = 0;
        Say("The order of which key?  Up, Down or its digit, then Enter");
        menu.MenuBar();
        // Key 0 stands on row 5, so the bar's row gives the number: row 7 is key 2.
        chosen = menu.MenuRow - 5;
        boxes.RemoveBox();
        Say("");
    }
    Draw();
    Read([&] { list_.ChangeKey(chosen); });
    // Draw wrote the title while list_ still had the old key, so it is written again after the
    // change.
    DrawTitle();
}

bool BrowseScreen::AskExit() {
    console::Console& con = lib_.console;
    Say("");
    con.SetColor(kTitle, 0);
    con.Locate(kMessageRow, 35);
    con.PrintText("EXIT?");
    con.SetCursorVisible(true);
    const bool yes = lib_.prompts.AskYesNo() == "Y";
    con.SetCursorVisible(false);
    Say("");
    ShowKeys();
    return yes;
}

// Asks for a value on the message row and moves the list to it. The value is brought to the key's
// whole length first, blanks included, since that is how it is compared with stored keys.
void BrowseScreen::Find() {
    const vexbrowse::Key& key = shape_.keys[static_cast<size_t>(list_.key())];
    const vexrec::Field* f = KeyField(layout_, key);
    const std::string label = "Find " + (f ? f->name : "key " + std::to_string(list_.key())) + ": ";
    // The label keeps at most 30 columns and the input gets the rest: "Find NAME: " has 11
    // characters, so typing starts in column 12 and on 80 columns has at most 68 places.
    const int column = static_cast<int>(std::min<size_t>(label.size(), 30)) + 1;
    const int length = std::min<int>(key.length(), kScreenWidth - column);
    Say(label.substr(0, static_cast<size_t>(column - 1)));
    console::Console& con = lib_.console;
    con.SetColor(kText, 0);
    con.Locate(kMessageRow, column);
    con.PrintText(std::string(static_cast<size_t>(length), ' '));
    input::Field& field = lib_.field;
    field.FieldRow = kMessageRow;
    field.FieldColumn = static_cast<int16_t>(column);
    field.FieldLength = static_cast<int16_t>(length);
    field.FieldType = static_cast<int16_t>(f ? EditorType(*f) : 1);
    field.FieldInput();
    con.SetCursorVisible(false);
    Say("");
    if (field.FieldExit == 2) return;
    std::string value = field.FieldText;
    // For a key of 6 bytes, "42" becomes four blanks and "42". The subtraction needs a value no
    // longer than the key, which is why the field's length is limited to the key's.
    if (field.FieldType == 3)  // right-justified in the key's whole length
        value = std::string(key.length() - value.size(), ' ') + value;
    value.resize(key.length(), ' ');
    // True from the start, so that a file in use, already reported by Read, does not also claim
    // that nothing was found.
    bool found = true;
    Read([&] { found = list_.Find(value); });
    if (!found) {
        con.Beep();
        Say("Nothing at or after that value; the last records are shown.");
    }
}

// Names the first key that must not change but would, or returns an empty text. It compares key
// values rather than fields, so a change is noticed whichever field it was typed in.
std::string BrowseScreen::KeyRuleBroken(const std::string& before, const std::string& after) const {
    for (size_t k = 0; k < shape_.keys.size(); ++k)
        if (!shape_.keys[k].modifiable &&
            shape_.keys[k].Value(before) != shape_.keys[k].Value(after))
            return "Key " + std::to_string(k) + " may not change; change it back or Esc.";
    return {};
}

// Lets the user edit a copy of `record` and returns it, or nothing when the user gives up or no
// field fits. It stores nothing, and it leaves its own text over the list, so the caller has to
// Draw afterwards.
std::optional<std::string> BrowseScreen::Form(const std::string& record, const std::string& title) {
    console::Console& con = lib_.console;
    con.SetColor(kText, 0);
    for (int row = 2; row <= kMessageRow; ++row) {
        con.Locate(row, 1);
        con.PrintText(std::string(kScreenWidth - 1, ' '));
    }
    shown_.assign(kListRows, std::string(1, '\xFF'));
    shown_cursor_ = -1;
    con.SetColor(kTitle, 0);
    con.Locate(2, kLabelColumn);
    con.PrintText(title);
    input::Form& form = lib_.form;
    struct Shown {
        const vexrec::Field* field;
        std::string text;
    };
    std::vector<Shown> editable;
    int left_out = 0;
    int row = kFormFirstRow;
    for (const vexrec::Field& f : layout_.fields) {
        const int width = FieldWidth(f);
        if (row >= kFormFirstRow + kFormRows || width > kScreenWidth - kValueColumn) {
            // The field stays out of the table, and its bytes survive because the result starts as
            // a copy of the record.
            ++left_out;
            continue;
        }
        con.SetColor(kText, 0);
        con.Locate(row, kLabelColumn);
        con.PrintText(f.name.substr(0, kValueColumn - kLabelColumn - 2) + ":");
        std::string text = CellText(f, record);
        con.SetColor(kTitle, 0);
        con.Locate(row, kValueColumn);
        con.PrintText(text);
        editable.push_back({&f, text});
        // Taken after the push, so the size is the field's number counted from 1, as the form's
        // table expects; `editable` itself counts from 0.
        auto& e = form.FormFields[editable.size()];
        e[input::Form::kRow] = static_cast<int16_t>(row);
        e[input::Form::kColumn] = kValueColumn;
        e[input::Form::kLength] = static_cast<int16_t>(width);
        e[input::Form::kType] = static_cast<int16_t>(EditorType(f));
        ++row;
    }
    if (editable.empty()) {
        Notice("No field of the layout fits on the form.");
        return std::nullopt;
    }
    const auto n = static_cast<int16_t>(editable.size());
    // Links the fields in a ring: with three, Up from the first goes to the third and Down from
    // the third to the first.
    for (int16_t i = 1; i <= n; ++i) {
        form.FormFields[i][input::Form::kOnUp] = static_cast<int16_t>(i == 1 ? n : i - 1);
        form.FormFields[i][input::Form::kOnDown] = static_cast<int16_t>(i == n ? 1 : i + 1);
    }
    // The table is shared and may hold a longer form from before; the mark ends it after this
    // form's last field.
    if (n < 25) form.FormFields[n + 1][input::Form::kRow] = input::Form::kEndOfTable;
    form.FormFieldCount = n;
    con.SetColor(kText, 0);
    if (left_out > 0) {
        con.Locate(kFormFirstRow + kFormRows, kLabelColumn);
        con.PrintText(std::to_string(left_out) +
                      " more field(s) too long or too many for the form, kept as they are");
    }
    con.Locate(kMessageRow, 1);
    con.PrintText("Press F10 to Accept Data   ESC to Abort");
    form.FormFieldIndex = 1;
    for (;;) {
        con.SetColor(kTitle, 0);
        form.FormInput();
        con.SetCursorVisible(false);
        if (form.FormExit == 2) return std::nullopt;
        // Built afresh from `record` on every round, so nothing of a refused attempt remains in
        // it.
        std::string changed = record;
        std::string wrong;
        for (int16_t i = 1; i <= n && wrong.empty(); ++i) {
            const Shown& s = editable[static_cast<size_t>(i - 1)];
            const std::string& typed = form.FormValues[i];
            if (typed == s.text) continue;  // unchanged: the bytes stay as they were
            if (s.field->type == vexrec::Field::Type::kHex) {
                // Trailing blanks only fill up the input field and are no hex digits, so they go
                // before SetField checks the text.
                std::string digits = typed;
                while (!digits.empty() && digits.back() == ' ')
                    digits.pop_back();
                wrong = vexrec::SetField(
                    *s.field, digits,
                    std::span(reinterpret_cast<uint8_t*>(changed.data()), changed.size()));
                if (!wrong.empty()) {
                    wrong = s.field->name + ": " + wrong;
                    // The form resumes at the field that was refused.
                    form.FormFieldIndex = i;
                }
            } else {
                // Positions count from 1: position 11 with length 5 replaces offsets 10 to 14. The
                // record keeps its length only if the typed text is as long as the field.
                changed.replace(s.field->position - 1, s.field->length, typed);
            }
        }
        if (wrong.empty()) return changed;
        Notice(wrong);
    }
}

// Repeats the form until the change is stored, the user gives up or the record is gone. `original`
// is the record as last read from the file, used to notice changes by others; `shown` is what the
// form starts from, so typed values survive a refusal.
void BrowseScreen::Edit() {
    if (!list_.current()) {
        lib_.console.Beep();
        return;
    }
    std::string original = *list_.current();
    std::string shown = original;
    const int row = list_.cursor();
    for (;;) {
        std::optional<std::string> changed = Form(shown, "Change the record (F10 stores it)");
        if (!changed) break;
        if (std::string broken = KeyRuleBroken(original, *changed); !broken.empty()) {
            Notice(broken);
            shown = *changed;
            continue;
        }
        std::optional<std::string> now;
        try {
            // Update is told only the new bytes and a key number, not which record, so the record
            // is reached again just before it. This also gives its present contents for the
            // comparison below.
            now = list_.Reach(original);
        } catch (const FileInUse&) {
            ShowFileInUse();
            shown = *changed;
            continue;
        }
        if (!now) {
            Notice("Another program has removed this record; nothing was stored.");
            break;
        }
        if (*now != original) {
            Notice("Another program has changed this record: it is shown as it is now.");
            // The form starts over from the other program's version and the typed changes are
            // dropped; storing them would have overwritten that version unseen.
            original = shown = *now;
            continue;
        }
        const int16_t s = calls_.Update(*changed, list_.key());
        if (s == 0) {
            Draw();
            // Keeps the stored record near the screen row where the user had it, even if its place
            // in the key order has moved.
            Read([&] { list_.ShowAround(*changed, row); });
            return;
        }
        if (s == kDuplicateKey)
            Notice("Another record has that key value; nothing was stored.");
        else if (InUse(s))
            ShowFileInUse();
        else if (s == kChanged)
            Notice("Another program has just changed this record; nothing was stored.");
        shown = *changed;
    }
    Draw();
    // The form covered the list and the file may have changed meanwhile, so the frame is drawn and
    // the page read again; Key then prints the rows.
    Read([&] { list_.Reread(); });
}

// Like Edit but starting from blanks, and with no record to reach or compare first. After a
// refusal the form returns with what was typed.
void BrowseScreen::Add() {
    std::string record(shape_.record_length, ' ');
    const int row = list_.page().empty() ? 0 : list_.cursor();
    for (;;) {
        std::optional<std::string> added = Form(record, "A new record (F10 stores it)");
        if (!added) break;
        const int16_t s = calls_.Insert(*added, list_.key());
        if (s == 0) {
            Draw();
            Read([&] { list_.ShowAround(*added, row); });
            return;
        }
        if (s == kDuplicateKey)
            Notice("Another record has that key value; nothing was stored.");
        else if (InUse(s))
            ShowFileInUse();
        record = *added;
    }
    Draw();
    Read([&] { list_.Reread(); });
}

// Deletes the record under the cursor after a yes, and only if it is still there with the bytes
// the user saw. Only the message row and boxes are used, so no Draw is needed.
void BrowseScreen::Delete() {
    if (!list_.current()) {
        lib_.console.Beep();
        return;
    }
    const std::string record = *list_.current();
    console::Console& con = lib_.console;
    Say("");
    con.SetColor(kTitle, 0);
    con.Locate(kMessageRow, 1);
    con.PrintText("Delete this record?");
    con.SetCursorVisible(true);
    const bool yes = lib_.prompts.AskYesNo() == "Y";
    con.SetCursorVisible(false);
    Say("");
    ShowKeys();
    if (!yes) return;
    try {
        // Moves to the record again, because Delete is given just a key number; a record that is
        // gone or differs is left alone.
        std::optional<std::string> now = list_.Reach(record);
        if (!now) {
            Notice("Another program has removed this record already.");
        } else if (*now != record) {
            Notice("Another program has changed this record: it was not deleted.");
        } else {
            const int16_t s = calls_.Delete(list_.key());
            if (InUse(s)) ShowFileInUse();
            if (s == kChanged)
                Notice("Another program has just changed this record: it was not deleted.");
        }
    } catch (const FileInUse&) {
        ShowFileInUse();
    }
    // Done after a refusal too, so that the list shows what the file holds now.
    Read([&] { list_.Reread(); });
}

}  // namespace vex::vexbrowse
