/*
 * Carries out numbered file operations on the caller's byte buffers and hands the actual storing
 * to a Storage. Call picks the operation from its code; Open asks the storage for a file, puts it
 * in the open-file table and writes the handle into the position block. Later calls pass that
 * block to Find, which leads back to the table entry and its current record. The reading
 * operations meet in Get, which moves the current record that Update and Delete then work on.
 * Inserts and reads replace the current record only after the storage has succeeded, so a failed
 * one leaves the earlier position standing.
 */
#include "vex/recmgr/engine.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>

namespace vex::recmgr {
namespace {

constexpr uint8_t kSignature[4] = {'V', 'X', 'R', 'M'};
constexpr uint16_t kVersion = 1, kRevision = 0;

// Lowest byte first, the counterpart of Write32. The top byte is widened to unsigned before its
// shift, because a byte of 0x80 or more shifted by 24 would not fit in an int.
uint32_t Read32(std::span<const uint8_t> b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

// Stores the lowest byte first on every platform: 0x01020304 becomes 04 03 02 01.
void Write32(std::span<uint8_t> b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = (v >> (8 * i)) & 0xFF;
}

// The count is cast to int so that the comparison stays signed. Key numbers index the vector
// directly after this check, so it has to come first.
bool ValidKey(const FileSpec& spec, int key_number) {
    return key_number >= 0 && key_number < static_cast<int>(spec.keys.size());
}

}  // namespace

// A buffer without a blank or NUL is taken whole. One that starts with either gives an empty name,
// which Create and Open refuse.
std::string FileName(std::span<const uint8_t> key) {
    auto end = std::find_if(key.begin(), key.end(), [](uint8_t c) { return c == ' ' || c == 0; });
    return std::string(key.begin(), end);
}

// The random instance number goes into each block Open fills, so a block left over from another
// engine is refused by Find unless both drew the same number.
Engine::Engine(std::unique_ptr<Storage> storage)
    : storage_(std::move(storage)), instance_(std::random_device{}()) {}

// Members are destroyed in reverse order of declaration, so the open files go before the storage
// they came from.
Engine::~Engine() = default;

Status Engine::Call(Request& r) {
    // Taking the first 128 bytes of a shorter span is undefined, so the view is made only when a
    // case below asks for it, after the length check. Version and Create never ask.
    auto position = [&r]() { return PositionBlock(r.position.first<kPositionBlockSize>()); };
    // The codes 0 to 7 run without a gap from Open to Get Previous, so one comparison covers them;
    // a new operation that takes a block must be added here. An unknown code such as 8 skips the
    // length check and answers kInvalidOperation even with a short block.
    const bool with_position =
        r.operation <= op::kGetPrevious || r.operation == op::kGetGreaterOrEqual ||
        r.operation == op::kGetFirst || r.operation == op::kGetLast || r.operation == op::kStat;
    if (with_position && r.position.size() < kPositionBlockSize)
        return Status::kPositionBlockTooShort;
    switch (r.operation) {
        case op::kVersion:
            return Version(r.data, r.data_length);
        case op::kCreate:
            return Create(r.key, r.data, r.key_number);
        case op::kOpen:
            return Open(position(), r.key, r.key_number);
        case op::kClose:
            return Close(position());
        case op::kInsert:
            return Insert(position(), r.data, r.key, r.key_number);
        case op::kUpdate:
            return Update(position(), r.data, r.key, r.key_number);
        case op::kDelete:
            return Delete(position(), r.key_number);
        case op::kGetEqual:
            return GetEqual(position(), r.data, r.data_length, r.key, r.key_number);
        case op::kGetNext:
            return GetNext(position(), r.data, r.data_length, r.key, r.key_number);
        case op::kGetPrevious:
            return GetPrevious(position(), r.data, r.data_length, r.key, r.key_number);
        case op::kGetGreaterOrEqual:
            return GetGreaterOrEqual(position(), r.data, r.data_length, r.key, r.key_number);
        case op::kGetFirst:
            return GetFirst(position(), r.data, r.data_length, r.key, r.key_number);
        case op::kGetLast:
            return GetLast(position(), r.data, r.data_length, r.key, r.key_number);
        case op::kStat:
            return Stat(position(), r.data, r.data_length);
        default:
            return Status::kInvalidOperation;
    }
}

Status Engine::Version(std::span<uint8_t> data, uint16_t& length) {
    int server_version = 0;
    // Reached before the buffer is looked at, so a call with no data buffer still reports a server
    // that cannot be reached.
    if (Status s = storage_->Reach(server_version); s != Status::kOk) return s;
    if (data.empty()) {
        length = 0;
        return Status::kOk;
    }
    // A buffer of 1 to 4 bytes fails, and `length` keeps its value.
    if (data.size() < 5) return Status::kDataBufferLength;
    auto word = [&data](size_t at, uint16_t value) {
        data[at] = value & 0xFF;
        data[at + 1] = value >> 8;
    };
    word(0, kVersion);
    word(2, kRevision);
    data[4] = 'V';
    length = 5;
    // A buffer of 5 to 9 bytes gets the first entry alone. The server's number is split at 10000:
    // 160004 is written as the words 16 and 4.
    if (server_version > 0 && data.size() >= 10) {
        word(5, static_cast<uint16_t>(server_version / 10000));
        word(7, static_cast<uint16_t>(server_version % 10000));
        data[9] = 'S';
        length = 10;
    }
    return Status::kOk;
}

Status Engine::Create(std::span<const uint8_t> name, std::span<const uint8_t> spec_bytes,
                      int key_number) {
    if (key_number != -1 && key_number != 0) return Status::kInvalidKeyNumber;
    std::string file = FileName(name);
    if (file.empty()) return Status::kInvalidFileName;
    FileSpec spec;
    if (Status s = ParseFileSpec(spec_bytes, spec); s != Status::kOk) return s;
    // The last argument is true for key number 0, the one that permits replacing a file.
    return storage_->Create(file, spec, key_number == 0);
}

Status Engine::Open(PositionBlock position, std::span<const uint8_t> name, int mode) {
    OpenMode open_mode;
    switch (mode) {
        case 0:
        case -1:
        case -3:
            open_mode = OpenMode::kNormal;
            break;
        case -2:
            open_mode = OpenMode::kReadOnly;
            break;
        case -4:
            open_mode = OpenMode::kExclusive;
            break;
        default:
            return Status::kIncompatibleMode;
    }
    std::string file = FileName(name);
    if (file.empty()) return Status::kInvalidFileName;
    std::unique_ptr<StoredFile> stored;
    // Nothing has been entered in the table or written to the block yet, so a failed open leaves
    // both as they were.
    if (Status s = storage_->Open(file, open_mode, stored); s != Status::kOk) return s;

    // Handles count upwards instead of being reused at once, so a block kept after Close does not
    // lead to a file opened later.
    uint32_t handle = next_handle_++;
    OpenFile& entry = open_[handle];
    entry.file = std::move(stored);
    entry.mode = open_mode;
    // Sized once here, because Insert, Update and Get copy a whole record into it without checking
    // its size.
    entry.record.resize(entry.file->spec().record_length);
    entry.scratch.resize(std::max<size_t>(entry.file->spec().record_length, 255));

    // Bytes 0-3 hold the signature, 4-7 the instance number and 8-11 the handle; the rest of the
    // block stays zero. Find and Close read the same offsets.
    std::fill(position.begin(), position.end(), 0);
    std::memcpy(position.data(), kSignature, sizeof kSignature);
    Write32(position, 4, instance_);
    Write32(position, 8, handle);
    return Status::kOk;
}

// Null stands for a foreign block, another engine's block and a closed file alike. The pointer
// stays good while other files are opened or closed, since the map does not move its entries, but
// not after this file's own Close.
Engine::OpenFile* Engine::Find(PositionBlock position) {
    if (std::memcmp(position.data(), kSignature, sizeof kSignature) != 0) return nullptr;
    if (Read32(position, 4) != instance_) return nullptr;
    auto it = open_.find(Read32(position, 8));
    return it == open_.end() ? nullptr : &it->second;
}

Status Engine::Close(PositionBlock position) {
    if (!Find(position)) return Status::kFileNotOpen;
    // Erasing the entry destroys its StoredFile too. The block keeps its bytes, but its handle is
    // no longer in the table, so a second Close answers kFileNotOpen.
    open_.erase(Read32(position, 8));
    return Status::kOk;
}

// The first failing check decides the status, and `f` is left alone unless all pass. Nothing is
// written here, so a refused call changes neither the file nor the key buffer.
Status Engine::CheckWrite(PositionBlock position, std::span<const uint8_t> record,
                          std::span<uint8_t> key, int key_number, OpenFile*& f) {
    OpenFile* open = Find(position);
    if (!open) return Status::kFileNotOpen;
    const FileSpec& spec = open->file->spec();
    if (open->mode == OpenMode::kReadOnly) return Status::kAccessDenied;
    if (!ValidKey(spec, key_number)) return Status::kInvalidKeyNumber;
    if (record.size() != spec.record_length) return Status::kDataBufferLength;
    if (key.size() < spec.keys[key_number].length()) return Status::kKeyBufferTooShort;
    f = open;
    return Status::kOk;
}

Status Engine::Insert(PositionBlock position, std::span<const uint8_t> record,
                      std::span<uint8_t> key, int key_number) {
    OpenFile* f = nullptr;
    if (Status s = CheckWrite(position, record, key, key_number, f); s != Status::kOk) return s;
    const KeySpec& k = f->file->spec().keys[key_number];

    int64_t id = 0;
    // The storage comes first: if it refuses the record, the current record and the key buffer
    // stay as they were.
    if (Status s = f->file->Insert(record, id); s != Status::kOk) return s;
    std::copy(record.begin(), record.end(), f->record.begin());
    f->id = id;
    f->positioned = f->current_exists = true;
    k.Extract(record, key);
    return Status::kOk;
}

Status Engine::InsertAll(PositionBlock position, const StoredFile::RecordSource& next,
                         uint64_t& count) {
    count = 0;
    OpenFile* f = Find(position);
    if (!f) return Status::kFileNotOpen;
    if (f->mode == OpenMode::kReadOnly) return Status::kAccessDenied;
    const size_t length = f->file->spec().record_length;
    // Cleared before the load starts, so the file has no current record even when the load fails.
    f->positioned = f->current_exists = false;
    // Puts the length check between the source and the storage. A record of the wrong size turns
    // into a failing status that ends the load, while the source's own end or error passes through
    // unchanged.
    const StoredFile::RecordSource checked = [&](std::span<const uint8_t>& record) {
        Status s = next(record);
        if (s == Status::kOk && record.size() != length) return Status::kDataBufferLength;
        return s;
    };
    return f->file->InsertAll(checked, count);
}

Status Engine::ReadAll(PositionBlock position, int key_number,
                       const StoredFile::RecordVisitor& each) {
    OpenFile* f = Find(position);
    if (!f) return Status::kFileNotOpen;
    if (!ValidKey(f->file->spec(), key_number)) return Status::kInvalidKeyNumber;
    // Cleared before reading, so the position is gone even if the visitor stops at the first
    // record.
    f->positioned = f->current_exists = false;
    return f->file->ReadAll(key_number, each);
}

Status Engine::CheckStorage(PositionBlock position, std::string& findings) {
    OpenFile* f = Find(position);
    if (!f) return Status::kFileNotOpen;
    return f->file->CheckStorage(findings);
}

Status Engine::Update(PositionBlock position, std::span<const uint8_t> record,
                      std::span<uint8_t> key, int key_number) {
    OpenFile* f = nullptr;
    if (Status s = CheckWrite(position, record, key, key_number, f); s != Status::kOk) return s;
    const FileSpec& spec = f->file->spec();
    const KeySpec& k = spec.keys[key_number];
    if (!f->current_exists) return Status::kInvalidPositioning;
    // Every key is compared, not just `key_number`, and against the bytes last read or written
    // through this block. One changed value in a key that is not modifiable refuses the whole
    // update.
    for (const KeySpec& each : spec.keys)
        if (!each.modifiable() && !each.SameValue(f->record, record))
            return Status::kKeyNotModifiable;

    // The storage gets the old bytes along with the new ones, so f->record may be overwritten only
    // after this call.
    if (Status s = f->file->Update(f->id, f->record, record); s != Status::kOk) return s;
    std::copy(record.begin(), record.end(), f->record.begin());
    k.Extract(record, key);
    return Status::kOk;
}

Status Engine::Delete(PositionBlock position, int key_number) {
    OpenFile* f = Find(position);
    if (!f) return Status::kFileNotOpen;
    if (f->mode == OpenMode::kReadOnly) return Status::kAccessDenied;
    // The key number is checked but does not choose the record: the one deleted is the current
    // one.
    if (!ValidKey(f->file->spec(), key_number)) return Status::kInvalidKeyNumber;
    if (!f->current_exists) return Status::kInvalidPositioning;
    if (Status s = f->file->Delete(f->id, f->record); s != Status::kOk) return s;
    // Get Next and Get Previous still continue from where the record stood.
    f->current_exists = false;
    return Status::kOk;
}

// All reads come through here. `seek` and `from_key` decide where the search starts: at the
// caller's key value, at the current record, or, for first and last, at neither, which leaves
// `value` empty.
Status Engine::Get(PositionBlock position, Seek seek, std::span<uint8_t> data, uint16_t& length,
                   std::span<uint8_t> key, int key_number, bool from_key) {
    OpenFile* f = Find(position);
    if (!f) return Status::kFileNotOpen;
    const FileSpec& spec = f->file->spec();
    if (!ValidKey(spec, key_number)) return Status::kInvalidKeyNumber;
    const KeySpec& k = spec.keys[key_number];
    const size_t key_length = k.length();
    if (key.size() < key_length) return Status::kKeyBufferTooShort;
    if (data.size() < spec.record_length) return Status::kDataBufferLength;

    std::span<const uint8_t> value;
    // Before the smallest physical address: the first record after it is the first of the value.
    int64_t after_id = f->id;
    if (seek == Seek::kEqual || from_key) {
        value = key.first(key_length);
        if (from_key) after_id = std::numeric_limits<int64_t>::min();
    } else if (seek == Seek::kAfter || seek == Seek::kBefore) {
        if (!f->positioned) return Status::kInvalidPositioning;
        // The value is taken from the current record under the key of this call, so a caller may
        // read by key 0 and go on by key 1 from the same record. The address in `after_id` tells
        // records with equal values apart.
        k.Extract(f->record, f->scratch);
        value = std::span<const uint8_t>(f->scratch).first(key_length);
    }
    std::span<uint8_t> out = data.first(spec.record_length);
    int64_t found = 0;
    // An end of file or any other failure returns before the position changes, so the caller can
    // still go the other way from the same record.
    if (Status s = f->file->Find(key_number, seek, value, after_id, out, found); s != Status::kOk)
        return s;
    std::copy(out.begin(), out.end(), f->record.begin());
    f->id = found;
    f->positioned = f->current_exists = true;
    // Get Equal leaves the key buffer as the caller filled it.
    if (seek != Seek::kEqual) k.Extract(out, key);
    length = spec.record_length;
    return Status::kOk;
}

Status Engine::GetEqual(PositionBlock p, std::span<uint8_t> d, uint16_t& l, std::span<uint8_t> k,
                        int n) {
    return Get(p, Seek::kEqual, d, l, k, n);
}
Status Engine::GetNext(PositionBlock p, std::span<uint8_t> d, uint16_t& l, std::span<uint8_t> k,
                       int n) {
    return Get(p, Seek::kAfter, d, l, k, n);
}
Status Engine::GetPrevious(PositionBlock p, std::span<uint8_t> d, uint16_t& l, std::span<uint8_t> k,
                           int n) {
    return Get(p, Seek::kBefore, d, l, k, n);
}
Status Engine::GetGreaterOrEqual(PositionBlock p, std::span<uint8_t> d, uint16_t& l,
                                 std::span<uint8_t> k, int n) {
    // Searching after the key value from below every address also finds an equal record. With the
    // values 10, 20 and 30, a key of 20 finds 20 and a key of 25 finds 30.
    return Get(p, Seek::kAfter, d, l, k, n, true);
}
Status Engine::GetFirst(PositionBlock p, std::span<uint8_t> d, uint16_t& l, std::span<uint8_t> k,
                        int n) {
    return Get(p, Seek::kFirst, d, l, k, n);
}
Status Engine::GetLast(PositionBlock p, std::span<uint8_t> d, uint16_t& l, std::span<uint8_t> k,
                       int n) {
    return Get(p, Seek::kLast, d, l, k, n);
}

Status Engine::Stat(PositionBlock position, std::span<uint8_t> data, uint16_t& length) {
    OpenFile* f = Find(position);
    if (!f) return Status::kFileNotOpen;
    const FileSpec& spec = f->file->spec();
    if (data.size() < spec.EncodedSize()) return Status::kDataBufferLength;
    uint32_t records = 0;
    std::vector<uint32_t> distinct;
    // Counted before encoding, so a failure leaves the data buffer untouched. The current record
    // is not moved.
    if (Status s = f->file->Count(records, distinct); s != Status::kOk) return s;
    spec.Encode(data, records, distinct);
    length = static_cast<uint16_t>(spec.EncodedSize());
    return Status::kOk;
}

}  // namespace vex::recmgr
