#include "vex/recmgr/sqlite/record_format.h"

#include <cstring>

#include "vex/recmgr/each_record.h"
#include "vex/recmgr/sqlite_storage.h"

namespace vex::recmgr::sqlite {

static_assert(RecordFormat::kNewest == SqliteStorage::kSchemaVersion);

namespace {

// Format 1: every record whole in rec, its id the table's rowid.
class WholeRecords final : public RecordFormat {
  public:
    explicit WholeRecords(const FileSpec& spec) : RecordFormat(spec) {
        lengths_ = {spec.record_length};
        runs_ = {Run{0, 0, 0, spec.record_length}};
    }
    int version() const override { return 1; }

    std::string Key(size_t k, const std::string& row = "") const override {
        return WholeRecordKey(spec_.keys[k], row);
    }
    bool by_key0() const override { return false; }
    const char* kept_count() const override { return nullptr; }

    std::vector<Object> Objects() const override {
        std::vector<Object> o = DescriptionTables();
        o.push_back({"table", "records",
                     "CREATE TABLE records(id INTEGER PRIMARY KEY AUTOINCREMENT, rec BLOB NOT "
                     "NULL CHECK(typeof(rec)='blob' AND length(rec)=" +
                         std::to_string(spec_.record_length) + "))"});
        for (size_t k = 0; k < spec_.keys.size(); ++k)
            o.push_back({"index", "key_" + std::to_string(k),
                         std::string("CREATE ") + (spec_.keys[k].duplicates() ? "" : "UNIQUE ") +
                             "INDEX key_" + std::to_string(k) + " ON records(" + Key(k, "") + ")"});
        return o;
    }
    std::string FirstRows() const override { return {}; }
    int CheckKept(sqlite3*, std::string&) const override { return SQLITE_OK; }

    void Split(std::span<const uint8_t> record, std::vector<uint8_t>& first,
               std::vector<uint8_t>& second) const override {
        first.assign(record.begin(), record.end());
        second.clear();
    }

    int Prepare(sqlite3* db) override {
        db_ = db;
        int rc;
        if ((rc = insert_.Prepare(db, "INSERT INTO records(rec) VALUES(?1)")) ||
            // Update and Delete change the record only while it still holds what was seen.
            (rc = update_.Prepare(db, "UPDATE records SET rec=?3 WHERE id=?1 AND rec=?2")) ||
            (rc = delete_.Prepare(db, "DELETE FROM records WHERE id=?1 AND rec=?2")))
            return rc;
        return SQLITE_OK;
    }

    Status Insert(std::span<const uint8_t> record, int64_t& id) override {
        Use use(insert_);
        insert_.BindBlob(1, record);
        int rc = insert_.Step();
        if (rc != SQLITE_DONE) return Map(rc, Status::kRecordInUse);
        id = sqlite3_last_insert_rowid(db_);
        return Status::kOk;
    }

    Status BindChange(Statement& s, std::span<const uint8_t> seen,
                      std::span<const uint8_t>* record) override {
        s.BindBlob(2, seen);
        if (record) s.BindBlob(3, *record);
        return Status::kOk;
    }

    // Counted by reading; a unique key has a value per record.
    Status Count(uint32_t& records, std::vector<uint32_t>& distinct) override {
        distinct.clear();
        int64_t n = 0;
        if (int rc = QueryInt(db_, "SELECT count(*) FROM records", n))
            return Map(rc, Status::kFileInUse);
        records = static_cast<uint32_t>(n);
        for (size_t k = 0; k < spec_.keys.size(); ++k) {
            if (!spec_.keys[k].duplicates()) {
                distinct.push_back(records);
                continue;
            }
            std::string sql = "SELECT count(DISTINCT " + Key(k, "") + ") FROM records";
            if (int rc = QueryInt(db_, sql.c_str(), n)) return Map(rc, Status::kFileInUse);
            distinct.push_back(static_cast<uint32_t>(n));
        }
        return Status::kOk;
    }

    Status Load(const RecordSource& next, uint64_t& count, bool) override {
        return InsertEach(next, count);
    }
};

}  // namespace

std::string WholeRecordKey(const KeySpec& key, const std::string& row) {
    auto segment = [&row](const KeySegment& s) {
        return "substr(" + row + "rec, " + std::to_string(s.position) + ", " +
               std::to_string(s.length) + ")";
    };
    if (key.segments.size() == 1) return segment(key.segments.front());
    std::string joined;
    for (const KeySegment& s : key.segments)
        joined += (joined.empty() ? "" : " || ") + segment(s);
    return "CAST(" + joined + " AS BLOB)";
}

const char* StoredColumns(int version) {
    return version == 1 ? "rec" : version == 2 || version == 3 ? "k0, rest" : nullptr;
}

std::unique_ptr<RecordFormat> RecordFormat::Of(int version, const FileSpec& spec) {
    if (version == 1) return std::make_unique<WholeRecords>(spec);
    return ClusteredFormat(version, spec);
}

std::vector<RecordFormat::Object> RecordFormat::DescriptionTables() {
    return {
        {"table", "file_spec",
         "CREATE TABLE file_spec(record_length INTEGER NOT NULL, page_size INTEGER NOT NULL,"
         " file_flags INTEGER NOT NULL, preallocate INTEGER NOT NULL)"},
        {"table", "key_segments",
         "CREATE TABLE key_segments(key_number INTEGER NOT NULL, segment INTEGER NOT NULL,"
         " position INTEGER NOT NULL, length INTEGER NOT NULL, flags INTEGER NOT NULL,"
         " extended_type INTEGER NOT NULL, null_value INTEGER NOT NULL,"
         " PRIMARY KEY(key_number, segment))"},
    };
}

Status RecordFormat::InsertEach(const RecordSource& next, uint64_t& count) {
    return EachRecord(next, count, [this](std::span<const uint8_t> record) {
        int64_t id = 0;
        return Insert(record, id);
    });
}

Status RecordFormat::Change(int64_t id, std::span<const uint8_t> seen,
                            std::span<const uint8_t>* record) {
    Statement& s = record ? update_ : delete_;
    Use use(s);
    s.BindInt(1, id);
    if (Status st = BindChange(s, seen, record); st != Status::kOk) return st;
    int rc = s.Step();
    if (rc != SQLITE_DONE) return Map(rc, Status::kRecordInUse);
    return sqlite3_changes(db_) == 1 ? Status::kOk : Status::kConflict;
}

// The statements of Find for key k, by what they look for: equal, first, last, after within
// the run of a value and after it, before within the run and before it (the second of each pair
// only for keys with duplicates). Every one is a seek in the key's index or primary key, or a
// walk of it that ends at the first row: a unique key has at most one record of a value, a key
// with duplicates is ordered on (value, id). A row-value comparison such as
// (key, id) > (?1, ?2) would not be a seek.
std::vector<std::string> FindQueries(const RecordFormat& format, const FileSpec& spec, size_t k) {
    const std::string e = format.Key(k);
    const std::string select = std::string("SELECT id, ") + format.columns() + " FROM records ";
    const bool dup = spec.keys[k].duplicates();
    const std::string up = " ORDER BY " + e + (dup ? ", id" : "") + " LIMIT 1";
    const std::string down = " ORDER BY " + e + (dup ? " DESC, id DESC" : " DESC") + " LIMIT 1";
    // Within the run of one value the order is the id's alone: "ORDER BY value, id" there
    // would sort the run.
    const std::string run_up = dup ? " ORDER BY id LIMIT 1" : up;
    return {
        select + "WHERE " + e + " = ?1" + run_up,
        select + up,
        select + down,
        dup ? select + "WHERE " + e + " = ?1 AND id > ?2" + run_up
            : select + "WHERE " + e + " >= ?1 AND (" + e + " > ?1 OR id > ?2)" + up,
        dup ? select + "WHERE " + e + " > ?1" + up : std::string(),
        dup ? select + "WHERE " + e + " = ?1 AND id < ?2 ORDER BY id DESC LIMIT 1"
            : select + "WHERE " + e + " <= ?1 AND (" + e + " < ?1 OR id < ?2)" + down,
        dup ? select + "WHERE " + e + " < ?1" + down : std::string(),
    };
}

}  // namespace vex::recmgr::sqlite
