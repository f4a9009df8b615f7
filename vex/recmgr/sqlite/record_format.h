// How a local file's records are kept, one object per record format (the user_version the
// file carries). The format decides the records table and what goes with it (indexes, counts,
// triggers: Objects), how a record splits into the stored columns and joins again, and the
// statements that insert, change, count and load records; the file class asks its format and
// never the version. vexrec's recover reads damaged files through the same object.
//
// Format 1, the files made before format 2: records(id INTEGER PRIMARY KEY AUTOINCREMENT,
// rec BLOB) and one index key_N per key over substr(rec, ...). They keep working as they are.
//
// Format 2: the records are clustered on key 0. records(k0, id, rest) is a WITHOUT ROWID table
// whose k0 holds key 0's value and rest the record's other bytes in their order; its primary
// key is (k0, id) when key 0 allows duplicates, (k0) when it is unique. Every further key N is
// an index key_N over its bytes as they lie in k0 and rest, followed by id when it allows
// duplicates. counts(item, n) holds the last id given out (-1), the number of records (0) and,
// for every key N with duplicates, its number of distinct values (1 + N); triggers keep them in
// the same statement as every change, so they are as durable and as shared as the records.
//
// Format 3 (new files): format 2, with key 0's segments named in the records table's check
// (so that a description that no longer says how records were split is found out at Open), and
// an insert trigger of two statements in place of one with an IN list.
//
// What every format keeps: the records of one key value follow one another by id, which only
// grows (ids are never given out twice, a deleted record's id included), so duplicates stay in
// the order they were inserted and the (value, id) of a deleted record still names a place
// between its neighbours and never another record.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "vex/pc/api.h"
#include "vex/recmgr/file_spec.h"
#include "vex/recmgr/sqlite/statement.h"
#include "vex/recmgr/storage.h"

namespace vex::recmgr::sqlite {

using RecordSource = StoredFile::RecordSource;

// The SQL expression of a key's value in a record kept whole in the column rec (format 1):
// substr(rec, pos, len) for one segment, the segments joined as one blob for several. `row`
// qualifies the column ("NEW." in a trigger).
std::string WholeRecordKey(const KeySpec& key, const std::string& row = "");

// The columns a query selects for a whole record in format `version`: "rec" (format 1),
// "k0, rest" (formats 2 and 3); null for a version this program does not know.
VEX_API const char* StoredColumns(int version);

class VEX_API RecordFormat {
  public:
    struct Object {
        std::string type, name, sql;
    };
    // The format of new files.
    static constexpr int kNewest = 3;
    // The format `version` for description `spec` (which must outlive it); null for a version
    // this program does not know.
    static std::unique_ptr<RecordFormat> Of(int version, const FileSpec& spec);

    virtual ~RecordFormat() = default;
    RecordFormat(const RecordFormat&) = delete;
    RecordFormat& operator=(const RecordFormat&) = delete;

    virtual int version() const = 0;

    // The SQL expression of key k's value; `row` qualifies the columns ("NEW." in a trigger).
    // Indexes, queries and triggers use this very text.
    virtual std::string Key(size_t k, const std::string& row = "") const = 0;
    // The columns a query selects for a whole record (StoredColumns), and the length each
    // holds in every row.
    const char* columns() const { return StoredColumns(version()); }
    const std::vector<size_t>& column_lengths() const { return lengths_; }
    // Whether the records table is ordered by key 0's value (a table without rowid whose
    // primary key is key 0's column, then id for a key with duplicates), or by id alone.
    virtual bool by_key0() const = 0;
    // The statement that reads the number of records the file keeps, or null where the
    // records are counted by reading them.
    virtual const char* kept_count() const = 0;

    // The objects of the schema in the order they are made. Their texts are exactly what
    // sqlite_schema keeps, which is how Open checks a file. Only numbers that ParseFileSpec or
    // the description's check have passed go into them.
    virtual std::vector<Object> Objects() const = 0;
    // The statements that give a new file's other tables their first rows (or none).
    virtual std::string FirstRows() const = 0;
    // Checks the rows the format keeps beside the records (the counts' items): SQLITE_OK, or
    // SQLITE_CORRUPT with `fault` saying what is wrong, or the error reading them.
    virtual int CheckKept(sqlite3* db, std::string& fault) const = 0;

    // The record from its stored columns as columns() names them (`second` unused by a format
    // of one column); false, and nothing written, when they are not of this format's lengths.
    bool Join(std::span<const uint8_t> first, std::span<const uint8_t> second,
              std::span<uint8_t> record) const {
        const std::span<const uint8_t> column[2] = {first, second};
        for (size_t c = 0; c < lengths_.size(); ++c)
            if (column[c].size() != lengths_[c]) return false;
        return JoinRuns(column, record);
    }
    // The same from a row, its columns from `first` on. Not virtual, and in the header: every
    // Find and every record of a ReadAll goes through it.
    bool Join(sqlite3_stmt* s, int first, std::span<uint8_t> record) const {
        std::span<const uint8_t> column[2];
        for (size_t c = 0; c < lengths_.size(); ++c) {
            const int i = first + static_cast<int>(c);
            const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(s, i));
            const int n = sqlite3_column_bytes(s, i);
            if (n != static_cast<int>(lengths_[c])) return false;
            column[c] = {bytes, static_cast<size_t>(n)};
        }
        return JoinRuns(column, record);
    }
    // A record as the stored columns hold it (`second` left empty by a format of one column).
    virtual void Split(std::span<const uint8_t> record, std::vector<uint8_t>& first,
                       std::vector<uint8_t>& second) const = 0;

    // Prepares the format's statements on connection `db` (again after each new connection).
    virtual int Prepare(sqlite3* db) = 0;
    virtual Status Insert(std::span<const uint8_t> record, int64_t& id) = 0;
    // Update (record given) or Delete (none) of record `id`, provided it still holds `seen`:
    // one statement, so the comparison and the change are one transaction.
    Status Change(int64_t id, std::span<const uint8_t> seen, std::span<const uint8_t>* record);
    virtual Status Count(uint32_t& records, std::vector<uint32_t>& distinct) = 0;
    // Every record `next` gives, inside the load's transaction; `alone`: nobody else has the
    // file open, so a format may do without its triggers' work per record. `count` ends at
    // the record that failed.
    virtual Status Load(const RecordSource& next, uint64_t& count, bool alone) = 0;

  protected:
    explicit RecordFormat(const FileSpec& spec) : spec_(spec) {}
    // The tables of the description, which every format has first.
    static std::vector<Object> DescriptionTables();
    // The records one Insert each.
    Status InsertEach(const RecordSource& next, uint64_t& count);
    // Binds what Change's statement `s` (update_ or delete_, the id bound as ?1) compares and
    // writes: what was seen, and the record when there is one.
    virtual Status BindChange(Statement& s, std::span<const uint8_t> seen,
                              std::span<const uint8_t>* record) = 0;

    // Runs of bytes that lie together in the record and in one stored column, each moved in
    // one copy by Join (and, in formats that split, by Split).
    struct Run {
        int column = 0;
        uint16_t offset = 0;  // in the column
        uint16_t at = 0;      // in the record
        uint16_t length = 0;
    };
    bool JoinRuns(const std::span<const uint8_t> (&column)[2], std::span<uint8_t> record) const {
        if (record.size() != spec_.record_length) return false;
        for (const Run& r : runs_)
            std::memcpy(record.data() + r.at, column[r.column].data() + r.offset, r.length);
        return true;
    }

    const FileSpec& spec_;
    std::vector<size_t> lengths_;  // of the stored columns, in the order of columns()
    std::vector<Run> runs_;        // where each byte of a record is kept
    sqlite3* db_ = nullptr;        // of the last Prepare
    Statement insert_, update_, delete_;
};

// Formats 2 and 3 (clustered_format.cpp); null for any other version.
std::unique_ptr<RecordFormat> ClusteredFormat(int version, const FileSpec& spec);

// The statements of Find for key k, by what they look for: equal, first, last, after within
// the run of a value and after it, before within the run and before it (the second of each pair
// only for keys with duplicates, empty otherwise).
std::vector<std::string> FindQueries(const RecordFormat& format, const FileSpec& spec, size_t k);

}  // namespace vex::recmgr::sqlite
