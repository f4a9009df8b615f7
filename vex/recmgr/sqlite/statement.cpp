#include "vex/recmgr/sqlite/statement.h"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>

namespace vex::recmgr::sqlite {
namespace {

std::mutex waits_mutex;
std::unordered_map<sqlite3*, std::chrono::milliseconds> waits;

// Waits for a lock that another connection holds, for at most the milliseconds carried in
// `wait`. SQLite's own busy handler backs off to 100 ms between tries, so under a steady stream
// of commits from other processes one writer can starve past any bound; trying again every
// millisecond gives each waiter its turn soon after the holder commits.
int BusyWait(void* wait, int count) {
    using Clock = std::chrono::steady_clock;
    thread_local Clock::time_point started;
    if (count == 0) started = Clock::now();
    const auto limit = std::chrono::milliseconds(reinterpret_cast<intptr_t>(wait));
    if (Clock::now() - started >= limit) return 0;
    usleep(1000);
    return 1;
}

}  // namespace

// A lock held by another connection, or a passing state: worth waiting for, and "in use" once
// the wait is over.
bool Passing(int rc) {
    return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED || PassingReadOnly(rc);
}

// Outcomes of SQLite calls as statuses. `busy` is what a lock held past the wait (or a passing
// state that outlasted it) means for the operation at hand.
Status Map(int rc, Status busy) {
    if (PassingReadOnly(rc)) return busy;
    switch (rc & 0xFF) {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE:
            return Status::kOk;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return busy;
        case SQLITE_FULL:
            return Status::kDiskFull;
        case SQLITE_NOTADB:
            return Status::kNotRecordManagerFile;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return Status::kAccessDenied;
        case SQLITE_CONSTRAINT:
            if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY)
                return Status::kDuplicateKey;
            if (rc == SQLITE_CONSTRAINT_CHECK || rc == SQLITE_CONSTRAINT_NOTNULL)
                return Status::kDataBufferLength;
            return Status::kIoError;
        default:
            return Status::kIoError;  // CORRUPT, IOERR, NOMEM, ...
    }
}

// A file that cannot be opened, by the reason the system gave.
Status MapErrno(int error) {
    switch (error) {
        case ENOENT:
            return Status::kFileNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return Status::kAccessDenied;
        case ENOTDIR:
        case EISDIR:
        case ENAMETOOLONG:
        case EINVAL:
            return Status::kInvalidFileName;
        case ENOSPC:
        case EDQUOT:
            return Status::kDiskFull;
        default:
            return Status::kIoError;
    }
}

// A system error under an I/O failure that means the disk is full, so that it answers 18.
int WithErrno(sqlite3* db, int rc) {
    const int primary = rc & 0xFF;
    if (db && (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN)) {
        const int error = sqlite3_system_errno(db);
        if (error == ENOSPC || error == EDQUOT) return SQLITE_FULL;
    }
    return rc;
}

std::chrono::milliseconds LockWaitOf(sqlite3* db) {
    std::lock_guard lock(waits_mutex);
    auto it = waits.find(db);
    return it == waits.end() ? std::chrono::milliseconds(0) : it->second;
}

void SetLockWait(sqlite3* db, std::chrono::milliseconds wait) {
    {
        std::lock_guard lock(waits_mutex);
        waits[db] = wait;
    }
    sqlite3_busy_handler(db, BusyWait,
                         reinterpret_cast<void*>(static_cast<intptr_t>(wait.count())));
}

void DbCloser::operator()(sqlite3* db) const {
    {
        std::lock_guard lock(waits_mutex);
        waits.erase(db);
    }
    sqlite3_close(db);
}

int Exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// One integer from a statement such as a PRAGMA.
int QueryInt(sqlite3* db, const char* sql, int64_t& value) {
    Statement s;
    int rc = s.Prepare(db, sql);
    if (rc != SQLITE_OK) return rc;
    rc = s.Step();
    if (rc == SQLITE_ROW) {
        value = sqlite3_column_int64(s.get(), 0);
        return SQLITE_OK;
    }
    return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
}

int QueryText(sqlite3* db, const char* sql, std::string& value) {
    Statement s;
    int rc = s.Prepare(db, sql);
    if (rc != SQLITE_OK) return rc;
    rc = s.Step();
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
    const unsigned char* text = sqlite3_column_text(s.get(), 0);
    value = text ? reinterpret_cast<const char*>(text) : "";
    return SQLITE_OK;
}

}  // namespace vex::recmgr::sqlite
