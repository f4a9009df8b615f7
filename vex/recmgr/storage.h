// Where record-manager files are kept. The engine's operations (buffer checks, currency, key
// rules, statuses of the call) work only through these two classes, so that another storage can
// take the place of the local SQLite one without touching the operations or the interrupt front
// end.
//
// A storage answers record-manager statuses itself, because only it knows what its failures
// mean: a lock held too long is 84 (while changing records) or 85 (while opening or reading), a
// full disk 18, a file that is not a record-manager file 30, a damaged one 2. A failed call
// leaves the stored file as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "vex/pc/api.h"
#include "vex/recmgr/file_spec.h"
#include "vex/recmgr/status.h"

namespace vex::recmgr {

enum class OpenMode { kNormal, kReadOnly, kExclusive };

// Where Find starts, in the order of one key (its value, then the physical address).
enum class Seek {
    kEqual,   // the first record whose key value is `value`
    kFirst,   // the first record
    kLast,    // the last record
    kAfter,   // the first record after (value, id)
    kBefore,  // the last record before (value, id)
};

// One open file: the connection and what it has prepared.
class VEX_API StoredFile {
  public:
    virtual ~StoredFile() = default;

    virtual const FileSpec& spec() const = 0;

    // Adds a record (spec().record_length bytes); `id` receives its physical address. Answers
    // 0 only once the record is durable.
    virtual Status Insert(std::span<const uint8_t> record, int64_t& id) = 0;
    // Replaces or removes record `id`, in one transaction, provided it still holds `seen`;
    // 80 when it was changed or removed meanwhile.
    virtual Status Update(int64_t id, std::span<const uint8_t> seen,
                          std::span<const uint8_t> record) = 0;
    virtual Status Delete(int64_t id, std::span<const uint8_t> seen) = 0;
    // Reads one record in the order of key `key` (0-based): `record` (record_length bytes)
    // receives it and `found` its address. Answers 4 when kEqual finds nothing, 9 when the
    // others run off the end of the file.
    virtual Status Find(int key, Seek seek, std::span<const uint8_t> value, int64_t id,
                        std::span<uint8_t> record, int64_t& found) = 0;
    // The number of records and, per key, of distinct key values.
    virtual Status Count(uint32_t& records, std::vector<uint32_t>& distinct) = 0;

    // Where the records of a bulk load come from: each call answers 0 with the next record in
    // `record` (record_length bytes, valid until the next call), 9 at the end, or any other
    // status to stop the load, which InsertAll then answers.
    using RecordSource = std::function<Status(std::span<const uint8_t>& record)>;
    // Adds every record of `next` as one change: all of them once it answers 0, none when it
    // answers anything else. `count` receives the number of records added, or the number
    // (from 1) of the record that failed or that the source stopped at. This default adds
    // them one by one, so a failure keeps those before it; a storage with transactions
    // overrides it.
    virtual Status InsertAll(const RecordSource& next, uint64_t& count);
    // Every record in the order of key `key` (by value, duplicates in the order they were
    // inserted), handed to `each` until it answers false; the record is valid during the call.
    // This default walks the key with Find; a storage may read them in one pass, and then as
    // one consistent view of the file.
    using RecordVisitor = std::function<bool(std::span<const uint8_t> record)>;
    virtual Status ReadAll(int key, const RecordVisitor& each);
    // The storage's own check of the file's consistency; `findings` says what it found, in
    // words. Answers 0 when it found nothing wrong (or has no check of its own, and says so).
    virtual Status CheckStorage(std::string& findings) {
        findings = "this storage has no check of its own";
        return Status::kOk;
    }
};

class VEX_API Storage {
  public:
    virtual ~Storage() = default;

    // Makes a new, empty file. Without `replace`, an existing file of that name answers 59 and
    // is left alone; with it, an existing record-manager file that nobody has open is emptied
    // and given the new specification.
    virtual Status Create(const std::string& name, const FileSpec& spec, bool replace) = 0;
    virtual Status Open(const std::string& name, OpenMode mode,
                        std::unique_ptr<StoredFile>& file) = 0;
    // What the last Open found wrong with the file when it answered 2 for a damaged file or a
    // description that does not match its records, in words ("key 0 segment 0: ..."); empty
    // when it has nothing to say.
    virtual std::string OpenFault() const { return {}; }

    // Makes sure the files can be reached, as the Version operation does before it answers:
    // local files always can; a server storage connects. Answers 0, with the server's version
    // number (e.g. 150008) in `server_version` (0 for local files), or the status a lost
    // connection answers (2).
    virtual Status Reach(int& server_version) {
        server_version = 0;
        return Status::kOk;
    }
    // Why the files could not be reached when Reach last answered 2, in words that may be shown
    // to the user (the server's reason; never a password or the connection string); empty
    // when there is nothing to say.
    virtual std::string Problem() const { return {}; }

    // For the maintenance tool. Remove takes away a record-manager file that nobody has open
    // (85 while anybody has; 12 when there is none; 30 when it is not one). Replace puts file
    // `with` in the place of file `name` in one change: `name`'s records are gone and `with`
    // has its name, or (any other answer) both are as they were; neither may be open. A storage
    // that cannot do them answers 1.
    virtual Status Remove(const std::string& name) {
        (void)name;
        return Status::kInvalidOperation;
    }
    virtual Status Replace(const std::string& name, const std::string& with) {
        (void)name;
        (void)with;
        return Status::kInvalidOperation;
    }
};

// The environment variable that points the record manager at a PostgreSQL server: a libpq
// connection string or the name of a service in the libpq service file.
inline constexpr const char* kServerVariable = "RECMGR_SERVER";

// The storage the resident record manager uses, chosen when it is loaded: the server that
// RECMGR_SERVER names, or else local SQLite files in the current folder.
VEX_API std::unique_ptr<Storage> MakeStorage();

// Where MakeStorage's files are, in words for a message to the user: "in FOLDER" (the current
// folder) or "on the server that RECMGR_SERVER names", with the service's name when the setting
// is one (a connection string is never shown: it may hold a password).
VEX_API std::string StorageLocation();

}  // namespace vex::recmgr
