/*
 * Turns each file operation into one Btrieve call over buffers that the object keeps in the
 * machine's memory. A method first fills the key or data buffer, then goes through Call, which
 * leaves the answer in FileStatus; a request turned down beforehand sets FileStatus as well. Paths
 * and key values share one key buffer. Open has to come before the operations on records, because
 * they pass on the position block it filled.
 */
#include "vex/btrieve/record_file.h"

#include <algorithm>

#include "vex/pc/dos_names.h"

namespace vex::btrieve {
namespace {

namespace code {
inline constexpr int16_t kOpen = 0, kClose = 1, kInsert = 2, kGetEqual = 5, kGetNext = 6,
                         kGetFirst = 12, kCreate = 14, kStat = 15;
}

constexpr uint16_t kKeyBufferSize = 255;
constexpr uint16_t kStatSize = kFileSpecSize + kSegmentSpecSize * 24;  // the most segments

}  // namespace

RecordFile::RecordFile(pc::Machine& machine, Btrieve& btrieve)
    : machine_(machine),
      btrieve_(btrieve),
      status_(machine),
      position_(machine, std::string(kPositionBlockSize, '\0')),
      key_(machine, std::string(kKeyBufferSize, '\0')),
      data_(machine, std::string(kMaxRecord, '\0')) {}

// Copies without a size check, so callers keep to kMaxRecord; bytes behind the new data stay as
// they were.
void RecordFile::PutData(std::string_view bytes) {
    std::span<uint8_t> to = machine_.memory().Bytes(data_.address(), bytes.size());
    std::copy(bytes.begin(), bytes.end(), to.begin());
}

// returned_ goes in as the length of the data buffer and comes back as the length of the answer.
int16_t RecordFile::Call(int16_t op, int16_t data_length, int16_t key_number) {
    status_ = 0;
    returned_ = data_length;
    btrieve_.BtrieveCall(op, status_, position_, data_.address(), returned_, key_, key_number);
    return FileStatus = status_;
}

bool RecordFile::SetPath(std::string_view path) {
    std::optional<std::string> name = pc::Utf8ToCp437(path);
    // At most 254 bytes pass, so a zero always follows the name. The explicit length 2 keeps the
    // zero byte in the search set, where a plain literal would end before it.
    if (!name || name->empty() || name->size() >= kKeyBufferSize ||
        name->find_first_of(std::string_view(" \0", 2)) != std::string::npos)
        return false;
    name->resize(kKeyBufferSize, '\0');
    key_ = *name;
    return true;
}

int16_t RecordFile::Create(std::string_view path, const FileLayout& layout, bool replace) {
    if (!SetPath(path)) return FileStatus = kInvalidFileName;
    const std::string spec = CreateBuffer(layout);
    if (spec.size() > kMaxRecord) return FileStatus = 26;  // more segments than Create takes
    PutData(spec);
    return Call(code::kCreate, static_cast<int16_t>(spec.size()), replace ? 0 : -1);
}

int16_t RecordFile::Open(std::string_view path, int16_t mode) {
    if (!SetPath(path)) return FileStatus = kInvalidFileName;
    return Call(code::kOpen, 0, mode);
}

int16_t RecordFile::Close() {
    return Call(code::kClose, 0, 0);
}

int16_t RecordFile::Stat(FileLayout& layout, uint32_t& records) {
    if (Call(code::kStat, kStatSize, 0) != 0) return FileStatus;
    // Cut to the returned length so that ReadStat cannot take older bytes in the buffer for key
    // segments. The cast restores lengths above 32767: 40000 is held as -25536.
    const std::string bytes = data_.str().substr(0, static_cast<uint16_t>(returned_));
    std::optional<FileLayout> read = ReadStat(bytes, &records);
    if (!read) return FileStatus = 22;  // the answer did not hold what it announced
    layout = std::move(*read);
    return FileStatus;
}

int16_t RecordFile::Insert(std::string_view record, int16_t key_number) {
    if (record.size() > kMaxRecord) return FileStatus = 22;  // data buffer length
    PutData(record);
    return Call(code::kInsert, static_cast<int16_t>(record.size()), key_number);
}

int16_t RecordFile::Get(int16_t op, std::string& record, int16_t key_number) {
    // record is replaced only on status 0; after a failure the caller's string is unchanged.
    if (Call(op, static_cast<int16_t>(kMaxRecord), key_number) == 0)
        record = data_.str().substr(0, static_cast<uint16_t>(returned_));
    return FileStatus;
}

int16_t RecordFile::GetEqual(std::string_view key, std::string& record, int16_t key_number) {
    if (key.size() > kKeyBufferSize) return FileStatus = 21;  // key buffer length
    std::string value(key);
    // The filler is zeros, so a key stored with trailing blanks must be passed with them.
    value.resize(kKeyBufferSize, '\0');
    key_ = value;
    return Get(code::kGetEqual, record, key_number);
}

int16_t RecordFile::GetFirst(std::string& record, int16_t key_number) {
    return Get(code::kGetFirst, record, key_number);
}

int16_t RecordFile::GetNext(std::string& record, int16_t key_number) {
    return Get(code::kGetNext, record, key_number);
}

}  // namespace vex::btrieve
