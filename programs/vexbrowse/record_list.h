// The records one screen shows: a window of consecutive records in the order of one key, and the
// current one among them. The window is read from the file each time it moves, with Get First,
// Last, Next, Previous, Equal and Greater or Equal from a record it already holds, so a move
// costs a page of calls however long the file is, and whatever another program changed
// meanwhile is what the window shows next.
//
// A record is found again by its key value (Get Equal, then Get Next over its duplicates until
// the same bytes); one that is gone gives way to the first record after its place, or the last
// of the file. The window is filled around an anchor kept on a wanted row; at either end of the
// file it fills from the other side, so it is short only when the file holds fewer records.
// A read that finds the file in use throws FileInUse and leaves the window as it was.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "programs/vexbrowse/file_shape.h"
#include "programs/vexbrowse/record_calls.h"

namespace vex::vexbrowse {

class RecordList {
  public:
    RecordList(RecordCalls& calls, const FileShape& shape, int rows);

    const std::vector<std::string>& page() const { return page_; }
    int cursor() const { return cursor_; }
    int key() const { return key_; }
    int rows() const { return rows_; }
    const std::string* current() const {
        return page_.empty() ? nullptr : &page_[static_cast<size_t>(cursor_)];
    }

    void Home();
    void End();
    // `steps` records on (Down 1, PgDn a page) or back (negative). A step of one within the
    // window only moves the cursor, reading nothing; false when it moved nowhere.
    bool Move(int steps);
    // The first record whose key value is at least `value` (the key's length), at the top of
    // the window; false, and the window at the end of the file, when there is none.
    bool Find(const std::string& value);
    // The window read again around the current record, kept on its row.
    void Reread();
    // The window in the order of key `key`, around the same record.
    void ChangeKey(int key);
    // The key the next read follows, nothing read now.
    void set_key(int key) { key_ = key; }
    // The window around `record`, on row `row` (after an insert).
    void ShowAround(const std::string& record, int row);
    // Makes `record` the record manager's current one again, for Update or Delete: the record
    // as it is now (the caller compares), or nothing when the file no longer holds it.
    std::optional<std::string> Reach(const std::string& record);

  private:
    // The record manager's current record made `record` again (or its successor, or the
    // file's last); nothing for an empty file. `exact` tells whether it is the record itself
    // (the same bytes, or for a unique key the same value, changed or not).
    std::optional<std::string> Reposition(const std::string& record, bool* exact = nullptr);
    // The window around `anchor` (the record manager's current record) with it on `row`.
    void PageAround(const std::string& anchor, int row);
    void Clear();

    RecordCalls& calls_;
    const FileShape& shape_;
    int rows_;
    int key_ = 0;
    std::vector<std::string> page_;
    int cursor_ = 0;
};

}  // namespace vex::vexbrowse
