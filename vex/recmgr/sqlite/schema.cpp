/*
 * Writes a file's schema and later proves that a file still has it. WriteSchema creates the
 * objects a RecordFormat lists, then stores the description as rows; ReadSchema turns those rows
 * back into a FileSpec, from which a caller can build the RecordFormat that CheckSchema needs.
 * Results are SQLite codes, with SQLITE_CORRUPT for a file that was read but does not fit.
 */
#include "vex/recmgr/sqlite/schema.h"

#include <memory>

#include "vex/recmgr/file_description.h"
#include "vex/recmgr/sqlite_storage.h"

namespace vex::recmgr::sqlite {

int WriteSchema(sqlite3* db, const FileSpec& spec) {
    const std::unique_ptr<RecordFormat> format = RecordFormat::Of(RecordFormat::kNewest, spec);
    std::string sql = "PRAGMA application_id=" + std::to_string(SqliteStorage::kApplicationId) +
                      ";PRAGMA user_version=" + std::to_string(RecordFormat::kNewest);
    for (const RecordFormat::Object& o : format->Objects())
        sql += ";" + o.sql;
    // Each object above brought its own leading semicolon; this text gets none, so unless it is
    // empty it has to begin with one.
    sql += format->FirstRows();
    int rc = Exec(db, sql.c_str());
    if (rc != SQLITE_OK) return rc;

    const DescriptionRows rows = EncodeDescription(spec);
    auto write = [db](const char* insert, const auto& from) {
        Statement s;
        int result = s.Prepare(db, insert);
        for (const auto& row : from) {
            if (result != SQLITE_OK) break;
            s.Reset();
            for (size_t i = 0; i < row.size(); ++i)
                s.BindInt(static_cast<int>(i + 1), *row[i]);
            // A finished insert steps to SQLITE_DONE; turned into SQLITE_OK it lets the loop go
            // on, while another code ends the loop and is returned.
            if ((result = s.Step()) == SQLITE_DONE) result = SQLITE_OK;
        }
        return result;
    };
    rc = write("INSERT INTO file_spec VALUES(?1, ?2, ?3, ?4)", rows.file);
    if (rc == SQLITE_OK)
        rc = write("INSERT INTO key_segments VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)", rows.segments);
    return rc;
}

// Reads the file and key descriptions back; anything inconsistent is a damaged file

int ReadSchema(sqlite3* db, FileSpec& spec, std::string& fault) {
    DescriptionRows rows;
    auto read = [db](const char* sql, auto& into) {
        Statement s;
        int rc = s.Prepare(db, sql);
        if (rc != SQLITE_OK) return rc;
        while ((rc = s.Step()) == SQLITE_ROW) {
            auto& row = into.emplace_back();
            // A NULL or a value of another type leaves its column as emplace_back made it, for
            // DecodeDescription to judge.
            for (size_t i = 0; i < row.size(); ++i)
                if (sqlite3_column_type(s.get(), static_cast<int>(i)) == SQLITE_INTEGER)
                    row[i] = sqlite3_column_int64(s.get(), static_cast<int>(i));
        }
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    };
    int rc = read(description_sql::kSqliteFile, rows.file);
    if (rc == SQLITE_OK) rc = read(description_sql::kSqliteSegments, rows.segments);
    // A missing table or column fails with SQLITE_ERROR, hence damage; codes such as SQLITE_BUSY
    // pass through unchanged because they say nothing about the description.
    if (rc == SQLITE_ERROR) fault = "the description's tables are not as they should be";
    if (rc != SQLITE_OK) return rc == SQLITE_ERROR ? SQLITE_CORRUPT : rc;
    return DecodeDescription(rows, spec, fault) ? SQLITE_OK : SQLITE_CORRUPT;
}

int CheckSchema(sqlite3* db, const RecordFormat& format, std::string& fault) {
    std::vector<RecordFormat::Object> expected = format.Objects();
    std::vector<bool> seen(expected.size(), false);
    Statement objects;
    // The escape makes the underscore literal; as a wildcard it would also hide a table named
    // sqlitex1 from the check.
    int rc = objects.Prepare(db,
                             "SELECT type, name, tbl_name, sql FROM sqlite_schema"
                             " WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
    if (rc != SQLITE_OK) return rc;
    auto text = [&objects](int column) {
        const unsigned char* t = sqlite3_column_text(objects.get(), column);
        return std::string(t ? reinterpret_cast<const char*>(t) : "");
    };
    while ((rc = objects.Step()) == SQLITE_ROW) {
        const std::string type = text(0), name = text(1), sql = text(3);
        size_t i = 0;
        while (i < expected.size() && expected[i].name != name)
            ++i;
        // Format 1 with two keys expects file_spec, key_segments, records, key_0 and key_1; a
        // sixth name ends the check here.
        if (i == expected.size() || seen[i]) {
            fault = type + " " + name + " is none of the file's layout";
            return SQLITE_CORRUPT;
        }
        if (expected[i].type != type || expected[i].sql != sql ||
            (type != "table" && text(2) != "records")) {
            fault = type + " " + name + " is not what the file's description calls for" +
                    (name == "records" ? " (the records' lengths or key 0's place differ)" : "");
            return SQLITE_CORRUPT;
        }
        seen[i] = true;
    }
    if (rc != SQLITE_DONE) return rc;
    for (size_t i = 0; i < seen.size(); ++i)
        if (!seen[i]) {
            fault = expected[i].type + " " + expected[i].name +
                    ", which the file's description calls for, is missing";
            return SQLITE_CORRUPT;
        }
    // Comes last because only now are the tables known to exist in the expected form.
    return format.CheckKept(db, fault);
}

}  // namespace vex::recmgr::sqlite
