#include "vex/recmgr/pg/schema.h"

#include "vex/recmgr/file_description.h"
#include "vex/recmgr/pg/settlement.h"

namespace vex::recmgr::pg {
namespace {

// The record format of each file (a file without a row has the first).
constexpr const char* kLayoutsTable =
    "CREATE TABLE IF NOT EXISTS recmgr_layouts ("
    " file_id bigint PRIMARY KEY REFERENCES recmgr_files ON DELETE CASCADE,"
    " version integer NOT NULL)";

}  // namespace

Status EnsureSchema(Connection& c) {
    Result begin = c.Exec("BEGIN");
    if (!Ok(begin)) return Map(begin.get(), Status::kFileInUse);
    Status status = [&c]() {
        // The lock comes before the first look at the catalog: a look taken earlier in the
        // transaction could still answer "missing" after another session made the tables.
        Params p;
        p.Int4(PgStorage::kLockClass).Int4(0);
        Result lock = c.Exec("SELECT pg_advisory_xact_lock($1, $2)", p);
        if (!Ok(lock)) return Map(lock.get(), Status::kFileInUse);
        Result exists = c.Exec("SELECT to_regclass('recmgr_schema') IS NOT NULL");
        if (!Ok(exists)) return Map(exists.get(), Status::kFileInUse);
        if (Bool(exists.get(), 0, 0)) {
            Result v = c.Exec("SELECT version FROM recmgr_schema");
            if (!Ok(v)) return Map(v.get(), Status::kFileInUse);
            // Tables of some other schema version are none of this record manager's.
            if (PQntuples(v.get()) != 1 || Int(v.get(), 0, 0) != PgStorage::kSchemaVersion)
                return Status::kNotRecordManagerFile;
            // A database made before changes were tagged gets the table now, and one made
            // before files had record formats its table (its files have the first). Both need
            // the right to create tables, which Create needs anyway (even IF NOT EXISTS asks
            // for it), so a Create that answers 0 has the table for its tag.
            Result t = c.Exec(kChangesTableIfMissing);
            if (!Ok(t)) return Map(t.get(), Status::kFileInUse);
            Result layouts = c.Exec(kLayoutsTable);
            return Ok(layouts) ? Status::kOk : Map(layouts.get(), Status::kFileInUse);
        }
        const char* statements[] = {
            "CREATE TABLE recmgr_schema (version integer NOT NULL)",
            "INSERT INTO recmgr_schema VALUES (1)",
            "CREATE TABLE recmgr_files ("
            " id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
            " name text NOT NULL UNIQUE,"
            " record_length integer NOT NULL, page_size integer NOT NULL,"
            " file_flags integer NOT NULL, preallocate integer NOT NULL,"
            " created timestamptz NOT NULL DEFAULT now())",
            "CREATE TABLE recmgr_key_segments ("
            " file_id bigint NOT NULL REFERENCES recmgr_files ON DELETE CASCADE,"
            " key_number integer NOT NULL, segment integer NOT NULL,"
            " position integer NOT NULL, length integer NOT NULL, flags integer NOT NULL,"
            " extended_type integer NOT NULL, null_value integer NOT NULL,"
            " PRIMARY KEY (file_id, key_number, segment))",
            kChangesTable,
            kLayoutsTable,
        };
        for (const char* sql : statements) {
            Result r = c.Exec(sql);
            if (!Ok(r)) return Map(r.get(), Status::kFileInUse);
        }
        return Status::kOk;
    }();
    if (status == Status::kOk) status = c.Commit(Status::kFileInUse);
    if (status != Status::kOk) c.Rollback();
    return status;
}

Status ReadSpec(Connection& c, int64_t id, FileSpec& spec, std::string& fault) {
    Params p;
    p.Int8(id);
    DescriptionRows rows;
    auto read = [&](const char* sql, auto& into) {
        Result r = c.Exec(sql, p);
        if (!Ok(r)) return Map(r.get(), Status::kFileInUse);
        for (int row = 0; row < PQntuples(r.get()); ++row) {
            auto& values = into.emplace_back();
            for (size_t i = 0; i < values.size(); ++i)
                if (!PQgetisnull(r.get(), row, static_cast<int>(i)))
                    values[i] = Int(r.get(), row, static_cast<int>(i));
        }
        return Status::kOk;
    };
    if (Status s = read(description_sql::kServerFile, rows.file); s != Status::kOk) return s;
    if (rows.file.empty()) return Status::kFileNotFound;
    if (Status s = read(description_sql::kServerSegments, rows.segments); s != Status::kOk)
        return s;
    return DecodeDescription(rows, spec, fault) ? Status::kOk : Status::kIoError;
}

Status ReadRecordFormat(Connection& c, int64_t id, const FileSpec& spec,
                        std::unique_ptr<RecordFormat>& format) {
    Result exists = c.Exec("SELECT to_regclass('recmgr_layouts') IS NOT NULL");
    if (!Ok(exists)) return Map(exists.get(), Status::kFileInUse);
    int version = 1;
    if (Bool(exists.get(), 0, 0)) {
        Params p;
        p.Int8(id);
        Result r = c.Exec("SELECT version FROM recmgr_layouts WHERE file_id = $1", p);
        if (!Ok(r)) return Map(r.get(), Status::kFileInUse);
        if (PQntuples(r.get()) != 0) {
            version = static_cast<int>(Int(r.get(), 0, 0));
            if (version > RecordFormat::kNewest) return Status::kNotRecordManagerFile;
            // A row names a format made since there was the table: never the first.
            if (version < 2) return Status::kIoError;
        }
    }
    format = RecordFormat::Of(version, id, spec);
    return format ? Status::kOk : Status::kIoError;
}

Status LockedFile(Connection& c, const std::string& name, int64_t& id) {
    Params p;
    p.Text(name);
    Result r = c.Exec("SELECT id FROM recmgr_files WHERE name = $1 FOR UPDATE", p);
    if (!Ok(r)) return Map(r.get(), Status::kFileInUse);
    if (PQntuples(r.get()) != 1) return Status::kFileNotFound;
    id = Int(r.get(), 0, 0);
    if (id <= 0 || id > INT32_MAX) return Status::kIoError;
    Params l;
    l.Int4(PgStorage::kLockClass).Int4(static_cast<int32_t>(id));
    Result lock = c.Exec("SELECT pg_advisory_xact_lock($1, $2)", l);
    return Ok(lock) ? Status::kOk : Map(lock.get(), Status::kFileInUse);
}

Status DropFile(Connection& c, int64_t id, bool row) {
    const std::string n = std::to_string(id);
    for (const std::string& sql :
         {"DROP TABLE IF EXISTS " + RecordsTable(id) + ", " + CountsTable(id),
          "DROP FUNCTION IF EXISTS recmgr_count_" + n + "()",
          row ? "DELETE FROM recmgr_files WHERE id = " + n : std::string()}) {
        if (sql.empty()) continue;
        Result r = c.Exec(sql.c_str());
        if (!Ok(r)) return Map(r.get(), Status::kFileInUse);
    }
    return Status::kOk;
}

}  // namespace vex::recmgr::pg
