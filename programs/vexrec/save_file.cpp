/*
 * Writes a file description and its records as one checksummed stream of bytes, and reads such a
 * stream back. The writer puts out the head on construction, then wants Add for each record and
 * one Finish at the end, without which the stream has no end mark and reads as cut short. The
 * reader checks the head on construction, and Next then hands out records until it meets the end
 * mark and has verified what follows. Both keep a running checksum and count beside the stream, so
 * the bytes have to pass in order.
 */
#include "programs/vexrec/save_file.h"

#include <array>
#include <cerrno>
#include <cstring>

#include "programs/vexrec/failure.h"
#include "programs/vexrec/record_file.h"

namespace vex::vexrec {

namespace {

constexpr std::array<uint8_t, 8> kMagic = {'V', 'E', 'X', 'R', 'E', 'C', 'S', 'V'};
constexpr uint16_t kVersion = 1;
// Stands where a record's length would, so a reader learns that the records are over without
// knowing their number beforehand.
constexpr uint32_t kEndMark = 0xFFFFFFFF;

constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        // One step per bit, lowest bit first: for n = 128 seven shifts leave 1, and the eighth
        // gives 0xEDB88320 itself.
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> kTable = MakeTable();

template <size_t N>
void PutNumber(std::array<uint8_t, N>& out, uint64_t value) {
    for (size_t i = 0; i < N; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

template <size_t N>
uint64_t Number(const std::array<uint8_t, N>& in) {
    uint64_t value = 0;
    for (size_t i = 0; i < N; ++i)
        value |= uint64_t{in[i]} << (8 * i);
    return value;
}

}  // namespace

uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t crc) {
    // The inversion here undoes the one on return, so a sum can be continued piece by piece:
    // Crc32(b, Crc32(a)) is the sum of a followed by b.
    crc = ~crc;
    for (uint8_t b : bytes)
        crc = kTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

SaveWriter::SaveWriter(std::FILE* out, std::string path, const recmgr::FileSpec& spec)
    : out_(out), path_(std::move(path)) {
    const std::vector<uint8_t> description = CreateBuffer(spec);
    Put(kMagic);
    std::array<uint8_t, 2> version, length;
    PutNumber(version, kVersion);
    PutNumber(length, description.size());
    Put(version);
    Put(length);
    Put(description);
}

void SaveWriter::Put(std::span<const uint8_t> bytes) {
    crc_ = Crc32(bytes, crc_);
    if (std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size())
        throw Failure(exit_code::kError, path_ + ": cannot write: " + std::strerror(errno));
}

void SaveWriter::Add(std::span<const uint8_t> record) {
    std::array<uint8_t, 4> length;
    PutNumber(length, record.size());
    Put(length);
    Put(record);
    ++count_;
}

void SaveWriter::Finish() {
    std::array<uint8_t, 4> end;
    std::array<uint8_t, 8> count;
    PutNumber(end, kEndMark);
    PutNumber(count, count_);
    Put(end);
    Put(count);
    std::array<uint8_t, 4> crc;
    // Written past Put, because the checksum covers the bytes before it and not itself. The flush
    // brings out errors that fwrite's buffer would still hide.
    PutNumber(crc, crc_);
    if (std::fwrite(crc.data(), 1, crc.size(), out_) != crc.size() || std::fflush(out_) != 0)
        throw Failure(exit_code::kError, path_ + ": cannot write: " + std::strerror(errno));
}

SaveReader::SaveReader(std::FILE* in, std::string path) : in_(in), path_(std::move(path)) {
    std::array<uint8_t, 8> magic{};
    // Read past Get, so that a file too short for the magic is called foreign, not damaged.
    if (std::fread(magic.data(), 1, magic.size(), in_) != magic.size() || magic != kMagic)
        throw Failure(exit_code::kError, path_ + " is not a vexrec save file");
    crc_ = Crc32(magic);
    std::array<uint8_t, 2> version, length;
    Get(version, "its version");
    if (Number(version) != kVersion)
        throw Failure(exit_code::kError, path_ + " is a vexrec save file of version " +
                                             std::to_string(Number(version)) +
                                             ", which this vexrec cannot read");
    Get(length, "its description");
    // Two bytes of length bound this to 65535 bytes.
    std::vector<uint8_t> description(Number(length));
    Get(description, "its description");
    if (recmgr::Status s = recmgr::ParseFileSpec(description, spec_); s != recmgr::Status::kOk)
        Damaged("its description is not a valid file specification (status " +
                std::to_string(recmgr::Code(s)) + ")");
    record_.resize(spec_.record_length);
}

void SaveReader::Get(std::span<uint8_t> bytes, const char* what) {
    if (std::fread(bytes.data(), 1, bytes.size(), in_) != bytes.size()) {
        if (std::ferror(in_))
            throw Failure(exit_code::kError, path_ + ": cannot read: " + std::strerror(errno));
        Damaged(std::string("it is cut short in ") + what);
    }
    crc_ = Crc32(bytes, crc_);
}

void SaveReader::Damaged(const std::string& what) const {
    throw Failure(exit_code::kError, path_ + " is damaged: " + what);
}

bool SaveReader::Next(std::span<const uint8_t>& record) {
    if (ended_) return false;
    std::array<uint8_t, 4> length;
    const std::string where = "record " + std::to_string(count_ + 1);
    Get(length, where.c_str());
    const uint64_t n = Number(length);
    if (n == kEndMark) {
        std::array<uint8_t, 8> count;
        Get(count, "its end");
        // Kept before the stored checksum is read, which must not enter the sum. The count is
        // compared first, so that a wrong count is named as such.
        const uint32_t computed = crc_;
        std::array<uint8_t, 4> crc;
        if (std::fread(crc.data(), 1, crc.size(), in_) != crc.size())
            Damaged("it is cut short in its checksum");
        if (Number(count) != count_)
            Damaged("it says it holds " + std::to_string(Number(count)) + " records, but holds " +
                    std::to_string(count_));
        if (Number(crc) != computed) Damaged("its checksum does not match its contents");
        if (std::fgetc(in_) != EOF) Damaged("there are bytes after its end");
        ended_ = true;
        return false;
    }
    // Refused before the bytes are read: n does not set how much goes into record_, which the
    // constructor sized.
    if (n != spec_.record_length)
        Damaged(where + " is " + std::to_string(n) + " bytes long; the file's records are " +
                std::to_string(spec_.record_length));
    Get(record_, where.c_str());
    ++count_;
    record = record_;
    return true;
}

}  // namespace vex::vexrec
