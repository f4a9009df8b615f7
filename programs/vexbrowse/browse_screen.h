// vexbrowse's screen: the list of records (rows 3-23) under a title and the column headings,
// the message row 24 and the keys on row 25; the file's keys in a box with the menu bar (F3); the
// form over the list for Enter (edit) and Ins (add); the questions and boxes of every change.
// Colours as the demonstration's: text 2 on 0, titles 10 on 0, the current record in the menu bar's
// attribute 14.
//
// Every change goes through the record manager and the list is read again around the current
// record afterwards. Before a change the record is found again: when another program has
// changed or removed it since it was shown, the user is told and nothing is written over it.
// A duplicate key, and a file or record another program holds (the "in use" box), leave the
// form open with what was typed, for F10 to try again or Esc to give up.
#pragma once

#include <string>
#include <vector>

#include "programs/vexbrowse/columns.h"
#include "programs/vexbrowse/file_shape.h"
#include "programs/vexbrowse/library.h"
#include "programs/vexbrowse/record_calls.h"
#include "programs/vexbrowse/record_list.h"
#include "programs/vexrec/field_layout.h"

namespace vex::vexbrowse {

inline constexpr int kFirstRow = 3, kListRows = 21, kMessageRow = 24, kKeysRow = 25;

class BrowseScreen {
  public:
    BrowseScreen(Library& lib, RecordCalls& calls, const FileShape& shape,
                 const vexrec::FieldLayout& layout, std::vector<Column> columns,
                 std::string file_name);

    RecordList& list() { return list_; }

    // Opens the file's list at its first record and answers keys until the user leaves (EXIT?
    // answered Y); ends only by ending the program.
    [[noreturn]] void Run();
    // One key of the list (a key text as the keyboard gives it); false for Esc.
    bool Key(const std::string& key);
    // The whole screen drawn anew.
    void Draw();

  private:
    void DrawTitle();
    void DrawRows();
    void DrawRow(int index);
    void Highlight(int index, uint8_t attribute);
    void Say(const std::string& text);
    void ShowKeys();
    // A box at rows 14-16 with `text`, a beep, and a key to take it away.
    void Notice(const std::string& text);
    void ShowFileInUse();
    // Runs `read` on the list; the "in use" box when the file is held, the list left as it was.
    template <class F>
    void Read(F&& read);

    void Find();
    // F3: the keys in a box for the menu bar to choose from; the list in the chosen key's order.
    void ChooseKey();
    void Edit();
    void Add();
    void Delete();
    bool AskExit();
    // The form over `record`; the record with what was typed on F10, nothing on Esc.
    std::optional<std::string> Form(const std::string& record, const std::string& title);
    // What is wrong with `record` for key rules a change must keep (a key that may not change).
    std::string KeyRuleBroken(const std::string& before, const std::string& after) const;

    Library& lib_;
    RecordCalls& calls_;
    const FileShape& shape_;
    const vexrec::FieldLayout& layout_;
    std::vector<Column> columns_;
    std::string file_name_;
    RecordList list_;
    std::vector<std::string> shown_;  // the rows as drawn
    int shown_cursor_ = -1;
    bool message_shown_ = false;  // row 24 holds a message
};

}  // namespace vex::vexbrowse
