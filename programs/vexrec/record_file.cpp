/*
 * Carries out vexrec's work on one file through the record manager's engine, over SQLite storage
 * for a local name and PostgreSQL storage for a server name. The name is checked and converted to
 * code page 437 once, when the object is made. Open has to succeed before records are read,
 * because it learns the record length and the longest key, by which the buffers are sized. The
 * calls share one position block, so reading can move the current record that Update and Delete
 * act on. Statuses go back to the caller, who can have Expect turn them into a Failure.
 */
#include "programs/vexrec/record_file.h"

#include <cstdlib>

#include "programs/vexrec/failure.h"
#include "vex/pc/dos_names.h"
#include "vex/recmgr/pg_storage.h"
#include "vex/recmgr/sqlite_storage.h"
#include "vex/recmgr/status.h"

namespace vex::vexrec {

using recmgr::Status;

namespace {

constexpr std::string_view kServerPrefix = "server:";

std::unique_ptr<recmgr::Storage> StorageFor(const Location& where) {
    if (!where.server) return std::make_unique<recmgr::SqliteStorage>();
    // A variable that is set but empty counts as not set.
    const char* server = std::getenv(recmgr::kServerVariable);
    if (!server || !*server)
        throw Failure(exit_code::kError, "'" + where.written + "' is a file on the server, but " +
                                             recmgr::kServerVariable +
                                             " is not set: set it to the server's connection "
                                             "string or service name");
    return std::make_unique<recmgr::PgStorage>(recmgr::PgOptions{.server = server});
}

std::string DosName(const Location& where) {
    if (where.name.empty()) throw Failure(exit_code::kUsage, "a file name is empty");
    // The explicit length 2 keeps the NUL in the set; a view made from the literal alone would end
    // before it. A name holding either character is refused.
    if (where.name.find_first_of(std::string_view(" \0", 2)) != std::string::npos)
        throw Failure(exit_code::kError,
                      "'" + where.written + "': a record-manager file name cannot hold a blank");
    std::optional<std::string> name = pc::Utf8ToCp437(where.name);
    if (!name)
        throw Failure(
            exit_code::kError,
            "'" + where.written + "': the name holds a character code page 437 does not have");
    return *name;
}

// Notes the storage's address before ownership passes to the engine, so that Remove, Replace and
// Problem can still be called on it.
std::unique_ptr<recmgr::Storage> Kept(std::unique_ptr<recmgr::Storage> storage,
                                      recmgr::Storage*& kept) {
    kept = storage.get();
    return storage;
}

std::span<const uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Reads four bytes, lowest first: 10 27 00 00 in hex is 10000. The top byte is widened before its
// shift, as moving it 24 places could overflow an int. The caller sees to it that four bytes are
// there.
uint32_t Long(std::span<const uint8_t> b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

}  // namespace

Location ParseLocation(const std::string& argument) {
    Location where{.server = false, .name = argument, .written = argument};
    if (argument.starts_with(kServerPrefix)) {
        where.server = true;
        where.name = argument.substr(kServerPrefix.size());
    }
    return where;
}

std::vector<uint8_t> CreateBuffer(const recmgr::FileSpec& spec) {
    std::vector<uint8_t> buffer(spec.EncodedSize());
    spec.Encode(buffer, 0, {});
    return buffer;
}

std::string HostPathOf(const Location& where) {
    return pc::HostPath(DosName(where));
}

// storage_ is declared before engine_, so its null initializer runs first and does not overwrite
// the address that Kept stores.
RecordFile::RecordFile(const Location& where)
    : where_(where), dos_name_(DosName(where)), engine_(Kept(StorageFor(where), storage_)) {}

RecordFile::~RecordFile() {
    Close();
}

Status RecordFile::Open(bool read_only, bool exclusive) {
    Close();
    Status s = engine_.Open(position_, Bytes(dos_name_), read_only ? -2 : exclusive ? -4 : 0);
    // Set before Stat is called, so that Close still closes the file when Stat fails.
    open_ = s == Status::kOk;
    if (open_) {
        Description d;
        if (Status st = Stat(d); st != Status::kOk) return st;
        record_length_ = d.spec.record_length;
        max_key_ = 0;
        for (const recmgr::KeySpec& k : d.spec.keys)
            max_key_ = std::max(max_key_, k.length());
    }
    return s;
}

Status RecordFile::Create(const recmgr::FileSpec& spec) {
    return engine_.Create(Bytes(dos_name_), CreateBuffer(spec), -1);
}

void RecordFile::Close() {
    if (open_) engine_.Close(position_);
    open_ = false;
}

Status RecordFile::Stat(Description& d) {
    // The largest description there can be: the file specification and 24 segments.
    std::vector<uint8_t> data(recmgr::FileSpec::kHeaderSize +
                              recmgr::FileSpec::kSegmentSize * recmgr::FileSpec::kMaxSegments);
    // Goes in as the buffer's size and comes back as the number of bytes filled in; only those are
    // parsed.
    uint16_t length = static_cast<uint16_t>(data.size());
    if (Status s = engine_.Stat(position_, data, length); s != Status::kOk) return s;
    std::span<const uint8_t> got(data.data(), length);
    if (Status s = recmgr::ParseFileSpec(got, d.spec); s != Status::kOk) return s;
    d.records = Long(got, 6);
    d.distinct.clear();
    size_t at = recmgr::FileSpec::kHeaderSize;
    // A key takes one entry per segment, and its count is read from the first of them. When key 0
    // has two segments, key 1's count lies two entries further on.
    for (const recmgr::KeySpec& k : d.spec.keys) {
        d.distinct.push_back(Long(got, at + 6));
        at += recmgr::FileSpec::kSegmentSize * k.segments.size();
    }
    return Status::kOk;
}

Status RecordFile::Each(int key, const Visitor& each) {
    // The value buffer fits the file's longest key and has one byte at least, even without keys.
    // The visitor gets all of it, so it must know the length of the key it asked for.
    std::vector<uint8_t> record(record_length_), value(std::max<uint16_t>(max_key_, 1));
    uint16_t length = record_length_;
    Status s = engine_.GetFirst(position_, record, length, value, key);
    while (s == Status::kOk) {
        if (!each(std::span<const uint8_t>(record.data(), length), value)) return Status::kOk;
        // The call before left the last record's length here; the engine needs the buffer's size
        // again.
        length = record_length_;
        s = engine_.GetNext(position_, record, length, value, key);
    }
    return s == Status::kEndOfFile ? Status::kOk : s;
}

Status RecordFile::ReadAll(int key, const recmgr::StoredFile::RecordVisitor& each) {
    return engine_.ReadAll(position_, key, each);
}

Status RecordFile::InsertAll(const recmgr::StoredFile::RecordSource& next, uint64_t& count) {
    return engine_.InsertAll(position_, next, count);
}

Status RecordFile::CheckStorage(std::string& findings) {
    return engine_.CheckStorage(position_, findings);
}

void RecordFile::Expect(Status status, const std::string& doing) const {
    if (status == Status::kOk) return;
    const uint16_t code = recmgr::Code(status);
    std::string reason;
    if (status == Status::kIoError)
        if (const std::string problem = ServerProblem(); !problem.empty())
            reason = "; the server could not be reached: " + problem;
    // The hints depend on how the caller words `doing`: this one needs it to begin with "reading",
    // the next with "opening".
    if (status == Status::kIoError && !where_.server && doing.starts_with("reading"))
        reason = ". If the file is damaged, vexrec recover " + where_.written +
                 " NEW puts the records that can still be read into a new file";
    if (status == Status::kFileNotFound && doing.starts_with("opening"))
        reason = ". Make it first: vexrec create " + where_.written +
                 " --like OTHER (or --from DESCRIPTION), or run mkcust for the customer file";
    throw Failure(exit_code::kRecordManager,
                  where_.written + ": " + doing + ": the record manager answered status " +
                      std::to_string(code) + " (" + recmgr::StatusMeaning(code) + ")" + reason);
}

Status RecordFile::GetEqual(int key, std::span<uint8_t> value, std::vector<uint8_t>& record) {
    // The buffer has the full record length for the engine, then is cut to what came back, or
    // emptied when the call failed.
    record.assign(record_length_, 0);
    uint16_t length = record_length_;
    const Status s = engine_.GetEqual(position_, record, length, value, key);
    record.resize(s == Status::kOk ? length : 0);
    return s;
}

Status RecordFile::Update(int key, std::span<const uint8_t> record, std::span<uint8_t> value) {
    return engine_.Update(position_, record, value, key);
}

Status RecordFile::Delete(int key) {
    return engine_.Delete(position_, key);
}

Status RecordFile::Remove() {
    Close();
    return storage_->Remove(dos_name_);
}

Status RecordFile::Replace(RecordFile& with) {
    Close();
    with.Close();
    return storage_->Replace(dos_name_, with.dos_name_);
}

std::string RecordFile::ServerProblem() const {
    if (!where_.server) return {};
    // The engine's Version reaches the server afresh, as the programs' start-up check does.
    uint16_t length = 0;
    // Success means that the server answers now, whatever failed before.
    if (engine_.Version({}, length) == Status::kOk) return {};
    return storage_->Problem();
}

}  // namespace vex::vexrec
