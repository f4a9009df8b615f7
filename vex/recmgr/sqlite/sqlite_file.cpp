/*
 * Carries out the reads and changes of one local file on a SQLite connection, leaving the record
 * layout to its RecordFormat. Find and Count run inside Settled, which calls Refresh to renew an
 * outdated snapshot connection, reads, and then discards the result if the file moved meanwhile.
 * Insert, Update and Delete go straight to the format's prepared statements. Prepare must have
 * succeeded on the current connection before any of them runs, so Refresh repeats it after
 * reconnecting.
 */
#include "vex/recmgr/sqlite/sqlite_file.h"

#include <utility>

namespace vex::recmgr::sqlite {

// The format keeps a reference to the description, so it is built from the member spec_, which
// must be initialised before format_, and not from the parameter.
SqliteFile::SqliteFile(Db db, FileSpec spec, int version)
    : db_(std::move(db)), spec_(std::move(spec)), format_(RecordFormat::Of(version, spec_)) {
    finds_.resize(spec_.keys.size());
    row_.resize(spec_.record_length);
}

int SqliteFile::Prepare() {
    if (int rc = format_->Prepare(db_.get())) return rc;
    for (size_t k = 0; k < spec_.keys.size(); ++k)
        if (int rc = PrepareFinds(k)) return rc;
    return SQLITE_OK;
}

Status SqliteFile::Insert(std::span<const uint8_t> record, int64_t& id) {
    return format_->Insert(record, id);
}

Status SqliteFile::Update(int64_t id, std::span<const uint8_t> seen,
                          std::span<const uint8_t> record) {
    // A pointer to the record makes Change choose the update statement; the null that Delete
    // passes makes it choose the delete statement.
    return format_->Change(id, seen, &record);
}

Status SqliteFile::Delete(int64_t id, std::span<const uint8_t> seen) {
    return format_->Change(id, seen, nullptr);
}

// Makes at most three attempts (tries 0, 1 and 2). A result read while the file moved is dropped,
// even an error, and clearing stamp_ makes the next Refresh reconnect. The caller's output may
// already hold data from a dropped attempt, so it counts only when the status is kOk.
template <class Read>
Status SqliteFile::Settled(Read read) {
    for (int tries = 0;; ++tries) {
        if (Status st = Refresh(); st != Status::kOk) return st;
        const Status status = read();
        if (!Moved()) return status;
        stamp_ = FileStamp{};
        if (tries == 2) return Status::kFileInUse;
    }
}

Status SqliteFile::Find(int key, Seek seek, std::span<const uint8_t> value, int64_t id,
                        std::span<uint8_t> record, int64_t& found) {
    return Settled([&] { return FindOnce(key, seek, value, id, record, found); });
}

Status SqliteFile::Count(uint32_t& records, std::vector<uint32_t>& distinct) {
    return Settled([&] { return format_->Count(records, distinct); });
}

inline Status SqliteFile::FindOnce(int key, Seek seek, std::span<const uint8_t> value, int64_t id,
                                   std::span<uint8_t> record, int64_t& found) {
    auto& statements = finds_[key];
    const bool dup = spec_.keys[key].duplicates();
    // After or before a place, the rest of its own value's run first, then the next value.
    if (dup && (seek == Seek::kAfter || seek == Seek::kBefore)) {
        // With ids 3 and 7 under one value, after id 3 the first statement finds 7; after id 7 it
        // finds nothing, and the statement in the next slot takes the lowest id of the next
        // greater value. This relies on FindQueries placing each pair side by side.
        const int within = seek == Seek::kAfter ? kAfterWithin : kBeforeWithin;
        Status s = Step(statements[within], value, id, true, record, found);
        if (s != Status::kEndOfFile) return s;
        return Step(statements[within + 1], value, id, false, record, found);
    }
    const int index = seek == Seek::kEqual   ? kEqual
                      : seek == Seek::kFirst ? kFirst
                      : seek == Seek::kLast  ? kLast
                      : seek == Seek::kAfter ? kAfterWithin
                                             : kBeforeWithin;
    // The first and last queries have no parameters, so they get an empty value and no id. For a
    // unique key one statement covers after or before, with both value and id bound.
    Status s =
        Step(statements[index],
             seek == Seek::kFirst || seek == Seek::kLast ? std::span<const uint8_t>() : value, id,
             seek == Seek::kAfter || seek == Seek::kBefore, record, found);
    return s == Status::kEndOfFile && seek == Seek::kEqual ? Status::kKeyNotFound : s;
}

Status SqliteFile::InsertAll(const RecordSource& next, uint64_t& count) {
    // Set before anything can fail, so an early return reports no records loaded.
    count = 0;
    if (Status st = Refresh(); st != Status::kOk) return st;
    // IMMEDIATE takes the write lock at once, so a competing writer is met before the load begins
    // and not halfway through it.
    if (int rc = Exec(db_.get(), "BEGIN IMMEDIATE")) return Map(rc, Status::kFileInUse);
    Status status = format_->Load(next, count, alone_);
    if (status == Status::kOk)
        if (int rc = Exec(db_.get(), "COMMIT")) status = Map(rc, Status::kRecordInUse);
    // SQLite ends the transaction itself on some errors, and a ROLLBACK would then fail;
    // autocommit being off shows that one is still open, as after a COMMIT that was refused as
    // busy.
    if (status != Status::kOk && !sqlite3_get_autocommit(db_.get())) Exec(db_.get(), "ROLLBACK");
    return status;
}

// Does not retry as Settled does, because the visitor has already been given records that cannot
// be taken back. The visitor sees row_, which the next record overwrites, so it must copy what it
// keeps.
Status SqliteFile::ReadAll(int key, const RecordVisitor& each) {
    if (Status st = Refresh(); st != Status::kOk) return st;
    Statement all;
    const std::string sql = std::string("SELECT id, ") + format_->columns() +
                            " FROM records ORDER BY " + format_->Key(key) +
                            (spec_.keys[key].duplicates() ? ", id" : "");
    if (int rc = all.Prepare(db_.get(), sql)) return Map(rc, Status::kFileInUse);
    int rc;
    Status status = Status::kOk;
    while ((rc = all.Step()) == SQLITE_ROW) {
        if (!format_->Join(all.get(), 1, row_)) {
            status = Status::kIoError;
            break;
        }
        if (!each(row_)) break;
    }
    // Leaving the loop early keeps rc at SQLITE_ROW, which is no error: a visitor that stops ends
    // with kOk, a failed Join with kIoError.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) status = Map(rc, Status::kFileInUse);
    if (Moved()) {
        stamp_ = FileStamp{};  // the next read starts afresh
        return Status::kFileInUse;
    }
    return status;
}

Status SqliteFile::CheckStorage(std::string& findings) {
    findings.clear();
    if (Status st = Refresh(); st != Status::kOk) return st;
    // The check reads every row against the table's CHECK too, which it skips on a connection
    // whose format has its own writes go without it (the format's Prepare): on again for the
    // check, and back as it was after.
    int64_t unchecked = 0;
    if (int rc = QueryInt(db_.get(), "PRAGMA ignore_check_constraints", unchecked)) {
        findings = sqlite3_errstr(rc);
        return Map(rc, Status::kFileInUse);
    }
    if (unchecked) {
        if (int rc = Exec(db_.get(), "PRAGMA ignore_check_constraints=0")) {
            findings = sqlite3_errstr(rc);
            return Map(rc, Status::kFileInUse);
        }
    }
    const Status status = IntegrityCheck(findings);
    if (unchecked) Exec(db_.get(), "PRAGMA ignore_check_constraints=1");
    return status;
}

Status SqliteFile::IntegrityCheck(std::string& findings) {
    Statement check;
    if (int rc = check.Prepare(db_.get(), "PRAGMA integrity_check")) {
        findings = sqlite3_errstr(rc);
        return Map(rc, Status::kFileInUse);
    }
    int rc;
    while ((rc = check.Step()) == SQLITE_ROW) {
        const unsigned char* line = sqlite3_column_text(check.get(), 0);
        findings += (findings.empty() ? "" : "; ") +
                    std::string(line ? reinterpret_cast<const char*>(line) : "");
    }
    if (rc != SQLITE_DONE) return Map(rc, Status::kFileInUse);
    // A sound file gives the single row "ok"; faults come a row each and are joined with "; ", so
    // only the exact text passes.
    return findings == "ok" ? Status::kOk : Status::kIoError;
}

Status SqliteFile::Refresh() {
    // A shared connection sees other processes' commits by itself; only a snapshot has to be
    // compared with the file and replaced.
    if (!snapshot_) return Status::kOk;
    FileStamp now = FileStamp::Of(name_);
    if (now == stamp_) return Status::kOk;
    const View view = now.wal && now.shm ? View::kShared : View::kSnapshot;
    // A log that is not empty may hold commits a snapshot of the main file would miss, so the read
    // is refused rather than answered with old data.
    if (view == View::kSnapshot && now.wal && !now.wal_empty) return Status::kFileInUse;
    Db fresh;
    int system_errno = 0;
    int rc = Connect(name_, view, 0, options_, fresh, system_errno);
    if (rc == SQLITE_CANTOPEN) return MapErrno(system_errno);
    if (rc != SQLITE_OK) return Map(WithErrno(fresh.get(), rc), Status::kFileInUse);
    // Prepare works on db_, so the new connection must be in place first, while the old one stays
    // open until its statements have been replaced.
    Db old = std::exchange(db_, std::move(fresh));
    rc = Prepare();  // the old statements go before the old connection
    old.reset();
    if (rc != SQLITE_OK) {
        stamp_ = FileStamp{};  // try again on the next read
        return Passing(rc) ? Status::kFileInUse : Status::kIoError;
    }
    // This stamp was taken before connecting, so a change made in between still shows as a
    // difference at the next Refresh.
    stamp_ = now;
    snapshot_ = view == View::kSnapshot;
    return Status::kOk;
}

int SqliteFile::PrepareFinds(size_t k) {
    const std::vector<std::string> sql = FindQueries(*format_, spec_, k);
    // Empty texts are the second halves of the pairs for a unique key; FindOnce uses those slots
    // only for keys with duplicates.
    for (size_t i = 0; i < sql.size(); ++i)
        if (!sql[i].empty())
            if (int rc = finds_[k][i].Prepare(db_.get(), sql[i])) return rc;
    return SQLITE_OK;
}

inline Status SqliteFile::Step(Statement& s, std::span<const uint8_t> value, int64_t id,
                               bool with_id, std::span<uint8_t> record, int64_t& found) {
    Use use(s);
    if (!value.empty()) s.BindBlob(1, value);
    if (with_id) s.BindInt(2, id);
    int rc = s.Step();
    if (rc == SQLITE_DONE) return Status::kEndOfFile;
    if (rc != SQLITE_ROW) return Map(rc, Status::kFileInUse);
    // Join checks the row whole before it writes a byte of the caller's buffer.
    if (!format_->Join(s.get(), 1, record)) return Status::kIoError;
    // Set only after Join succeeds, so a failed or empty step leaves the caller's id as it was.
    found = sqlite3_column_int64(s.get(), 0);
    return Status::kOk;
}

}  // namespace vex::recmgr::sqlite
