// The record manager's operations on byte buffers: the caller's position block, data buffer and
// key buffer, each exactly as long as the caller says. Every length is checked before a byte
// is read or written, so no operation touches anything outside the buffers it was given.
//
// The position block (128 bytes) carries a signature, this engine's instance number and a
// handle into the open-file table; a block without them answers 3, a block whose file has no
// current record answers 8 to the operations that need one. The table keeps, per open file,
// the storage's connection and the current record (its address and bytes), from which Get
// Next and Get Previous continue in the order of whichever key they are given.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "vex/pc/api.h"
#include "vex/recmgr/status.h"
#include "vex/recmgr/storage.h"

namespace vex::recmgr {

namespace op {
inline constexpr uint16_t kOpen = 0, kClose = 1, kInsert = 2, kUpdate = 3, kDelete = 4,
                          kGetEqual = 5, kGetNext = 6, kGetPrevious = 7, kGetGreaterOrEqual = 9,
                          kGetFirst = 12, kGetLast = 13, kCreate = 14, kStat = 15, kVersion = 26;
}

inline constexpr size_t kPositionBlockSize = 128;
using PositionBlock = std::span<uint8_t, kPositionBlockSize>;

// What one call hands over. `data` is as long as the data length offered; `data_length`
// comes back as the length the operation returns (unchanged by operations that return none).
struct VEX_API Request {
    uint16_t operation = 0;
    std::span<uint8_t> position;
    std::span<uint8_t> data;
    uint16_t data_length = 0;
    std::span<uint8_t> key;
    int8_t key_number = 0;
};

class VEX_API Engine {
  public:
    explicit Engine(std::unique_ptr<Storage> storage);
    ~Engine();

    // Runs request.operation; any code this engine does not serve answers 1.
    Status Call(Request& request);

    // Version: 5 bytes (version word, revision word, 'V') when offered; nothing for length 0.
    // On a server storage it first reaches the server (2 when it cannot) and, when 10 bytes
    // are offered, adds the server's version word, revision word and 'S'.
    Status Version(std::span<uint8_t> data, uint16_t& length);
    // The file name is the key buffer up to the first blank or NUL. Key number -1 never
    // replaces an existing file (59); 0 replaces a record-manager file nobody has open.
    Status Create(std::span<const uint8_t> name, std::span<const uint8_t> spec, int key_number);
    // Key number is the open mode: 0 normal, -1 accelerated, -3 verify (all three as normal
    // here), -2 read-only, -4 exclusive.
    Status Open(PositionBlock position, std::span<const uint8_t> name, int mode);
    Status Close(PositionBlock position);
    // Insert and Update take exactly one record; the key buffer receives the value of key
    // `key_number`, which becomes the path of the current record.
    Status Insert(PositionBlock position, std::span<const uint8_t> record, std::span<uint8_t> key,
                  int key_number);
    Status Update(PositionBlock position, std::span<const uint8_t> record, std::span<uint8_t> key,
                  int key_number);
    Status Delete(PositionBlock position, int key_number);
    // The Get operations write the record into `data` (at least record length offered) and
    // set `length` to the record length; Get Equal reads the key value from the key buffer,
    // the others write the found record's key value into it.
    Status GetEqual(PositionBlock position, std::span<uint8_t> data, uint16_t& length,
                    std::span<uint8_t> key, int key_number);
    Status GetNext(PositionBlock position, std::span<uint8_t> data, uint16_t& length,
                   std::span<uint8_t> key, int key_number);
    Status GetPrevious(PositionBlock position, std::span<uint8_t> data, uint16_t& length,
                       std::span<uint8_t> key, int key_number);
    Status GetFirst(PositionBlock position, std::span<uint8_t> data, uint16_t& length,
                    std::span<uint8_t> key, int key_number);
    Status GetLast(PositionBlock position, std::span<uint8_t> data, uint16_t& length,
                   std::span<uint8_t> key, int key_number);
    // The first record whose key value is at least the key buffer's (9 when there is none);
    // the key buffer receives the found record's value.
    Status GetGreaterOrEqual(PositionBlock position, std::span<uint8_t> data, uint16_t& length,
                             std::span<uint8_t> key, int key_number);
    // The file's specification in Create's layout, with the record count and each key's
    // number of distinct values in the unused bytes.
    Status Stat(PositionBlock position, std::span<uint8_t> data, uint16_t& length);

    // Beyond the interrupt interface, for the maintenance tool: every record of `next` added
    // to the open file as one change where the storage has transactions (all or none), each
    // checked for the record length first (22). `count` receives the records added, or the
    // number (from 1) of the record that failed. The file has no current record afterwards.
    Status InsertAll(PositionBlock position, const StoredFile::RecordSource& next, uint64_t& count);
    // Every record of the open file in the order of key `key_number`, handed to `each` until it
    // answers false (see StoredFile::ReadAll). The file has no current record afterwards.
    Status ReadAll(PositionBlock position, int key_number, const StoredFile::RecordVisitor& each);
    // The storage's own consistency check of the open file (see StoredFile::CheckStorage).
    Status CheckStorage(PositionBlock position, std::string& findings);

    size_t open_files() const { return open_.size(); }
    const Storage& storage() const { return *storage_; }

  private:
    struct OpenFile {
        std::unique_ptr<StoredFile> file;
        OpenMode mode = OpenMode::kNormal;
        bool positioned = false;       // Get Next and Get Previous have a place to go on from
        bool current_exists = false;   // and Update and Delete a record to work on
        int64_t id = 0;                // the current record's physical address
        std::vector<uint8_t> record;   // and its bytes as last read or written
        std::vector<uint8_t> scratch;  // a key value or a record in passing
    };

    OpenFile* Find(PositionBlock position);
    // The checks Insert and Update share: an open file that may be changed, a valid key, a
    // record of the record length and a key buffer that holds the key. Sets `f` when they pass.
    Status CheckWrite(PositionBlock position, std::span<const uint8_t> record,
                      std::span<uint8_t> key, int key_number, OpenFile*& f);
    // `from_key`: kAfter starts from the key buffer's value before every record of it.
    Status Get(PositionBlock position, Seek seek, std::span<uint8_t> data, uint16_t& length,
               std::span<uint8_t> key, int key_number, bool from_key = false);

    std::unique_ptr<Storage> storage_;
    uint32_t instance_;
    uint32_t next_handle_ = 1;
    std::unordered_map<uint32_t, OpenFile> open_;
};

// The file name a key buffer holds: its bytes up to the first blank or NUL.
VEX_API std::string FileName(std::span<const uint8_t> key);

}  // namespace vex::recmgr
