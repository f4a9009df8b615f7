// Record-manager files on a PostgreSQL server, shared by every workstation that points its
// record manager at the same database.
//
// The database holds (made by the first Create, in one transaction, under an advisory lock):
//   recmgr_schema(version)            the schema's version, one row
//   recmgr_files(id, name, ...)       one row per file: its name (unique) and file specification
//   recmgr_key_segments(file_id, ...) one row per key segment
//   recmgr_layouts(file_id, version) the record format of each file made since there was
//                                     this table (pg/record_format.h)
//   recmgr_records_<id>(id, rec)      the records of file <id>: `id` a bigint identity (the
//                                     physical address, never reused), `rec` bytea of exactly
//                                     the record length (a CHECK), one index per key over
//                                     substring(rec from pos for len), UNIQUE unless the key
//                                     allows duplicates, (value, id) when it does. Format 2 has
//                                     no index on id alone (a record is found by key 0's value
//                                     and id); format 1 (files without a recmgr_layouts row)
//                                     has id as primary key
//   recmgr_counts_<id>(item, slot, n) format 2: the records (item 0) and each duplicate key's
//                                     distinct values (1 + k), kept by the trigger
//                                     recmgr_count in every change's transaction, one row per
//                                     session slot; Stat adds them up
// Table names are made only from file ids; every value from a caller is a bound parameter
// (bytea in binary), and an open file prepares its statements once per session.
//
// Every open file has its own connection. An Insert, Update or Delete answers 0 only once the
// server has committed it with synchronous_commit on. Update and Delete read the record with
// SELECT ... FOR UPDATE and change it in the same transaction. Waits for locks end after
// `lock_wait` (lock_timeout) in 84 (changing records) or 85 (opening, reading); every statement
// ends after `statement_wait`, every connection attempt after `connect_wait`. An open file holds
// a shared advisory lock on its id for as long as it is open (an exclusive one when opened
// exclusively), so that Create with replace and exclusive opens see who has it open.
//
// A connection found lost is made again, tried for the whole connect wait; a change whose
// connection was lost on the way answers what the server says became of it: 0 stored, 2 not
// stored, and 2 unknown only when the server cannot be reached again within the connect wait.
// Every change and every Create writes a random tag into recmgr_changes(tag, record_id, at) in
// its own transaction, by which a new session settles it: the design notes in pg/pg_file.cpp.
//
// The connection string is never shown, logged or put into a status; neither are the server's
// messages, which may name hosts or users.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vex/pc/api.h"
#include "vex/recmgr/storage.h"

namespace vex::recmgr {

struct VEX_API PgOptions {
    // A libpq connection string ("host=... dbname=...", "postgresql://...") or the name of a
    // service in the libpq service file.
    std::string server;
    std::chrono::milliseconds lock_wait{5000};
    std::chrono::milliseconds statement_wait{30000};
    std::chrono::seconds connect_wait{10};
    std::string application_name = "recmgr";
    // For tests of lost connections: called with the session's socket and the statement's
    // text each time a statement has been sent, before its answer is read.
    std::function<void(int socket, const std::string& sql)> sent{};
};

class VEX_API PgStorage : public Storage {
  public:
    static constexpr int kSchemaVersion = 1;
    // The record format of new files (recmgr_layouts); files without a row there have the
    // first.
    static constexpr int kRecordFormat = 2;
    // The first key of the two-key advisory locks this storage takes ("VXRF").
    static constexpr int32_t kLockClass = 0x56585246;

    explicit PgStorage(PgOptions options);
    ~PgStorage() override;

    Status Create(const std::string& name, const FileSpec& spec, bool replace) override;
    Status Open(const std::string& name, OpenMode mode, std::unique_ptr<StoredFile>& file) override;
    Status Remove(const std::string& name) override;
    Status Replace(const std::string& name, const std::string& with) override;
    // Connects (the connection Create uses), so that a server that cannot be reached is known
    // before any file is opened.
    Status Reach(int& server_version) override;
    std::string Problem() const override;
    std::string OpenFault() const override { return fault_; }

    // The SQL expression of a key's value: substring(rec from pos for len), the segments of a
    // segmented key joined with ||. The indexes and every query use this very text.
    static std::string KeyExpression(const KeySpec& key);
    // The statement Find runs for key `key` of a file whose records are in `table`.
    static std::string FindStatement(const KeySpec& key, Seek seek, const std::string& table);
    // The libpq connection string for a setting that is either one or a service name.
    static std::string ConnectionString(const std::string& server);

    class Connection;

  private:
    Status Control(Connection*& connection);

    PgOptions options_;
    std::unique_ptr<Connection> control_;  // for Create; made on first use
    bool schema_ready_ = false;
    std::string fault_;  // of the last Open
};

}  // namespace vex::recmgr
