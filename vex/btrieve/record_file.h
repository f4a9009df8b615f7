// A record-manager file of the program's own, through the record-manager call: made from a
// FileLayout (file_layout.h) and reached by its path, with the record buffer, key buffer and
// position block kept here. Each routine makes one call and answers its status, which it also
// leaves in FileStatus: 0 success, else the record manager's status (4 key not found, 9 end of
// file, 12 file not found, 59 file already there, ...; see ShowBtrieveStatus's messages), or 20
// when no record manager is loaded.
//
// Paths are the host's (UTF-8), absolute or from the current folder, up to 255 bytes; the
// record manager finds them by its own name rule (an entry of exactly that name, else one that
// differs only in the case of its letters). A path it cannot carry (empty, with a blank, or
// with a character code page 437 lacks) answers 11, invalid file name, without a call.
// With the record manager on a server (RECMGR_SERVER) the path is the file's name there.
//
// One RecordFile holds one file open at a time; Close it before the machine ends (the record
// manager closes what is left open when it is unloaded).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vex/btrieve/btrieve_call.h"
#include "vex/btrieve/file_layout.h"
#include "vex/btrieve/variables.h"
#include "vex/pc/api.h"
#include "vex/pc/machine.h"

namespace vex::btrieve {

// The open modes of RecordFile::Open.
namespace open_mode {
// Normal (read and write), read-only (changes answer 46), exclusive (no other program may open it
// meanwhile).
inline constexpr int16_t kNormal = 0, kReadOnly = -2, kExclusive = -4;
}  // namespace open_mode

// One file of the program's own, through the record-manager call.
class VEX_API RecordFile {
  public:
    // The status of a path the call cannot carry.
    static constexpr int16_t kInvalidFileName = 11;
    static constexpr uint16_t kMaxRecord = 4090;  // the longest record a 4096-byte page holds

    // Calls through `btrieve` on `machine`, whose conventional memory holds the buffers.
    RecordFile(pc::Machine& machine, Btrieve& btrieve);

    int16_t FileStatus = 0;  // the status of the last call

    // Makes an empty file described by `layout` (Create). An existing file stays as it is and
    // answers 59, unless `replace`: then a record-manager file nobody has open is emptied and
    // given the new description. The description's faults are Create's statuses: 24 page size,
    // 28 record length, 26 number of keys, 27 key position, 29 key length, 45 key flags.
    int16_t Create(std::string_view path, const FileLayout& layout, bool replace = false);
    // Opens the file at `path` in `mode` (open_mode); 12 when there is none.
    int16_t Open(std::string_view path, int16_t mode = open_mode::kNormal);
    // Closes the open file; 3 when none is open.
    int16_t Close();
    // The open file's description and record count (Stat).
    int16_t Stat(FileLayout& layout, uint32_t& records);
    // Adds one record (exactly the record length); it becomes the current record of key
    // `key_number`'s order. 5 when a key that allows no duplicates already has its value.
    int16_t Insert(std::string_view record, int16_t key_number = 0);
    // The first record whose key `key_number` has the value `key` (the key's full length).
    int16_t GetEqual(std::string_view key, std::string& record, int16_t key_number = 0);
    // The first record, and the next ones, in the order of key `key_number`; 9 past the last.
    int16_t GetFirst(std::string& record, int16_t key_number = 0);
    int16_t GetNext(std::string& record, int16_t key_number = 0);

  private:
    int16_t Call(int16_t op, int16_t data_length, int16_t key_number);
    int16_t Get(int16_t op, std::string& record, int16_t key_number);
    bool SetPath(std::string_view path);
    void PutData(std::string_view bytes);

    pc::Machine& machine_;
    Btrieve& btrieve_;
    Word status_;
    ByteString position_, key_, data_;
    int16_t returned_ = 0;  // the data length the last call returned
};

}  // namespace vex::btrieve
