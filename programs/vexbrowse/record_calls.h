// vexbrowse's conversation with the record manager about the one file it shows: every call goes
// through the library's record-manager call (interrupt 7Bh) and is followed by the status
// window, which ends the program on any status that is not an expected condition.
//
// The expected conditions come back to the caller as the status: 4 (no such key value), 5 (a
// duplicate key), 9 (the end of the file), 80 (changed by another program meanwhile), and 84 or
// 85 (another program holds the record or the file). The Get operations turn 84 and 85 into a
// FileInUse exception, since a list that could not be read has nothing to show; the changes
// return them, for the form to offer F10 again.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "vex/btrieve/btrieve_call.h"
#include "vex/btrieve/status_window.h"
#include "vex/btrieve/variables.h"
#include "vex/pc/machine.h"

namespace vex::vexbrowse {

namespace op {
inline constexpr int16_t kOpen = 0, kClose = 1, kInsert = 2, kUpdate = 3, kDelete = 4,
                         kGetEqual = 5, kGetNext = 6, kGetPrevious = 7, kGetGreaterOrEqual = 9,
                         kGetFirst = 12, kGetLast = 13, kStat = 15;
}

inline constexpr int16_t kKeyNotFound = 4, kDuplicateKey = 5, kEndOfFile = 9, kChanged = 80;

struct FileInUse {};

inline bool InUse(int status) {
    return status == btrieve::kStatusRecordInUse || status == btrieve::kStatusFileInUse;
}

class RecordCalls {
  public:
    RecordCalls(pc::Machine& machine, btrieve::Btrieve& btrieve, btrieve::BtrieveStatus& status);

    // When the status window ends the program: the line left as an exit note, given the
    // operation and the status; may be empty.
    std::function<std::string(int operation, int status)> advice;

    // Open (normal mode) by the DOS name `name`, and Stat into `description`.
    int16_t Open(const std::string& name);
    int16_t Stat(std::string& description);
    void Close();

    // Get First, Last, Next or Previous in the order of key `key`; Get Equal and Get Greater or
    // Equal take `value` (the key's length). 0 leaves the record in `record`.
    int16_t Get(int16_t operation, int key, std::string& record, const std::string& value = {});
    int16_t Insert(const std::string& record, int key);
    int16_t Update(const std::string& record, int key);
    int16_t Delete(int key);

    void set_record_length(uint16_t length);

  private:
    int16_t Call(int16_t operation, int key);

    pc::Machine& machine_;
    btrieve::Btrieve& btrieve_;
    btrieve::BtrieveStatus& status_;
    btrieve::ByteString position_;  // kept between calls
    btrieve::ByteString data_;
    uint16_t record_length_ = 0;
};

}  // namespace vex::vexbrowse
