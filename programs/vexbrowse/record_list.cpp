#include "programs/vexbrowse/record_list.h"

#include <algorithm>

namespace vex::vexbrowse {

RecordList::RecordList(RecordCalls& calls, const FileShape& shape, int rows)
    : calls_(calls), shape_(shape), rows_(rows) {}

void RecordList::Clear() {
    page_.clear();
    cursor_ = 0;
}

// With R0001 to R0003 on a unique key and R0003 removed, Get Equal gives 4, Get Greater or Equal
// gives 9 and Get Last gives R0002, with exact left false. Among duplicates the bytes have to
// match, so a record whose other fields changed counts as gone.
std::optional<std::string> RecordList::Reposition(const std::string& record, bool* exact) {
    const Key& k = shape_.keys[static_cast<size_t>(key_)];
    const std::string value = k.Value(record);
    std::string found;
    if (exact) *exact = false;
    int16_t s = calls_.Get(op::kGetEqual, key_, found, value);
    while (s == 0 && found != record && k.duplicates) {
        s = calls_.Get(op::kGetNext, key_, found);
        if (s == 0 && k.Value(found) != value) break;  // gone: this is the next after its place
    }
    if (s == 0) {
        // Still in its place: the same bytes, or for a unique key the same value.
        if (exact) *exact = found == record || (!k.duplicates && k.Value(found) == value);
        return found;
    }
    if (s == kKeyNotFound) s = calls_.Get(op::kGetGreaterOrEqual, key_, found, value);
    if (s == kEndOfFile) s = calls_.Get(op::kGetLast, key_, found);
    if (s == 0) return found;
    return std::nullopt;
}

void RecordList::PageAround(const std::string& anchor, int row) {
    // Callers may ask for a row just outside the window: with 10 rows, row 10 becomes 9 and row -1
    // becomes 0, which scrolls the window by one record.
    row = std::clamp(row, 0, rows_ - 1);
    std::vector<std::string> before;  // nearest first
    std::string r;
    while (static_cast<int>(before.size()) < row && calls_.Get(op::kGetPrevious, key_, r) == 0)
        before.push_back(r);
    const bool start_reached = static_cast<int>(before.size()) < row;
    if (!before.empty()) Reposition(anchor);  // Get Previous left the place at the first read
    std::vector<std::string> after;
    while (static_cast<int>(before.size() + 1 + after.size()) < rows_ &&
           calls_.Get(op::kGetNext, key_, r) == 0)
        after.push_back(r);
    // The file ended before the window was full, so the rest comes from further back, starting at
    // the farthest record read so far. With 10 rows and the last record of 50 wanted on row 0,
    // nine earlier ones are added and the cursor ends on row 9.
    if (!start_reached && static_cast<int>(before.size() + 1 + after.size()) < rows_) {
        Reposition(before.empty() ? anchor : before.back());
        while (static_cast<int>(before.size() + 1 + after.size()) < rows_ &&
               calls_.Get(op::kGetPrevious, key_, r) == 0)
            before.push_back(r);
    }
    std::vector<std::string> page(before.rbegin(), before.rend());
    page.push_back(anchor);
    page.insert(page.end(), after.begin(), after.end());
    // The members change after the last read, so a FileInUse thrown on the way leaves the old
    // window whole.
    page_ = std::move(page);
    cursor_ = static_cast<int>(before.size());
}

void RecordList::Home() {
    std::string r;
    if (calls_.Get(op::kGetFirst, key_, r) != 0) return Clear();
    PageAround(r, 0);
}

void RecordList::End() {
    std::string r;
    if (calls_.Get(op::kGetLast, key_, r) != 0) return Clear();
    PageAround(r, rows_ - 1);
}

bool RecordList::Move(int steps) {
    if (page_.empty()) {
        Home();
        return !page_.empty();
    }
    if ((steps == 1 || steps == -1) && cursor_ + steps >= 0 &&
        cursor_ + steps < static_cast<int>(page_.size())) {
        cursor_ += steps;
        return true;
    }
    const bool forward = steps > 0;
    const int16_t operation = forward ? op::kGetNext : op::kGetPrevious;
    std::string r;
    // However large the step, this shifts the window by at most rows_ records. A window that is
    // not full takes the record by record way below.
    if (std::abs(steps) >= rows_ && static_cast<int>(page_.size()) == rows_) {
        // A page on from the window's edge: the records beyond it are the new window.
        bool exact = false;
        const std::optional<std::string> edge =
            Reposition(forward ? page_.back() : page_.front(), &exact);
        if (!edge) {
            Clear();
            return false;
        }
        // If the edge record is gone, the move is made from the current record instead.
        if (exact) {
            std::vector<std::string> found;
            while (static_cast<int>(found.size()) < rows_ && calls_.Get(operation, key_, r) == 0)
                found.push_back(r);
            const int k = static_cast<int>(found.size());
            const int before = cursor_;
            if (forward) {
                page_.insert(page_.end(), found.begin(), found.end());
                page_.erase(page_.begin(), page_.begin() + k);
                // The cursor goes to the record rows_ further on, or to the last row if there is
                // none. With 10 rows, cursor 4 and 8 records found, that is 4 + 10 - 8 = row 6;
                // with 3 found, 11 is cut to 9.
                cursor_ = k == 0 ? rows_ - 1 : std::clamp(cursor_ + rows_ - k, 0, rows_ - 1);
            } else {
                page_.insert(page_.begin(), found.rbegin(), found.rend());
                page_.resize(static_cast<size_t>(rows_));
                cursor_ = k == 0 ? 0 : std::clamp(cursor_ + k - rows_, 0, rows_ - 1);
            }
            return k > 0 || cursor_ != before;
        }
    }
    bool at = false;
    const std::optional<std::string> start = Reposition(*current(), &at);
    if (!start) {
        Clear();
        return false;
    }
    std::string target = *start;
    // A current record another program removed: its successor is already the first step on.
    int moved = !at && forward ? 1 : 0;
    while (moved < std::abs(steps) && calls_.Get(operation, key_, r) == 0) {
        target = r;
        ++moved;
    }
    const int row = std::abs(steps) == 1 ? cursor_ + steps : cursor_;
    // A copy, because PageAround replaces the page that current() points into.
    const std::string before = *current();
    PageAround(target, moved == 0 && std::abs(steps) > 1 ? (forward ? rows_ - 1 : 0) : row);
    return moved > 0 || *current() != before;
}

bool RecordList::Find(const std::string& value) {
    std::string r;
    int16_t s = calls_.Get(op::kGetGreaterOrEqual, key_, r, value);
    if (s == 0) {
        PageAround(r, 0);
        return true;
    }
    End();
    return false;
}

void RecordList::Reread() {
    if (page_.empty()) return Home();
    const int row = cursor_;
    const std::optional<std::string> r = Reposition(*current());
    if (!r) return Clear();
    PageAround(*r, row);
}

void RecordList::ChangeKey(int key) {
    // Set before the reading, so that the current record is looked up by its value in the new key.
    key_ = key;
    Reread();
}

void RecordList::ShowAround(const std::string& record, int row) {
    const std::optional<std::string> r = Reposition(record);
    if (!r) return Clear();
    PageAround(*r, row);
}

std::optional<std::string> RecordList::Reach(const std::string& record) {
    bool at = false;
    std::optional<std::string> r = Reposition(record, &at);
    // A successor standing in for a lost record is refused here, or an Update or Delete would hit
    // the wrong record.
    if (!r || !at) return std::nullopt;
    return r;
}

}  // namespace vex::vexbrowse
