// An open file on the server: its own session, its record format's statements prepared once
// per session, every change settled by the server's word when its session is lost (the design
// notes in pg_file.cpp). The bulk load (InsertAll and its helpers) is in pg_load.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "vex/recmgr/pg/connection.h"
#include "vex/recmgr/pg/record_format.h"
#include "vex/recmgr/pg/settlement.h"
#include "vex/recmgr/pg_storage.h"

namespace vex::recmgr::pg {

class PgFile : public StoredFile {
  public:
    PgFile(const PgOptions& options, OpenMode mode)
        : conn_(options, mode == OpenMode::kReadOnly), options_(options), mode_(mode) {}
    // The file's lock goes before the session: the server ends a session some time after the
    // program has left it, and a Create or an exclusive Open that follows this Close at once
    // must not find the file still held.
    ~PgFile() override {
        if (id_ > 0 && !conn_.Lost()) conn_.Exec("SELECT pg_advisory_unlock_all()");
    }

    // Connects, finds the file, takes its advisory lock and reads its description.
    Status Open(const std::string& name);

    const FileSpec& spec() const override { return spec_; }
    // What Open found wrong with a damaged file (see Storage::OpenFault).
    const std::string& fault() const { return fault_; }

    Status Insert(std::span<const uint8_t> record, int64_t& id) override;
    Status Update(int64_t id, std::span<const uint8_t> seen,
                  std::span<const uint8_t> record) override;
    Status Delete(int64_t id, std::span<const uint8_t> seen) override;
    Status Find(int key, Seek seek, std::span<const uint8_t> value, int64_t id,
                std::span<uint8_t> record, int64_t& found) override;
    Status Count(uint32_t& records, std::vector<uint32_t>& distinct) override;
    // One query through a cursor, fetched in batches: one consistent view of the file and a
    // round trip per batch, not per record. Not tried again on a lost session: `each` has
    // seen records already.
    Status ReadAll(int key, const RecordVisitor& each) override;
    // One transaction for the whole load (pg_load.cpp).
    Status InsertAll(const RecordSource& next, uint64_t& count) override;

  private:
    // The file's advisory lock for as long as this session lasts: shared, waited for at most
    // lock_timeout (85); exclusive, only when nobody else has the file open (88).
    Status Lock();
    // Runs one operation on a sound session (note 3 in pg_file.cpp).
    template <class Body>
    Status Run(bool read, Body&& body, int64_t* id = nullptr);
    // Tags this session's changes when the database has the table for it (made here for a
    // database from before there was one), and removes the tags older than a day.
    void TagChanges();
    // A change whose session was lost: settled on a new session (note 4).
    Status Resolve(int64_t* id);
    Status Settle(int64_t* id);
    // A new session with the file's lock again, tried until `until` (a session lost again on
    // the way included). While the old one was gone the file was not held, so another
    // workstation may have made it anew: only the same file will do.
    bool Reconnect(std::chrono::steady_clock::time_point until);
    bool Reconnect() { return Reconnect(conn_.ConnectDeadline()); }
    // Update (record given) or Delete (none) of record `id`, provided it still holds `seen`:
    // the record is read and locked, compared and changed in one transaction.
    Status Change(int64_t id, std::span<const uint8_t> seen, std::span<const uint8_t>* record);

    // The bulk load's steps (pg_load.cpp).
    Status InsertEach(const RecordSource& next, uint64_t& count, int64_t& last);
    bool StartBulk(std::vector<int64_t>& distinct);
    Status EndBulk(const std::vector<int64_t>& distinct_before, uint64_t count);
    Status InsertBatches(const RecordSource& next, uint64_t& count, int64_t& last);
    Status InsertBatch(std::span<const uint8_t> rows, const std::vector<size_t>& starts,
                       size_t length, uint64_t& count, int64_t& last);

    // The statements of this file, by number: the format's, InsertAll's insert (never
    // tagged), then five per key (by Seek).
    enum : size_t {
        kInsert = RecordFormat::kInsert,
        kLock = RecordFormat::kLock,
        kUpdate = RecordFormat::kUpdate,
        kDelete = RecordFormat::kDelete,
        kCount = RecordFormat::kCount,
        kBulkInsert = RecordFormat::kFixed,
        kFinds
    };

    Connection conn_;
    PgOptions options_;
    OpenMode mode_;
    bool tagged_ = false;
    std::string fault_;
    Tag tag_{};                      // of the change under way
    std::vector<uint8_t> previous_;  // of this session's last change that answered 0
    int64_t id_ = 0;
    FileSpec spec_;
    std::unique_ptr<RecordFormat> format_;  // of spec_
    std::vector<uint8_t> key0_;
    std::string table_;
    std::vector<std::string> sql_;
};

}  // namespace vex::recmgr::pg
