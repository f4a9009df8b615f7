// A connection's basics: SQLite's answers as record-manager statuses, the wait for locks and
// for the passing read-only states, a connection and a prepared statement that close
// themselves, and one-value queries. Every part of the local storage builds on these.
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "vex/recmgr/sqlite_storage.h"
#include "vex/recmgr/status.h"

namespace vex::recmgr::sqlite {

// States of a read-only connection that pass by themselves: another connection is rebuilding
// the log's index, or has not built it yet, or a writer has yet to roll back a transaction it
// left. A reader waits them out like a lock; they never mean that the user may not read.
inline bool PassingReadOnly(int rc) {
    return rc == SQLITE_READONLY_RECOVERY || rc == SQLITE_READONLY_CANTLOCK ||
           rc == SQLITE_READONLY_CANTINIT || rc == SQLITE_READONLY_ROLLBACK;
}

// A lock held by another connection, or a passing state: worth waiting for, and "in use" once
// the wait is over.
bool Passing(int rc);

// Outcomes of SQLite calls as statuses. `busy` is what a lock held past the wait (or a passing
// state that outlasted it) means for the operation at hand.
Status Map(int rc, Status busy);

// A file that cannot be opened, by the reason the system gave.
Status MapErrno(int error);

// A system error under an I/O failure that means the disk is full, so that it answers 18.
int WithErrno(sqlite3* db, int rc);

// The lock wait of connection `db` (set by SetLockWait), for the waits that SQLite's busy
// handler does not cover (the passing read-only states); forgotten when the connection closes.
std::chrono::milliseconds LockWaitOf(sqlite3* db);
// Sets the busy handler of `db` to wait at most `wait` for a lock, and notes the wait.
void SetLockWait(sqlite3* db, std::chrono::milliseconds wait);

// Runs `call` again, a millisecond apart, while it answers a passing read-only state and the
// connection's lock wait lasts.
template <class Call>
int WhilePassing(sqlite3* db, Call call) {
    int rc = call();
    if (!PassingReadOnly(rc)) return rc;
    const auto until = std::chrono::steady_clock::now() + LockWaitOf(db);
    while (PassingReadOnly(rc) && std::chrono::steady_clock::now() < until) {
        usleep(1000);
        rc = call();
    }
    return rc;
}

struct DbCloser {
    void operator()(sqlite3* db) const;
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

class Statement {
  public:
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
    ~Statement() { sqlite3_finalize(stmt_); }

    int Prepare(sqlite3* db, const std::string& sql) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        return WhilePassing(db, [&] {
            return sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
        });
    }
    bool prepared() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }

    // The bytes stay the caller's; they are only read while the statement steps.
    // An empty span is an empty blob, not NULL.
    void BindBlob(int index, std::span<const uint8_t> bytes) {
        if (bytes.empty())
            sqlite3_bind_zeroblob(stmt_, index, 0);
        else
            sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()),
                              SQLITE_STATIC);
    }
    void BindInt(int index, int64_t v) { sqlite3_bind_int64(stmt_, index, v); }
    // A passing read-only state at the first row is waited out: nothing has been read yet, so
    // the statement starts again (with its bindings). The first try needs no reset: the
    // statement is new, or Reset or its last step (which SQLite resets from) ended its run.
    int Step() {
        if (rows_++ > 0) return sqlite3_step(stmt_);
        const int rc = sqlite3_step(stmt_);
        if (!PassingReadOnly(rc)) return rc;
        return WhilePassing(sqlite3_db_handle(stmt_), [this] {
            sqlite3_reset(stmt_);
            return sqlite3_step(stmt_);
        });
    }
    void Reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
        rows_ = 0;
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
    int rows_ = 0;  // steps since the last reset
};

// Resets a statement on every way out of the call that uses it.
struct Use {
    explicit Use(Statement& s) : s_(s) {}
    ~Use() { s_.Reset(); }
    Statement& s_;
};

int Exec(sqlite3* db, const char* sql);
// One integer (or text) from a statement such as a PRAGMA.
int QueryInt(sqlite3* db, const char* sql, int64_t& value);
int QueryText(sqlite3* db, const char* sql, std::string& value);

}  // namespace vex::recmgr::sqlite
