// An open file on the server. Design notes on how its answers stay true when its session is
// lost (which statements a file runs is its record format's business: record_format.h).
//
// 1. The session. Every open file has a session of its own (Connection), in one of two states:
//    sound, or lost. It is lost when libpq finds the connection bad, or as soon as the server
//    says it ends the session (a FATAL or PANIC answer, Connection::Noted, or notice, the
//    receiver set in Connection::Connect), whether or not libpq has seen the end of the stream:
//    what a statement did is then settled (note 4), never taken from its error.
//    Connection::Healthy() looks, without waiting, for a session the server closed meanwhile.
//
// 2. Lost to sound: Reconnect(until). Connection::ConnectBy tries for the whole connect wait
//    with a pause that grows from 20 ms to 1 s (a server refusing connections or starting up is
//    waited for). On the new session the file's advisory lock is taken again (Lock) and its
//    description read again (ReadSpec): while no session held the file another workstation
//    may have made it anew, and only the same file will do (SameRecordsAndKeys); otherwise the
//    locks go and the call answers 2. A session lost again on the way is made anew within the
//    same wait.
//
// 3. An operation: Run(read, body). A read on a lost session reconnects first; a read whose
//    session is lost on the way runs once more on a new one. A change first looks whether the
//    session is still sound (Healthy), since it cannot be run twice; it takes a new tag (note
//    4) and, lost on the way, answers what became of it (Resolve). ReadAll is never run twice:
//    its visitor has seen records already.
//
// 4. Change tags. Every change writes a random 128-bit tag into recmgr_changes in the change's
//    own transaction (settlement.h): an Insert in its one statement (TagChanges makes that
//    statement), an Update or Delete and a load just before COMMIT (WriteTag). The tag of the
//    session's previous change that answered 0 (previous_) is removed in the same statement.
//    A change is then in one of four states: under way; committed (0); not stored (2); or
//    unknown (2, the one case left open: the server cannot be reached within the connect wait).
//
// 5. Settling: Resolve() -> Reconnect(until) -> Settle() -> SettleTag(). The new session writes
//    the lost change's tag itself (INSERT ... ON CONFLICT DO NOTHING RETURNING), with lock and
//    statement waits long enough for a transaction of the old session that the server still
//    runs (twice the statement wait and the lock wait):
//    - it could write the tag: the old transaction can never commit any more (its own insert of
//      the tag would now clash), so the change was not stored: 2, and the row is committed;
//    - the tag was there with a record id: the change was committed: 0 (an Insert's address is
//      that id, and the tag becomes previous_);
//    - the tag was there without one: an earlier try to settle this very change wrote it: 2.
//    A session lost again while settling is made anew within the same wait (Resolve's loop).
//    PgStorage::Create settles a lost Create the same way, its tag carrying the file's id.
//
// 6. Tags that stay: a session removes its previous tag in its next change, a Create's tag
//    stays; tags older than a day go at every Open that may write (TagChanges). A database from
//    before there was recmgr_changes gets the table at such an Open (or at Create, EnsureSchema);
//    a role that may not make it works untagged, and a lost change then answers 2 unknown.
//
// 7. Close gives the file's advisory locks back before it ends the session (~PgFile): the server
//    ends a session some time after the program has left it, and a Create or an exclusive Open
//    right after must find the file free.
#include "vex/recmgr/pg/pg_file.h"

#include <cstring>
#include <string_view>

#include "vex/recmgr/pg/schema.h"

namespace vex::recmgr::pg {

Status PgFile::Open(const std::string& name) {
    if (!conn_.Connect()) return Status::kIoError;
    Params p;
    p.Text(name);
    // A database without the tables has no files yet; one with tables of another schema
    // version has none of this record manager's.
    auto missing_table = [](const Result& r) {
        const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
        return state && std::string_view(state) == "42P01";
    };
    Result v = conn_.Exec("SELECT version FROM recmgr_schema");
    if (!Ok(v)) return missing_table(v) ? Status::kFileNotFound : Map(v.get(), Status::kFileInUse);
    if (PQntuples(v.get()) != 1 || Int(v.get(), 0, 0) != PgStorage::kSchemaVersion)
        return Status::kNotRecordManagerFile;
    Result r = conn_.Exec("SELECT id FROM recmgr_files WHERE name = $1", p);
    if (!Ok(r))
        return missing_table(r) ? Status::kNotRecordManagerFile : Map(r.get(), Status::kFileInUse);
    if (PQntuples(r.get()) != 1) return Status::kFileNotFound;
    id_ = Int(r.get(), 0, 0);
    if (id_ <= 0 || id_ > INT32_MAX) return Status::kIoError;
    if (Status s = Lock(); s != Status::kOk) return s;
    if (Status s = ReadSpec(conn_, id_, spec_, fault_); s != Status::kOk) return s;
    if (Status s = ReadRecordFormat(conn_, id_, spec_, format_); s != Status::kOk) return s;
    table_ = RecordsTable(id_);
    sql_ = format_->Statements();
    sql_.push_back(sql_[kInsert]);  // kBulkInsert: InsertAll's, never tagged
    for (const KeySpec& k : spec_.keys)
        for (Seek seek : {Seek::kEqual, Seek::kFirst, Seek::kLast, Seek::kAfter, Seek::kBefore})
            sql_.push_back(PgStorage::FindStatement(k, seek, table_));
    // A file whose records table is gone is found out now. The statement only names the
    // table and its column: format 2 has no index on the id, so a search by id would read
    // the whole table on every Open.
    if (Status s = Readable(conn_, "SELECT id, rec FROM " + table_); s != Status::kOk) return s;
    // So is one whose counts, or what keeps them, are gone: Stat would answer wrong counts
    // from then on.
    if (Status s = format_->CheckCountsKept(conn_); s != Status::kOk) return s;
    // And one whose records are not kept the way its description says.
    if (Status s = CheckRecords(conn_, *format_, id_, spec_, fault_); s != Status::kOk) return s;
    if (mode_ != OpenMode::kReadOnly) TagChanges();
    return Status::kOk;
}

Status PgFile::Insert(std::span<const uint8_t> record, int64_t& id) {
    return Run(
        false,
        [&]() {
            Params p;
            p.Bytes(record);
            if (tagged_) p.Bytes(tag_).Bytes(previous_);
            Result r = conn_.Prepared(kInsert, sql_[kInsert], p);
            if (!Ok(r) || PQntuples(r.get()) != 1) return Map(r.get(), Status::kRecordInUse);
            id = Int(r.get(), 0, 0);
            return Status::kOk;
        },
        &id);
}

Status PgFile::Update(int64_t id, std::span<const uint8_t> seen, std::span<const uint8_t> record) {
    return Run(false, [&]() { return Change(id, seen, &record); });
}

Status PgFile::Delete(int64_t id, std::span<const uint8_t> seen) {
    return Run(false, [&]() { return Change(id, seen, nullptr); });
}

Status PgFile::Find(int key, Seek seek, std::span<const uint8_t> value, int64_t id,
                    std::span<uint8_t> record, int64_t& found) {
    return Run(true, [&]() {
        Params p;
        if (seek == Seek::kEqual || seek == Seek::kAfter || seek == Seek::kBefore) p.Bytes(value);
        if (seek == Seek::kAfter || seek == Seek::kBefore) p.Int8(id);
        const size_t index = kFinds + 5 * key + static_cast<size_t>(seek);
        Result r = conn_.Prepared(index, sql_[index], p);
        if (!Ok(r)) return Map(r.get(), Status::kFileInUse);
        if (PQntuples(r.get()) == 0)
            return seek == Seek::kEqual ? Status::kKeyNotFound : Status::kEndOfFile;
        if (PQgetlength(r.get(), 0, 1) != static_cast<int>(record.size())) return Status::kIoError;
        std::memcpy(record.data(), PQgetvalue(r.get(), 0, 1), record.size());
        found = Int(r.get(), 0, 0);
        return Status::kOk;
    });
}

Status PgFile::Count(uint32_t& records, std::vector<uint32_t>& distinct) {
    return Run(true, [&]() {
        Result r = conn_.Prepared(kCount, sql_[kCount], Params());
        if (!Ok(r)) return Map(r.get(), Status::kFileInUse);
        std::vector<int64_t> n(1 + spec_.keys.size(), 0);
        if (!format_->ReadCounts(r.get(), n)) return Status::kIoError;
        if (n[0] < 0 || n[0] > UINT32_MAX) return Status::kIoError;
        records = static_cast<uint32_t>(n[0]);
        distinct.clear();
        for (size_t k = 0; k < spec_.keys.size(); ++k) {
            const int64_t d = spec_.keys[k].duplicates() ? n[1 + k] : n[0];
            if (d < 0 || d > n[0]) return Status::kIoError;
            distinct.push_back(static_cast<uint32_t>(d));
        }
        return Status::kOk;
    });
}

Status PgFile::ReadAll(int key, const RecordVisitor& each) {
    if (conn_.Lost() && !Reconnect()) return Status::kIoError;
    Result begin = conn_.Exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    if (!Ok(begin)) return conn_.Lost() ? Status::kIoError : Map(begin.get(), Status::kFileInUse);
    const KeySpec& k = spec_.keys[key];
    const std::string declare = "DECLARE recmgr_all NO SCROLL CURSOR FOR SELECT rec FROM " +
                                table_ + " ORDER BY " + KeyExpression(k) +
                                (k.duplicates() ? ", id" : "");
    Result d = conn_.Exec(declare.c_str());
    Status status = Ok(d) ? Status::kOk : Map(d.get(), Status::kFileInUse);
    for (bool more = true; status == Status::kOk && more;) {
        Result r = conn_.Exec("FETCH 5000 FROM recmgr_all");
        if (!Ok(r)) {
            status = Map(r.get(), Status::kFileInUse);
            break;
        }
        const int n = PQntuples(r.get());
        if (n == 0) break;
        for (int row = 0; row < n && more; ++row) {
            if (PQgetlength(r.get(), row, 0) != static_cast<int>(spec_.record_length)) {
                status = Status::kIoError;
                break;
            }
            more = each(std::span<const uint8_t>(
                reinterpret_cast<const uint8_t*>(PQgetvalue(r.get(), row, 0)),
                spec_.record_length));
        }
    }
    if (conn_.Lost()) return Status::kIoError;
    conn_.Rollback();  // the read-only transaction ends
    return status;
}

Status PgFile::Lock() {
    // Shared first: a file that another session holds exclusively is in use (85), one
    // that others merely have open cannot be had exclusively (88).
    Params p;
    p.Int4(PgStorage::kLockClass).Int4(static_cast<int32_t>(id_));
    Result r = conn_.Exec("SELECT pg_advisory_lock_shared($1, $2)", p);
    if (!Ok(r)) return Map(r.get(), Status::kFileInUse);
    if (mode_ != OpenMode::kExclusive) return Status::kOk;
    r = conn_.Exec("SELECT pg_try_advisory_lock($1, $2)", p);
    if (!Ok(r)) return Map(r.get(), Status::kFileInUse);
    if (!Bool(r.get(), 0, 0)) return Status::kIncompatibleMode;
    r = conn_.Exec("SELECT pg_advisory_unlock_shared($1, $2)", p);
    return Ok(r) ? Status::kOk : Map(r.get(), Status::kFileInUse);
}

// Note 3.
template <class Body>
Status PgFile::Run(bool read, Body&& body, int64_t* id) {
    if (!(read ? !conn_.Lost() : conn_.Healthy()) && !Reconnect()) return Status::kIoError;
    if (!read) tag_ = NewTag();
    Status s = body();
    if (!conn_.Lost()) {
        if (!read && s == Status::kOk) previous_.assign(tag_.begin(), tag_.end());
        return s;
    }
    if (read && Reconnect()) {
        s = body();
        if (!conn_.Lost()) return s;
    }
    if (!read && tagged_) return Resolve(id);
    return Status::kIoError;
}

void PgFile::TagChanges() {
    Result exists = conn_.Exec("SELECT to_regclass('recmgr_changes') IS NOT NULL");
    if (!Ok(exists)) return;
    if (!Bool(exists.get(), 0, 0)) {
        Result begin = conn_.Exec("BEGIN");
        if (!Ok(begin)) return;
        Params p;
        p.Int4(PgStorage::kLockClass).Int4(0);
        Result lock = conn_.Exec("SELECT pg_advisory_xact_lock($1, $2)", p);
        Result make = Ok(lock) ? conn_.Exec(kChangesTableIfMissing) : Result();
        if (!Ok(make) || conn_.Commit(Status::kIoError) != Status::kOk) {
            conn_.Rollback();
            return;  // not allowed to make it: changes go untagged, as before
        }
    }
    conn_.Exec("DELETE FROM recmgr_changes WHERE at < now() - interval '1 day'");
    tagged_ = true;
    // One statement, one transaction: the record, its tag, the previous tag gone.
    sql_[kInsert] = "WITH r AS (" + sql_[kInsert] +
                    "), t AS (INSERT INTO recmgr_changes (tag, record_id) SELECT $2, id FROM r),"
                    " d AS (DELETE FROM recmgr_changes WHERE tag = $3) SELECT id FROM r";
}

// Note 5.
Status PgFile::Resolve(int64_t* id) {
    const auto until = conn_.ConnectDeadline();
    while (Reconnect(until)) {
        Status s = Settle(id);
        if (!conn_.Lost()) return s;
    }
    return Status::kIoError;
}

Status PgFile::Settle(int64_t* id) {
    Status s = SettleTag(conn_, tag_, options_, id);
    if (s == Status::kOk) previous_.assign(tag_.begin(), tag_.end());
    return s;
}

bool PgFile::Reconnect(std::chrono::steady_clock::time_point until) {
    while (conn_.ConnectBy(until)) {
        FileSpec now;
        std::string fault;
        const bool same = Lock() == Status::kOk &&
                          ReadSpec(conn_, id_, now, fault) == Status::kOk &&
                          SameRecordsAndKeys(now, spec_);
        if (conn_.Lost()) continue;
        if (same) return true;
        conn_.Exec("SELECT pg_advisory_unlock_all()");
        return false;
    }
    return false;
}

Status PgFile::Change(int64_t id, std::span<const uint8_t> seen, std::span<const uint8_t>* record) {
    // Key 0's value, by which the format may find the record (AddPlace). Checked before the
    // transaction begins, so that no answer leaves one open.
    if (seen.size() != spec_.record_length) return Status::kConflict;
    key0_.resize(spec_.keys[0].length());
    spec_.keys[0].Extract(seen, key0_);
    Result begin = conn_.Exec("BEGIN");
    if (!Ok(begin)) return Map(begin.get(), Status::kRecordInUse);
    Status status = Status::kOk;
    Params p;
    p.Int8(id);
    format_->AddPlace(p, key0_);
    Result read = conn_.Prepared(kLock, sql_[kLock], p);
    if (!Ok(read)) {
        status = Map(read.get(), Status::kRecordInUse);
    } else if (PQntuples(read.get()) != 1 ||
               PQgetlength(read.get(), 0, 0) != static_cast<int>(seen.size()) ||
               std::memcmp(PQgetvalue(read.get(), 0, 0), seen.data(), seen.size()) != 0) {
        status = Status::kConflict;
    }
    if (status == Status::kOk) {
        Result r;
        if (record) {
            Params u;
            u.Int8(id).Bytes(*record);
            format_->AddPlace(u, key0_);
            r = conn_.Prepared(kUpdate, sql_[kUpdate], u);
        } else {
            r = conn_.Prepared(kDelete, sql_[kDelete], p);
        }
        if (!Ok(r)) status = Map(r.get(), Status::kRecordInUse);
    }
    if (status == Status::kOk && tagged_) {
        Result r = WriteTag(conn_, tag_, id, previous_);
        if (!Ok(r)) status = Map(r.get(), Status::kRecordInUse);
    }
    if (status == Status::kOk) status = conn_.Commit(Status::kRecordInUse);
    if (status != Status::kOk) conn_.Rollback();
    return status;
}

}  // namespace vex::recmgr::pg
