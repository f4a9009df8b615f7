#include "vex/recmgr/sqlite_storage.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "vex/pc/dos_names.h"
#include "vex/recmgr/sqlite/record_format.h"
#include "vex/recmgr/sqlite/schema.h"
#include "vex/recmgr/sqlite/sqlite_file.h"
#include "vex/recmgr/sqlite/statement.h"
#include "vex/recmgr/sqlite/views.h"

namespace vex::recmgr {

using sqlite::CheckSchema;
using sqlite::ChooseView;
using sqlite::Connect;
using sqlite::Db;
using sqlite::Exec;
using sqlite::FileStamp;
using sqlite::Map;
using sqlite::MapErrno;
using sqlite::NameClaim;
using sqlite::Passing;
using sqlite::QueryInt;
using sqlite::QueryText;
using sqlite::ReadHold;
using sqlite::ReadSchema;
using sqlite::RecordFormat;
using sqlite::ShareSideFiles;
using sqlite::SqliteFile;
using sqlite::View;
using sqlite::WholeRecordKey;
using sqlite::WithErrno;
using sqlite::WriteSchema;

namespace {

// Removes what a failed Create made.
void RemoveCreated(const std::string& name) {
    unlink(name.c_str());
    unlink((name + "-wal").c_str());
    unlink((name + "-shm").c_str());
    // The switch of the new file to WAL is written through a rollback journal first.
    unlink((name + "-journal").c_str());
}

}  // namespace

std::vector<std::string> SqliteStorage::FindQueries(const FileSpec& spec, int version) {
    const std::unique_ptr<RecordFormat> format = RecordFormat::Of(version, spec);
    std::vector<std::string> all;
    if (!format) return all;
    for (size_t k = 0; k < spec.keys.size(); ++k)
        for (std::string& q : sqlite::FindQueries(*format, spec, k))
            if (!q.empty()) all.push_back(std::move(q));
    return all;
}

std::string SqliteStorage::KeyExpression(const KeySpec& key) {
    return WholeRecordKey(key);
}

Status SqliteStorage::Create(const std::string& dos_name, const FileSpec& spec, bool replace) {
    const std::string name = pc::HostPath(dos_name);
    int fd = open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
        if (!replace) return Status::kFileAlreadyExists;
        // Replace a record-manager file that nobody else has open: the exclusive lock is
        // refused while any other connection holds the file.
        // A process that may not write the file makes no side file even to look at it.
        const FileStamp stamp = FileStamp::Of(name);
        const View view = ChooseView(name, stamp);
        Db db;
        int system_errno = 0;
        int rc = Connect(name, view, SQLITE_OPEN_READWRITE, options_, db, system_errno);
        if (rc == SQLITE_CANTOPEN) return MapErrno(system_errno);
        if (rc != SQLITE_OK) return Map(WithErrno(db.get(), rc), Status::kFileInUse);
        int64_t id = 0;
        if ((rc = QueryInt(db.get(), "PRAGMA application_id", id)))
            return Map(WithErrno(db.get(), rc), Status::kFileInUse);
        if (id != kApplicationId) return Status::kNotRecordManagerFile;
        if (view != View::kWriter) return Status::kAccessDenied;
        if ((rc = Exec(db.get(), "PRAGMA locking_mode=EXCLUSIVE")) ||
            (rc = Exec(db.get(), "BEGIN EXCLUSIVE")))
            return Map(rc, Status::kFileInUse);
        // Whichever record format it had, the new specification gets the newest. The triggers and
        // indexes go with their tables; sqlite_sequence (of the first format) cannot be
        // dropped, only emptied.
        rc = Exec(db.get(),
                  "DROP TABLE IF EXISTS records; DROP TABLE IF EXISTS counts;"
                  " DROP TABLE IF EXISTS key_segments; DROP TABLE IF EXISTS file_spec");
        int64_t sequence = 0;
        if (rc == SQLITE_OK)
            rc = QueryInt(db.get(),
                          "SELECT count(*) FROM sqlite_schema WHERE name = 'sqlite_sequence'",
                          sequence);
        if (rc == SQLITE_OK && sequence) rc = Exec(db.get(), "DELETE FROM sqlite_sequence");
        if (rc == SQLITE_OK) rc = WriteSchema(db.get(), spec);
        if (rc == SQLITE_OK) rc = Exec(db.get(), "COMMIT");
        if (rc != SQLITE_OK) {
            Exec(db.get(), "ROLLBACK");
            return Map(rc, Status::kFileInUse);
        }
        return Status::kOk;
    }
    if (fd < 0) return errno == ENOENT ? Status::kInvalidFileName : MapErrno(errno);  // no folder
    close(fd);  // nobody has the new, empty file open yet

    Db db;
    int system_errno = 0;
    int rc = Connect(name, SQLITE_OPEN_READWRITE, options_, db, system_errno);
    std::string mode;
    if (rc == SQLITE_OK) rc = QueryText(db.get(), "PRAGMA journal_mode=WAL", mode);
    if (rc == SQLITE_OK && mode != "wal") rc = SQLITE_IOERR;
    if (rc == SQLITE_OK) rc = Exec(db.get(), "BEGIN EXCLUSIVE");
    if (rc == SQLITE_OK) rc = WriteSchema(db.get(), spec);
    if (rc == SQLITE_OK) rc = Exec(db.get(), "COMMIT");
    if (rc != SQLITE_OK) {
        Status status =
            rc == SQLITE_CANTOPEN ? MapErrno(system_errno) : Map(rc, Status::kFileInUse);
        db.reset();
        RemoveCreated(name);
        return status;
    }
    return Status::kOk;
}

Status SqliteStorage::Open(const std::string& dos_name, OpenMode mode,
                           std::unique_ptr<StoredFile>& file) {
    const std::string name = pc::HostPath(dos_name);
    fault_.clear();
    const bool read_only = mode == OpenMode::kReadOnly;
    FileStamp stamp = FileStamp::Of(name);
    View view = ChooseView(name, stamp);
    ReadHold hold;
    if (view != View::kWriter) {
        // Held first, then looked at: the side files it sees then stay while it has the file.
        if (Status s = hold.Take(name, options_.lock_wait); s != Status::kOk) return s;
        stamp = FileStamp::Of(name);
        view = ChooseView(name, stamp);
        if (view == View::kWriter) hold.Release();
    }
    // A log with content but no index: a writer is starting this very moment, or one ended
    // without closing; only a writer can read it.
    if (view == View::kSnapshot && stamp.wal && !stamp.wal_empty) return Status::kFileInUse;
    // Never open under one name while it is open under another (name_claim.h).
    NameClaim claim;
    if (Status s = claim.Take(name); s != Status::kOk) return s;
    Db db;
    int system_errno = 0;
    int rc = Connect(name, view, SQLITE_OPEN_READWRITE, options_, db, system_errno);
    if (rc == SQLITE_CANTOPEN) return MapErrno(system_errno);
    auto fail = [&db](int code, Status busy) { return Map(WithErrno(db.get(), code), busy); };
    if (rc != SQLITE_OK) return fail(rc, Status::kFileInUse);

    // Nothing is written before the file is known to be one of ours.
    int64_t id = 0;
    if ((rc = QueryInt(db.get(), "PRAGMA application_id", id))) return fail(rc, Status::kFileInUse);
    if (id != kApplicationId) return Status::kNotRecordManagerFile;

    // Nor before its whole schema is known to be what its record format and description call for.
    FileSpec spec;
    int64_t version = 0;
    if ((rc = QueryInt(db.get(), "PRAGMA user_version", version)) == SQLITE_OK) {
        if (version > kSchemaVersion) return Status::kNotRecordManagerFile;  // a later format
        if (version < 1)
            fault_ = "no layout version (user_version " + std::to_string(version) + ")";
        rc = version < 1 ? SQLITE_CORRUPT : ReadSchema(db.get(), spec, fault_);
    }
    if (rc == SQLITE_OK)
        rc = CheckSchema(db.get(), *RecordFormat::Of(static_cast<int>(version), spec), fault_);
    if (rc != SQLITE_OK) {
        Status s = fail(rc, Status::kFileInUse);
        return s == Status::kNotRecordManagerFile || s == Status::kDiskFull ? s
               : Passing(rc)                                                ? s
                                                                            : Status::kIoError;
    }

    if (mode == OpenMode::kExclusive) {
        if (view != View::kWriter) return Status::kAccessDenied;
        if ((rc = Exec(db.get(), "PRAGMA locking_mode=EXCLUSIVE")))
            return fail(rc, Status::kFileInUse);
        rc = Exec(db.get(), "BEGIN EXCLUSIVE");
        if ((rc & 0xFF) == SQLITE_BUSY) return Status::kIncompatibleMode;
        if (rc == SQLITE_OK) rc = Exec(db.get(), "COMMIT");
        if (rc != SQLITE_OK) return fail(rc, Status::kFileInUse);
    }
    std::string journal;
    if ((rc = QueryText(db.get(), "PRAGMA journal_mode", journal)))
        return fail(rc, Status::kFileInUse);
    if (journal != "wal" && !read_only && view == View::kWriter &&
        (rc = QueryText(db.get(), "PRAGMA journal_mode=WAL", journal)))
        return fail(rc, Status::kFileInUse);
    if ((rc = Exec(db.get(), "PRAGMA synchronous=FULL"))) return fail(rc, Status::kFileInUse);
    // A read-only open by a process that may write opens the file read-write all the same,
    // so that its close can fold the log into the file and remove the side files.
    if (read_only && (rc = Exec(db.get(), "PRAGMA query_only=1")))
        return fail(rc, Status::kFileInUse);

    auto stored =
        std::make_unique<SqliteFile>(std::move(db), std::move(spec), static_cast<int>(version));
    if ((rc = stored->Prepare())) {
        Status s = Map(rc, Status::kFileInUse);
        return Passing(rc) ? s : Status::kIoError;
    }
    if (mode == OpenMode::kExclusive) stored->HoldAlone();
    if (view == View::kWriter) ShareSideFiles(name, stamp);
    if (view != View::kWriter) stored->Hold(std::move(hold));
    stored->Claim(std::move(claim));
    if (view == View::kSnapshot) stored->WatchSnapshot(name, options_, stamp);
    file = std::move(stored);
    return Status::kOk;
}

namespace {

// Opens record-manager file `name` alone and holds it so for as long as `db` and `claim` live:
// the exclusive lock is refused (85) while any other connection has the file open, by this name
// or another. Its log is folded into it and emptied, so that the file alone holds its records.
Status HoldAlone(const std::string& name, const SqliteOptions& options, Db& db, NameClaim& claim) {
    if (Status s = claim.Take(name); s != Status::kOk) return s;
    const FileStamp stamp = FileStamp::Of(name);
    const View view = ChooseView(name, stamp);
    int system_errno = 0;
    int rc = Connect(name, view, SQLITE_OPEN_READWRITE, options, db, system_errno);
    if (rc == SQLITE_CANTOPEN) return MapErrno(system_errno);
    if (rc != SQLITE_OK) return Map(WithErrno(db.get(), rc), Status::kFileInUse);
    // A damaged file is what is most often removed or replaced: one cut short (its header
    // counting more pages than there are) is still taken, not refused whole. Nothing here
    // writes the schema.
    if ((rc = Exec(db.get(), "PRAGMA writable_schema=1"))) return Map(rc, Status::kFileInUse);
    int64_t id = 0;
    if ((rc = QueryInt(db.get(), "PRAGMA application_id", id)))
        return Map(WithErrno(db.get(), rc), Status::kFileInUse);
    if (id != SqliteStorage::kApplicationId) return Status::kNotRecordManagerFile;
    if (view != View::kWriter) return Status::kAccessDenied;
    // The locking mode keeps the lock once the transaction has taken it.
    if ((rc = Exec(db.get(), "PRAGMA locking_mode=EXCLUSIVE")) ||
        (rc = Exec(db.get(), "BEGIN EXCLUSIVE")) || (rc = Exec(db.get(), "COMMIT")))
        return Map(rc, Status::kFileInUse);
    if ((rc = Exec(db.get(), "PRAGMA wal_checkpoint(TRUNCATE)")))
        return Map(rc, Status::kFileInUse);
    return Status::kOk;
}

// The file held alone goes out of the log's mode, so that its log is folded in and removed
// now, while the lock is held, and its closing later removes nothing under its name (which by
// then may be another file's).
Status LeaveLogMode(sqlite3* db) {
    std::string mode;
    if (int rc = QueryText(db, "PRAGMA journal_mode=DELETE", mode))
        return Map(rc, Status::kFileInUse);
    return mode == "delete" ? Status::kOk : Status::kFileInUse;
}

}  // namespace

Status SqliteStorage::Remove(const std::string& dos_name) {
    const std::string name = pc::HostPath(dos_name);
    NameClaim claim;
    Db db;
    if (Status s = HoldAlone(name, options_, db, claim); s != Status::kOk) return s;
    if (Status s = LeaveLogMode(db.get()); s != Status::kOk) return s;
    if (unlink(name.c_str()) != 0) return MapErrno(errno);
    unlink((name + "-shm").c_str());
    return Status::kOk;
}

Status SqliteStorage::Replace(const std::string& dos_name, const std::string& dos_with) {
    const std::string name = pc::HostPath(dos_name), with = pc::HostPath(dos_with);
    {
        // Checked, its log folded in; closed, which removes its side files.
        NameClaim claim;
        Db incoming;
        if (Status s = HoldAlone(with, options_, incoming, claim); s != Status::kOk) return s;
    }
    NameClaim claim;
    Db old;
    if (Status s = HoldAlone(name, options_, old, claim); s != Status::kOk) return s;
    if (Status s = LeaveLogMode(old.get()); s != Status::kOk) return s;
    for (const std::string& side : {name + "-shm", with + "-wal", with + "-shm"})
        if (unlink(side.c_str()) != 0 && errno != ENOENT) return MapErrno(errno);
    if (rename(with.c_str(), name.c_str()) != 0) return MapErrno(errno);
    return Status::kOk;
}

}  // namespace vex::recmgr
