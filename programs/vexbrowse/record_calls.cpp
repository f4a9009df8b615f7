/*
 * Carries out each operation by loading the shared Btrieve variables and handing over to Call,
 * which issues the call, keeps the place in the file and runs the status window. One position
 * block and one data buffer serve all operations, so a read overwrites what the last one left. The
 * order is Open, Stat, then set_record_length, after which Get, Insert and Update know how many
 * bytes a record has. Update and Delete act on the record the position block stands on, so a read
 * has to come first.
 */
#include "programs/vexbrowse/record_calls.h"

#include <algorithm>

#include "vex/dos/exit_notes.h"
#include "vex/dos/program_end.h"

namespace vex::vexbrowse {

namespace {

// A key buffer long enough for any key value and any file name the call takes.
constexpr size_t kKeyBufferSize = 255;
// A data buffer long enough for Stat's description of the most segments a file may have.
constexpr size_t kStatSize = 16 + 16 * 24;

}  // namespace

RecordCalls::RecordCalls(pc::Machine& machine, btrieve::Btrieve& btrieve,
                         btrieve::BtrieveStatus& status)
    : machine_(machine),
      btrieve_(btrieve),
      status_(status),
      position_(machine, std::string(btrieve::kPositionBlockSize, ' ')),
      data_(machine, std::string(kStatSize, ' ')) {}

// Keeps room for Stat's 400 bytes even when records are shorter: a length of 20 leaves a buffer of
// 400, one of 1000 makes it 1000.
void RecordCalls::set_record_length(uint16_t length) {
    record_length_ = length;
    data_ = std::string(std::max<size_t>(length, kStatSize), ' ');
}

int16_t RecordCalls::Call(int16_t operation, int key) {
    btrieve::Btrieve& b = btrieve_;
    b.BtrOp = operation;
    b.BtrStatus = 0;
    b.BtrKeyNum = static_cast<int16_t>(key);
    b.BtrPosBlock = position_;
    b.BtrieveCall(b.BtrOp, b.BtrStatus, b.BtrPosBlock, data_.address(), b.BtrDataLen, b.BtrKeyBuf,
                  b.BtrKeyNum);
    // Taken back before the status window runs, since the next call has to go on from the place
    // this one reached; otherwise Get Next would start from the old place again.
    position_ = b.BtrPosBlock;
    try {
        status_.ShowBtrieveStatus();
    } catch (const dos::ProgramEnd&) {
        // An unset std::function throws when called, and that exception would take the place of
        // ProgramEnd.
        if (advice) {
            if (std::string line = advice(b.BtrOp, b.BtrStatus); !line.empty())
                dos::LeaveExitNote(std::move(line));
        }
        throw;
    }
    return b.BtrStatus;
}

int16_t RecordCalls::Open(const std::string& name) {
    std::string key = name;
    key.resize(std::max(kKeyBufferSize, name.size() + 1), ' ');
    btrieve_.BtrKeyBuf = key;
    btrieve_.BtrDataLen = 0;
    return Call(op::kOpen, 0);
}

int16_t RecordCalls::Stat(std::string& description) {
    btrieve_.BtrKeyBuf = std::string(kKeyBufferSize, ' ');
    btrieve_.BtrDataLen = static_cast<int16_t>(kStatSize);
    const int16_t s = Call(op::kStat, 0);
    // The length returned sits in a signed 16-bit variable, so it is read as unsigned: 40000 is
    // held there as -25536. On any other status the caller's string stays as it was.
    if (s == 0)
        description = data_.str().substr(
            0, std::min<size_t>(static_cast<uint16_t>(btrieve_.BtrDataLen), data_.size()));
    return s;
}

void RecordCalls::Close() {
    btrieve_.BtrDataLen = 0;
    Call(op::kClose, 0);
}

int16_t RecordCalls::Get(int16_t operation, int key, std::string& record,
                         const std::string& value) {
    std::string k = value;
    k.resize(kKeyBufferSize, ' ');
    btrieve_.BtrKeyBuf = k;
    btrieve_.BtrDataLen = static_cast<int16_t>(record_length_);
    const int16_t s = Call(operation, key);
    // Thrown before the record is assigned, so the caller's string keeps its former content.
    if (InUse(s)) throw FileInUse{};
    if (s == 0) record = data_.str().substr(0, record_length_);
    return s;
}

int16_t RecordCalls::Insert(const std::string& record, int key) {
    btrieve_.BtrKeyBuf = std::string(kKeyBufferSize, ' ');
    // The copy runs for the size of the record while the length sent is record_length_, so the two
    // have to agree.
    for (size_t i = 0; i < record.size(); ++i)
        machine_.memory().Write8(data_.address() + static_cast<int>(i),
                                 static_cast<uint8_t>(record[i]));
    btrieve_.BtrDataLen = static_cast<int16_t>(record_length_);
    return Call(op::kInsert, key);
}

int16_t RecordCalls::Update(const std::string& record, int key) {
    btrieve_.BtrKeyBuf = std::string(kKeyBufferSize, ' ');
    for (size_t i = 0; i < record.size(); ++i)
        machine_.memory().Write8(data_.address() + static_cast<int>(i),
                                 static_cast<uint8_t>(record[i]));
    btrieve_.BtrDataLen = static_cast<int16_t>(record_length_);
    return Call(op::kUpdate, key);
}

int16_t RecordCalls::Delete(int key) {
    btrieve_.BtrKeyBuf = std::string(kKeyBufferSize, ' ');
    btrieve_.BtrDataLen = 0;
    return Call(op::kDelete, key);
}

}  // namespace vex::vexbrowse
