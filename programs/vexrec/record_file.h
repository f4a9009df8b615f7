// One record-manager file as vexrec works on it: through the engine's operations only (Open,
// Create, Stat, Get First/Next, Insert, Close), so that every rule of the record manager holds and
// the same commands work on the local files and on the server.
//
// A file is named as on the command line: "server:NAME" is NAME on the server that
// RECMGR_SERVER names; anything else is a local file (a path). Names go to the record manager
// in code page 437, as a program's names do.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "vex/recmgr/engine.h"
#include "vex/recmgr/file_spec.h"

namespace vex::vexrec {

struct Location {
    bool server = false;
    std::string name;     // without the prefix
    std::string written;  // as the user wrote it
};
Location ParseLocation(const std::string& argument);
// The host path a local file's name means, found as the record manager finds it (letters in
// any case, pc::HostPath); throws Failure for a name the record manager would refuse.
std::string HostPathOf(const Location& where);

// A file's description and counts, as Stat gives them.
struct Description {
    recmgr::FileSpec spec;
    uint32_t records = 0;
    std::vector<uint32_t> distinct;  // per key
};

// The Create buffer of a file description.
std::vector<uint8_t> CreateBuffer(const recmgr::FileSpec& spec);

class RecordFile {
  public:
    // Makes the storage the location names; throws Failure when it cannot (a server location
    // without RECMGR_SERVER, a name the record manager cannot take).
    explicit RecordFile(const Location& where);
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    const std::string& name() const { return where_.written; }

    // The record manager's answers; the callers decide what each means for them.
    // Exclusive: nobody else may have the file open meanwhile (88 when someone has), which
    // lets a load go the storage's fastest way.
    recmgr::Status Open(bool read_only, bool exclusive = false);
    recmgr::Status Create(const recmgr::FileSpec& spec);
    void Close();

    recmgr::Status Stat(Description& description);
    // What the storage found wrong with the file when Open answered 2 (empty: nothing said).
    std::string OpenFault() const { return engine_.storage().OpenFault(); }
    // Every record in the order of key `key`: `each` gets the record and the key value the
    // record manager returned for it, and answers false to stop early.
    using Visitor =
        std::function<bool(std::span<const uint8_t> record, std::span<const uint8_t> key)>;
    recmgr::Status Each(int key, const Visitor& each);
    // The same records in one pass where the storage can (the engine's ReadAll): for reading
    // a whole file fast; Each goes the way of Get First and Get Next.
    recmgr::Status ReadAll(int key, const recmgr::StoredFile::RecordVisitor& each);
    recmgr::Status InsertAll(const recmgr::StoredFile::RecordSource& next, uint64_t& count);
    recmgr::Status CheckStorage(std::string& findings);

    // One record by key: Get Equal of `value` (the key's length) in key `key`, which makes it
    // the current record; then Update (a record of the record length) or Delete of it, with
    // the record manager's rules and statuses.
    recmgr::Status GetEqual(int key, std::span<uint8_t> value, std::vector<uint8_t>& record);
    recmgr::Status Update(int key, std::span<const uint8_t> record, std::span<uint8_t> value);
    recmgr::Status Delete(int key);
    // The storage's Remove of this file, and its Replace of this file with `with` (a file of
    // the same storage); the file is closed first.
    recmgr::Status Remove();
    recmgr::Status Replace(RecordFile& with);
    // Why the server cannot be reached, in its own words (never the connection string or a
    // password), or empty: for a file on the server that answered 2.
    std::string ServerProblem() const;

    // Throws Failure (exit status 3) for a status that is not 0, naming the file, what was
    // being done and the status in words.
    void Expect(recmgr::Status status, const std::string& doing) const;

  private:
    Location where_;
    std::string dos_name_;  // the name in code page 437, as the record manager takes it
    recmgr::Storage* storage_ = nullptr;  // the engine's
    mutable recmgr::Engine engine_;
    std::array<uint8_t, recmgr::kPositionBlockSize> position_{};
    bool open_ = false;
    uint16_t record_length_ = 0;
    uint16_t max_key_ = 0;
};

}  // namespace vex::vexrec
