// Plain SQLite programs with the record manager's durability (WAL, synchronous=FULL, one open
// connection, one transaction per change), on the best plain layouts for 48-byte records keyed
// on their first 30 bytes, and the filling of a record-manager file at full speed: what the
// record-manager benchmarks compare against.
#pragma once

#include <sqlite3.h>

#include <string>

#include "bench/customer_program.h"

namespace vex::bench {

// "rowid": a plain rowid table and a unique index on the 30 bytes; "without rowid": one
// WITHOUT ROWID table keyed on the 30 bytes, the other 18 beside them.
enum class Layout { kRowid, kWithoutRowid };

// A baseline, straight through SQLite's interface.
class RawSqlite {
  public:
    RawSqlite(const std::string& file, Layout layout) : layout_(layout) {
        sqlite3_open(file.c_str(), &db_);
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=FULL");
        if (layout == Layout::kRowid) {
            Exec("CREATE TABLE IF NOT EXISTS records(id INTEGER PRIMARY KEY, rec BLOB NOT NULL)");
            Exec("CREATE UNIQUE INDEX IF NOT EXISTS key_0 ON records(substr(rec, 1, 30))");
            Prepare("INSERT INTO records(rec) VALUES(?1)", insert_);
            Prepare("SELECT id, rec FROM records WHERE substr(rec, 1, 30) = ?1", select_);
        } else {
            Exec(
                "CREATE TABLE IF NOT EXISTS records(k BLOB PRIMARY KEY, rest BLOB NOT NULL)"
                " WITHOUT ROWID");
            Prepare("INSERT INTO records(k, rest) VALUES(?1, ?2)", insert_);
            Prepare("SELECT k, rest FROM records WHERE k = ?1", select_);
        }
    }
    ~RawSqlite() {
        sqlite3_finalize(insert_);
        sqlite3_finalize(select_);
        sqlite3_close(db_);
    }
    void Exec(const char* sql) { sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
    int Insert(const std::string& record) {
        if (layout_ == Layout::kRowid) {
            sqlite3_bind_blob(insert_, 1, record.data(), 48, SQLITE_STATIC);
        } else {
            sqlite3_bind_blob(insert_, 1, record.data(), 30, SQLITE_STATIC);
            sqlite3_bind_blob(insert_, 2, record.data() + 30, 18, SQLITE_STATIC);
        }
        int rc = sqlite3_step(insert_);
        sqlite3_reset(insert_);
        return rc == SQLITE_DONE ? 0 : rc;
    }
    int GetEqual(const std::string& record, std::string& out) {
        sqlite3_bind_blob(select_, 1, record.data(), 30, SQLITE_STATIC);
        int rc = sqlite3_step(select_);
        if (rc == SQLITE_ROW) {
            if (layout_ == Layout::kRowid) {
                out.assign(static_cast<const char*>(sqlite3_column_blob(select_, 1)), 48);
            } else {
                out.assign(static_cast<const char*>(sqlite3_column_blob(select_, 0)), 30);
                out.append(static_cast<const char*>(sqlite3_column_blob(select_, 1)), 18);
            }
        }
        sqlite3_reset(select_);
        return rc == SQLITE_ROW ? 0 : rc;
    }
    // Names 0 .. n-1 in one transaction.
    void Fill(int n) {
        Exec("BEGIN");
        for (int i = 0; i < n; ++i)
            Insert(Name(i));
        Exec("COMMIT");
        Exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }

  private:
    void Prepare(const char* sql, sqlite3_stmt*& s) {
        sqlite3_prepare_v2(db_, sql, -1, &s, nullptr);
    }
    Layout layout_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* select_ = nullptr;
};

// Makes `file` with the record manager and fills it with names 0 .. n-1 in one transaction,
// through the record manager's own insert statement.
inline void MakeOurFile(const std::string& file, int n) {
    CustomerProgram().Create(file);
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* s = nullptr;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO records(k0, id, rest) SELECT ?1, n + 1, ?2 FROM counts"
                       " WHERE item = -1",
                       -1, &s, nullptr);
    for (int i = 0; i < n; ++i) {
        const std::string r = Name(i);
        sqlite3_bind_blob(s, 1, r.data(), 30, SQLITE_TRANSIENT);
        sqlite3_bind_blob(s, 2, r.data() + 30, 18, SQLITE_TRANSIENT);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

}  // namespace vex::bench
