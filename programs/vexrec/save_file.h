// vexrec's save file: a record-manager file's description and records, byte for byte, in a form
// that does not depend on the storage. All numbers little-endian:
//
//   "VEXRECSV"              8 bytes: what the file is
//   version                 2 bytes: 1
//   description length D    2 bytes
//   description             D bytes: the file and key specifications in Create's layout
//   records                 each: its length (4 bytes, the record length) and its bytes
//   end mark                4 bytes: FFFFFFFFh
//   record count            8 bytes
//   checksum                4 bytes: CRC-32 (the one of zip and PNG) of every byte before it
//
// A reader checks every part: a file that is not one, of another version, cut short, with a
// record of the wrong length, a count that does not match, bytes after the end or a checksum that
// does not match is refused with what is wrong.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "vex/recmgr/file_spec.h"

namespace vex::vexrec {

// The CRC-32 of `bytes` continued from `crc` (0 to start): zlib's, sliced and using the CPU's
// carry-less multiply where it has one.
uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t crc = 0);

class SaveWriter {
  public:
    // Writes to `out` (binary, owned by the caller); `path` names it in messages.
    SaveWriter(std::FILE* out, std::string path, const recmgr::FileSpec& spec);
    void Add(std::span<const uint8_t> record);
    // Writes the end; throws Failure when anything could not be written.
    void Finish();
    uint64_t count() const { return count_; }

  private:
    void Put(std::span<const uint8_t> bytes);
    // Writes out what is gathered, its checksum taken.
    void Flush();
    void Write(std::span<const uint8_t> bytes);
    std::FILE* out_;
    std::string path_;
    std::vector<uint8_t> buffer_;  // gathered, written a block at a time
    uint32_t crc_ = 0;             // of every byte written out
    uint64_t count_ = 0;
};

class SaveReader {
  public:
    // Reads the start of `in`; throws Failure when it is not a save file of ours.
    SaveReader(std::FILE* in, std::string path);
    const recmgr::FileSpec& spec() const { return spec_; }
    // The next record, valid until the next call; false at the end, which has been checked
    // (count and checksum). Throws Failure for anything damaged.
    bool Next(std::span<const uint8_t>& record);
    uint64_t count() const { return count_; }

  private:
    // Makes `n` bytes from next_ on present in the buffer, reading a block at a time; false
    // when the file ends before.
    bool Fill(size_t n);
    // The next `n` bytes (valid until the next Fill); a file cut short is damaged in `what`.
    const uint8_t* Get(size_t n, const char* what);
    // The checksum of every byte before next_.
    uint32_t Checksum();
    std::string Where() const;
    [[noreturn]] void Damaged(const std::string& what) const;
    std::FILE* in_;
    std::string path_;
    recmgr::FileSpec spec_;
    std::vector<uint8_t> buffer_;
    size_t next_ = 0;     // the first byte not yet taken
    size_t end_ = 0;      // the end of what was read
    size_t checked_ = 0;  // the bytes before it are in crc_
    uint32_t crc_ = 0;
    uint64_t count_ = 0;
    bool ended_ = false;
};

}  // namespace vex::vexrec
