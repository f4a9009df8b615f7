/*
 * Turns a description and its records into one checksummed stream and reads such a stream back,
 * refusing it when a part disagrees. The writer gathers bytes in a buffer, which it sums and
 * writes out when the next piece would not fit; the reader sums the bytes it has taken just before
 * it refills. A writer is constructed, given its records and then finished: without that last call
 * the gathered bytes and the end are not written. The reader judges count and checksum only on
 * meeting the end mark, so a caller has the records before they are proven.
 */
#include "programs/vexrec/save_file.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "programs/vexrec/failure.h"
#include "programs/vexrec/record_file.h"

namespace vex::vexrec {

namespace {

constexpr std::array<uint8_t, 8> kMagic = {'V', 'E', 'X', 'R', 'E', 'C', 'S', 'V'};
constexpr uint16_t kVersion = 1;
// Stands where a record's length would, so the reader tells the end from another record by the
// same four bytes.
constexpr uint32_t kEndMark = 0xFFFFFFFF;
// Read and written a block at a time: one stdio call and one checksum step per block.
constexpr size_t kBlock = 1 << 20;

// Lowest byte first, whatever the CPU's own order: 300 in 2 bytes is 2Ch 01h. Bits beyond `n`
// bytes are dropped.
void PutNumber(uint8_t* out, size_t n, uint64_t value) {
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t Number(const uint8_t* in, size_t n) {
    uint64_t value = 0;
    for (size_t i = 0; i < n; ++i)
        value |= uint64_t{in[i]} << (8 * i);
    return value;
}

}  // namespace

uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t crc) {
    return static_cast<uint32_t>(crc32_z(crc, bytes.data(), bytes.size()));
}

SaveWriter::SaveWriter(std::FILE* out, std::string path, const recmgr::FileSpec& spec)
    : out_(out), path_(std::move(path)) {
    // Also gives the empty buffer a real address: zlib restarts the sum at 0 when handed a null
    // pointer.
    buffer_.reserve(kBlock);
    const std::vector<uint8_t> description = CreateBuffer(spec);
    Put(kMagic);
    std::array<uint8_t, 4> version_length;
    PutNumber(version_length.data(), 2, kVersion);
    PutNumber(version_length.data() + 2, 2, description.size());
    Put(version_length);
    Put(description);
}

// A piece larger than a block is still gathered whole; the buffer grows for it.
void SaveWriter::Put(std::span<const uint8_t> bytes) {
    if (buffer_.size() + bytes.size() > kBlock) Flush();
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void SaveWriter::Flush() {
    crc_ = Crc32(buffer_, crc_);
    Write(buffer_);
    buffer_.clear();
}

void SaveWriter::Write(std::span<const uint8_t> bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size())
        throw Failure(exit_code::kError, path_ + ": cannot write: " + std::strerror(errno));
}

// The length written is the record's own and is not compared with the description here; the reader
// refuses any other than the specified one.
void SaveWriter::Add(std::span<const uint8_t> record) {
    if (buffer_.size() + 4 + record.size() > kBlock) Flush();
    const size_t at = buffer_.size();
    buffer_.resize(at + 4 + record.size());
    PutNumber(buffer_.data() + at, 4, record.size());
    std::memcpy(buffer_.data() + at + 4, record.data(), record.size());
    ++count_;
}

void SaveWriter::Finish() {
    std::array<uint8_t, 12> end;
    PutNumber(end.data(), 4, kEndMark);
    PutNumber(end.data() + 4, 8, count_);
    Put(end);
    // The sum must take in the end mark and the count, so they are flushed before crc_ is stored;
    // the checksum itself then goes through Write, which leaves crc_ alone.
    Flush();
    std::array<uint8_t, 4> crc;
    PutNumber(crc.data(), 4, crc_);
    Write(crc);
    // fwrite may only have filled the stream's buffer, so a full disk can first show here.
    if (std::fflush(out_) != 0)
        throw Failure(exit_code::kError, path_ + ": cannot write: " + std::strerror(errno));
}

SaveReader::SaveReader(std::FILE* in, std::string path)
    : in_(in), path_(std::move(path)), buffer_(kBlock) {
    // Fill rather than Get, so that a file shorter than the magic is called no save file, not a
    // damaged one.
    if (!Fill(kMagic.size()) || !std::equal(kMagic.begin(), kMagic.end(), buffer_.data()))
        throw Failure(exit_code::kError, path_ + " is not a vexrec save file");
    next_ = kMagic.size();
    const uint64_t version = Number(Get(2, "its version"), 2);
    if (version != kVersion)
        throw Failure(exit_code::kError, path_ + " is a vexrec save file of version " +
                                             std::to_string(version) +
                                             ", which this vexrec cannot read");
    const size_t length = Number(Get(2, "its description"), 2);
    const uint8_t* description = Get(length, "its description");
    // Parsed at once, while the pointer into the buffer still holds; Next takes the record length
    // from the result.
    if (recmgr::Status s = recmgr::ParseFileSpec({description, length}, spec_);
        s != recmgr::Status::kOk)
        Damaged("its description is not a valid file specification (status " +
                std::to_string(recmgr::Code(s)) + ")");
}

// With 576 bytes left and 1004 wanted, the 576 move to the front and reading goes on behind them.
// On false they stay there, so a smaller request can still succeed.
bool SaveReader::Fill(size_t n) {
    if (end_ - next_ >= n) return true;
    // What has been taken goes into the checksum; what is left moves to the front.
    crc_ = Crc32({buffer_.data() + checked_, next_ - checked_}, crc_);
    std::memmove(buffer_.data(), buffer_.data() + next_, end_ - next_);
    end_ -= next_;
    next_ = checked_ = 0;
    // Without room for `n` bytes the loop would ask fread for none and take the 0 for the end of
    // the file.
    if (buffer_.size() < n) buffer_.resize(n);
    while (end_ < n) {
        const size_t got = std::fread(buffer_.data() + end_, 1, buffer_.size() - end_, in_);
        if (got == 0) {
            if (std::ferror(in_))
                throw Failure(exit_code::kError, path_ + ": cannot read: " + std::strerror(errno));
            return false;
        }
        end_ += got;
    }
    return true;
}

const uint8_t* SaveReader::Get(size_t n, const char* what) {
    if (!Fill(n)) Damaged(std::string("it is cut short in ") + what);
    const uint8_t* at = buffer_.data() + next_;
    next_ += n;
    return at;
}

uint32_t SaveReader::Checksum() {
    crc_ = Crc32({buffer_.data() + checked_, next_ - checked_}, crc_);
    checked_ = next_;
    return crc_;
}

void SaveReader::Damaged(const std::string& what) const {
    throw Failure(exit_code::kError, path_ + " is damaged: " + what);
}

bool SaveReader::Next(std::span<const uint8_t>& record) {
    if (ended_) return false;
    const size_t length = spec_.record_length;
    // The length and the record at once, in the common case where both are there.
    if (!Fill(4 + length)) {
        // Normal at the end too: only 16 bytes follow the last record, fewer than a length and a
        // record of 100 bytes need.
        if (!Fill(4)) Damaged("it is cut short in " + Where());
    }
    const uint64_t n = Number(buffer_.data() + next_, 4);
    if (n == kEndMark) {
        next_ += 4;
        const uint64_t count = Number(Get(8, "its end"), 8);
        // Taken before the stored checksum is passed, since the sum stops at next_.
        const uint32_t computed = Checksum();
        if (!Fill(4)) Damaged("it is cut short in its checksum");
        const uint64_t crc = Number(buffer_.data() + next_, 4);
        next_ += 4;
        checked_ = next_;  // the checksum is not part of what it sums
        if (count != count_)
            Damaged("it says it holds " + std::to_string(count) + " records, but holds " +
                    std::to_string(count_));
        if (crc != computed) Damaged("its checksum does not match its contents");
        if (Fill(1)) Damaged("there are bytes after its end");
        ended_ = true;
        return false;
    }
    if (n != length)
        Damaged(Where() + " is " + std::to_string(n) + " bytes long; the file's records are " +
                std::to_string(length));
    // Reached when the length was there but the record was not.
    if (end_ - next_ < 4 + length) Damaged("it is cut short in " + Where());
    record = {buffer_.data() + next_ + 4, length};
    next_ += 4 + length;
    ++count_;
    return true;
}

std::string SaveReader::Where() const {
    return "record " + std::to_string(count_ + 1);
}

}  // namespace vex::vexrec
