// How a file's records are kept on the server, one object per record format (the version in
// recmgr_layouts; a file without a row there has the first). The format decides the statements
// an open file runs, how a record is found for a change, how Stat's counts are read, and what
// Open checks beside the records table. The file class asks its format and never the version.
//
// Format 1 (files made before there was recmgr_layouts): recmgr_records_<id>(id primary key,
// rec), one index per key; Stat counts by reading.
// Format 2 (new files): no index on id alone, so a record is found by key 0's value and its
// id; recmgr_counts_<id> keeps the counts, by the trigger recmgr_count (see CountsStatements).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "vex/recmgr/file_spec.h"
#include "vex/recmgr/pg/connection.h"

namespace vex::recmgr::pg {

// The tables of file `id`.
std::string RecordsTable(int64_t id);
std::string CountsTable(int64_t id);

// The SQL expression of a key's value: substring(rec from pos for len), the segments of a
// segmented key joined with ||. `row` qualifies the column ("NEW." in a trigger). The indexes,
// the triggers and every query use this very text.
std::string KeyExpression(const KeySpec& key, const std::string& row = "");

// Runs `sql` with the name `table` as its one parameter ($1).
Result OnTable(Connection& c, const char* sql, const std::string& table);

// Whether the table and columns a `select` ("SELECT columns FROM table") names are there to be
// read, without reading a row: 0; 85 while they are locked; 2 when they are gone.
Status Readable(Connection& c, const std::string& select);

class RecordFormat {
  public:
    // The format of new files.
    static constexpr int kNewest = 2;
    // The format of `version` for file `id` of description `spec` (which must outlive it);
    // null for a version this program does not know.
    static std::unique_ptr<RecordFormat> Of(int version, int64_t id, const FileSpec& spec);
    virtual ~RecordFormat() = default;

    virtual int version() const = 0;

    // The statements of an open file, numbered as below.
    enum : size_t { kInsert, kLock, kUpdate, kDelete, kCount, kFixed };
    std::vector<std::string> Statements() const;

    // Adds key 0's value `key0` of the record seen as the last parameter of kLock, kUpdate
    // and kDelete, where the format finds a record by it.
    virtual void AddPlace(Params& p, std::span<const uint8_t> key0) const = 0;
    // The answer of kCount as n[0] records and n[1 + k] key k's distinct values (for keys
    // with duplicates); false when the answer is not of the format's shape.
    virtual bool ReadCounts(const PGresult* r, std::vector<int64_t>& n) const = 0;
    // Whether the counts are kept by a trigger that a load of a file held alone may turn off
    // and make up for at the end.
    virtual bool CountedByTrigger() const = 0;

    // At Open: what the format keeps beside the records table is there (2 when it is not),
    // and, after the indexes have been checked, is what the description calls for (2 with
    // `fault` saying what does not match).
    virtual Status CheckCountsKept(Connection& c) const = 0;
    virtual Status CheckCounting(Connection& c, std::string& fault) const = 0;

    // Makes file `id`'s records table, its indexes and its counts in the newest format, and
    // writes the file's key segments; only numbers that ParseFileSpec has checked go into the
    // text.
    static Status Make(Connection& c, int64_t id, const FileSpec& spec);

  protected:
    RecordFormat(int64_t id, const FileSpec& spec) : id_(id), spec_(spec) {}
    // The condition that finds a record by key 0 after "id = $1", its parameter numbered
    // `n`; empty where the id alone finds it.
    virtual std::string Where(int n) const = 0;
    virtual std::string CountStatement() const = 0;

    int64_t id_;
    const FileSpec& spec_;
};

// Checks that file `id`'s records are kept the way its description says: the records' length
// in the table's check, every key's index over its segments' bytes (unique unless the key
// allows duplicates, then followed by the id), no index of a key the description does not
// have, and what the format keeps. Only reads; 2 with `fault` saying what does not match.
Status CheckRecords(Connection& c, const RecordFormat& format, int64_t id, const FileSpec& spec,
                    std::string& fault);

}  // namespace vex::recmgr::pg
