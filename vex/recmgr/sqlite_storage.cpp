#include "vex/recmgr/sqlite_storage.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "vex/pc/dos_names.h"

namespace vex::recmgr {
namespace {

// Outcomes of SQLite calls as statuses. `busy` is what a lock held past the wait means for the
// operation at hand.
Status Map(int rc, Status busy) {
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

// SQLite reads "file:..." as a URI; a relative name is made unmistakably a path.
std::string PathOf(const std::string& name) {
    return name.front() == '/' ? name : "./" + name;
}

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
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
        return sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()),
                                  SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
    }
    bool prepared() const { return stmt_ != nullptr; }
    sqlite3_stmt* get() const { return stmt_; }

    // The bytes stay the caller's; they are only read while the statement steps.
    void BindBlob(int index, std::span<const uint8_t> bytes) {
        sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()),
                          SQLITE_STATIC);
    }
    void BindInt(int index, int64_t v) { sqlite3_bind_int64(stmt_, index, v); }
    int Step() { return sqlite3_step(stmt_); }
    void Reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Resets a statement on every way out of the call that uses it.
struct Use {
    explicit Use(Statement& s) : s_(s) {}
    ~Use() { s_.Reset(); }
    Statement& s_;
};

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

// Opens a connection with the settings every connection of this storage has.
int Connect(const std::string& name, int flags, const SqliteOptions& options, Db& db,
            int& system_errno) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(PathOf(name).c_str(), &raw, flags, nullptr);
    db.reset(raw);
    if (rc != SQLITE_OK) {
        system_errno = raw ? sqlite3_system_errno(raw) : 0;
        return rc;
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_handler(raw, BusyWait,
                         reinterpret_cast<void*>(static_cast<intptr_t>(options.lock_wait.count())));
    if (options.max_page_count) {
        std::string pragma = "PRAGMA max_page_count=" + std::to_string(options.max_page_count);
        Exec(raw, pragma.c_str());
    }
    return SQLITE_OK;
}

// The schema of a new file. Only numbers that ParseFileSpec has checked go into the text.
int WriteSchema(sqlite3* db, const FileSpec& spec) {
    std::string sql =
        "PRAGMA application_id=" + std::to_string(SqliteStorage::kApplicationId) +
        ";PRAGMA user_version=" + std::to_string(SqliteStorage::kSchemaVersion) +
        ";CREATE TABLE file_spec(record_length INTEGER NOT NULL, page_size INTEGER NOT NULL,"
        " file_flags INTEGER NOT NULL, preallocate INTEGER NOT NULL)"
        ";CREATE TABLE key_segments(key_number INTEGER NOT NULL, segment INTEGER NOT NULL,"
        " position INTEGER NOT NULL, length INTEGER NOT NULL, flags INTEGER NOT NULL,"
        " extended_type INTEGER NOT NULL, null_value INTEGER NOT NULL,"
        " PRIMARY KEY(key_number, segment))"
        ";CREATE TABLE records(id INTEGER PRIMARY KEY AUTOINCREMENT, rec BLOB NOT NULL"
        " CHECK(typeof(rec)='blob' AND length(rec)=" +
        std::to_string(spec.record_length) + "))";
    for (size_t k = 0; k < spec.keys.size(); ++k)
        sql += std::string(";CREATE ") + (spec.keys[k].duplicates() ? "" : "UNIQUE ") +
               "INDEX key_" + std::to_string(k) + " ON records(" +
               SqliteStorage::KeyExpression(spec.keys[k]) + ")";
    int rc = Exec(db, sql.c_str());
    if (rc != SQLITE_OK) return rc;

    Statement file;
    rc = file.Prepare(db, "INSERT INTO file_spec VALUES(?1, ?2, ?3, ?4)");
    if (rc != SQLITE_OK) return rc;
    file.BindInt(1, spec.record_length);
    file.BindInt(2, spec.page_size);
    file.BindInt(3, spec.file_flags);
    file.BindInt(4, spec.preallocate);
    if ((rc = file.Step()) != SQLITE_DONE) return rc;

    Statement segment;
    rc = segment.Prepare(db, "INSERT INTO key_segments VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (rc != SQLITE_OK) return rc;
    for (size_t k = 0; k < spec.keys.size(); ++k) {
        for (size_t i = 0; i < spec.keys[k].segments.size(); ++i) {
            const KeySegment& s = spec.keys[k].segments[i];
            segment.Reset();
            segment.BindInt(1, static_cast<int64_t>(k));
            segment.BindInt(2, static_cast<int64_t>(i));
            segment.BindInt(3, s.position);
            segment.BindInt(4, s.length);
            segment.BindInt(5, s.flags);
            segment.BindInt(6, s.extended_type);
            segment.BindInt(7, s.null_value);
            if ((rc = segment.Step()) != SQLITE_DONE) return rc;
        }
    }
    return SQLITE_OK;
}

// Reads the file and key descriptions back; anything inconsistent is a damaged file.
int ReadSchema(sqlite3* db, FileSpec& spec) {
    Statement file;
    int rc =
        file.Prepare(db, "SELECT record_length, page_size, file_flags, preallocate FROM file_spec");
    if (rc != SQLITE_OK) return rc;
    if ((rc = file.Step()) != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_CORRUPT : rc;
    spec = FileSpec{};
    spec.record_length = static_cast<uint16_t>(sqlite3_column_int(file.get(), 0));
    spec.page_size = static_cast<uint16_t>(sqlite3_column_int(file.get(), 1));
    spec.file_flags = static_cast<uint16_t>(sqlite3_column_int(file.get(), 2));
    spec.preallocate = static_cast<uint16_t>(sqlite3_column_int(file.get(), 3));
    if (file.Step() != SQLITE_DONE) return SQLITE_CORRUPT;

    Statement segments;
    rc = segments.Prepare(db,
                          "SELECT key_number, segment, position, length, flags, extended_type,"
                          " null_value FROM key_segments ORDER BY key_number, segment");
    if (rc != SQLITE_OK) return rc;
    while ((rc = segments.Step()) == SQLITE_ROW) {
        sqlite3_stmt* s = segments.get();
        int64_t key = sqlite3_column_int64(s, 0), index = sqlite3_column_int64(s, 1);
        if (key == static_cast<int64_t>(spec.keys.size())) spec.keys.emplace_back();
        if (key != static_cast<int64_t>(spec.keys.size()) - 1 ||
            index != static_cast<int64_t>(spec.keys.back().segments.size()))
            return SQLITE_CORRUPT;
        KeySegment seg;
        seg.position = static_cast<uint16_t>(sqlite3_column_int(s, 2));
        seg.length = static_cast<uint16_t>(sqlite3_column_int(s, 3));
        seg.flags = static_cast<uint16_t>(sqlite3_column_int(s, 4));
        seg.extended_type = static_cast<uint8_t>(sqlite3_column_int(s, 5));
        seg.null_value = static_cast<uint8_t>(sqlite3_column_int(s, 6));
        if (seg.length < 1 || seg.position < 1 ||
            seg.position + seg.length - 1 > spec.record_length)
            return SQLITE_CORRUPT;
        spec.keys.back().segments.push_back(seg);
    }
    if (rc != SQLITE_DONE) return rc;
    return spec.keys.empty() ? SQLITE_CORRUPT : SQLITE_OK;
}

class SqliteFile : public StoredFile {
  public:
    SqliteFile(Db db, FileSpec spec) : db_(std::move(db)), spec_(std::move(spec)) {
        finds_.resize(spec_.keys.size());
    }

    int Prepare() {
        int rc;
        if ((rc = insert_.Prepare(db_.get(), "INSERT INTO records(rec) VALUES(?1)")) ||
            (rc = read_.Prepare(db_.get(), "SELECT rec FROM records WHERE id=?1")) ||
            (rc = update_.Prepare(db_.get(), "UPDATE records SET rec=?2 WHERE id=?1")) ||
            (rc = delete_.Prepare(db_.get(), "DELETE FROM records WHERE id=?1")) ||
            (rc = begin_.Prepare(db_.get(), "BEGIN IMMEDIATE")) ||
            (rc = commit_.Prepare(db_.get(), "COMMIT")) ||
            (rc = rollback_.Prepare(db_.get(), "ROLLBACK")))
            return rc;
        // The key statements too, so that a file whose indexes are gone is found out now.
        for (size_t k = 0; k < spec_.keys.size(); ++k)
            if ((rc = PrepareFinds(k))) return rc;
        return SQLITE_OK;
    }

    const FileSpec& spec() const override { return spec_; }

    Status Insert(std::span<const uint8_t> record, int64_t& id) override {
        Use use(insert_);
        insert_.BindBlob(1, record);
        int rc = insert_.Step();
        if (rc != SQLITE_DONE) return Map(rc, Status::kRecordInUse);
        id = sqlite3_last_insert_rowid(db_.get());
        return Status::kOk;
    }

    Status Update(int64_t id, std::span<const uint8_t> seen,
                  std::span<const uint8_t> record) override {
        return Change(id, seen, &record);
    }

    Status Delete(int64_t id, std::span<const uint8_t> seen) override {
        return Change(id, seen, nullptr);
    }

    Status Find(int key, Seek seek, std::span<const uint8_t> value, int64_t id,
                std::span<uint8_t> record, int64_t& found) override {
        Statement& s = finds_[key][static_cast<int>(seek)];
        Use use(s);
        if (seek == Seek::kEqual || seek == Seek::kAfter || seek == Seek::kBefore)
            s.BindBlob(1, value);
        if (seek == Seek::kAfter || seek == Seek::kBefore) s.BindInt(2, id);
        int rc = s.Step();
        if (rc == SQLITE_DONE)
            return seek == Seek::kEqual ? Status::kKeyNotFound : Status::kEndOfFile;
        if (rc != SQLITE_ROW) return Map(rc, Status::kFileInUse);
        if (sqlite3_column_bytes(s.get(), 1) != static_cast<int>(record.size()))
            return Status::kIoError;
        std::memcpy(record.data(), sqlite3_column_blob(s.get(), 1), record.size());
        found = sqlite3_column_int64(s.get(), 0);
        return Status::kOk;
    }

    Status Count(uint32_t& records, std::vector<uint32_t>& distinct) override {
        int64_t n = 0;
        if (int rc = QueryInt(db_.get(), "SELECT count(*) FROM records", n))
            return Map(rc, Status::kFileInUse);
        records = static_cast<uint32_t>(n);
        distinct.clear();
        for (const KeySpec& key : spec_.keys) {
            std::string sql =
                "SELECT count(DISTINCT " + SqliteStorage::KeyExpression(key) + ") FROM records";
            if (int rc = QueryInt(db_.get(), sql.c_str(), n)) return Map(rc, Status::kFileInUse);
            distinct.push_back(static_cast<uint32_t>(n));
        }
        return Status::kOk;
    }

  private:
    int PrepareFinds(size_t k) {
        const std::string key = SqliteStorage::KeyExpression(spec_.keys[k]);
        const std::string select = "SELECT id, rec FROM records ";
        const std::string up = " ORDER BY " + key + ", id LIMIT 1";
        const std::string down = " ORDER BY " + key + " DESC, id DESC LIMIT 1";
        const std::string sql[5] = {
            select + "WHERE " + key + " = ?1" + up,
            select + up,
            select + down,
            select + "WHERE " + key + " >= ?1 AND (" + key + " > ?1 OR id > ?2)" + up,
            select + "WHERE " + key + " <= ?1 AND (" + key + " < ?1 OR id < ?2)" + down,
        };
        for (int i = 0; i < 5; ++i)
            if (int rc = finds_[k][i].Prepare(db_.get(), sql[i])) return rc;
        return SQLITE_OK;
    }

    // One transaction for the whole load: the records are added as Insert adds them, and
    // become durable together at the commit.
    Status InsertAll(const RecordSource& next, uint64_t& count) override {
        count = 0;
        {
            Use use(begin_);
            if (int rc = begin_.Step(); rc != SQLITE_DONE) return Map(rc, Status::kFileInUse);
        }
        Status status = Status::kOk;
        std::span<const uint8_t> record;
        for (;;) {
            status = next(record);
            if (status == Status::kEndOfFile) {
                status = Status::kOk;
                break;
            }
            ++count;
            int64_t id = 0;
            if (status == Status::kOk) status = Insert(record, id);
            if (status != Status::kOk) break;
        }
        if (status == Status::kOk) {
            Use use(commit_);
            if (int rc = commit_.Step(); rc != SQLITE_DONE) status = Map(rc, Status::kRecordInUse);
        }
        if (status != Status::kOk && !sqlite3_get_autocommit(db_.get())) {
            Use use(rollback_);
            rollback_.Step();
        }
        return status;
    }

    Status CheckStorage(std::string& findings) override {
        Statement check;
        if (int rc = check.Prepare(db_.get(), "PRAGMA integrity_check")) {
            findings = sqlite3_errstr(rc);
            return Map(rc, Status::kFileInUse);
        }
        findings.clear();
        int rc;
        while ((rc = check.Step()) == SQLITE_ROW) {
            const unsigned char* line = sqlite3_column_text(check.get(), 0);
            findings += (findings.empty() ? "" : "; ") +
                        std::string(line ? reinterpret_cast<const char*>(line) : "");
        }
        if (rc != SQLITE_DONE) return Map(rc, Status::kFileInUse);
        return findings == "ok" ? Status::kOk : Status::kIoError;
    }

    // Update (record given) or Delete (none) of record `id`, provided it still holds `seen`.
    Status Change(int64_t id, std::span<const uint8_t> seen, std::span<const uint8_t>* record) {
        {
            Use use(begin_);
            if (int rc = begin_.Step(); rc != SQLITE_DONE) return Map(rc, Status::kRecordInUse);
        }
        Status status = Status::kOk;
        {
            Use use(read_);
            read_.BindInt(1, id);
            int rc = read_.Step();
            if (rc == SQLITE_DONE) {
                status = Status::kConflict;
            } else if (rc != SQLITE_ROW) {
                status = Map(rc, Status::kRecordInUse);
            } else if (sqlite3_column_bytes(read_.get(), 0) != static_cast<int>(seen.size()) ||
                       std::memcmp(sqlite3_column_blob(read_.get(), 0), seen.data(), seen.size()) !=
                           0) {
                status = Status::kConflict;
            }
        }
        if (status == Status::kOk) {
            Statement& s = record ? update_ : delete_;
            Use use(s);
            s.BindInt(1, id);
            if (record) s.BindBlob(2, *record);
            if (int rc = s.Step(); rc != SQLITE_DONE) status = Map(rc, Status::kRecordInUse);
        }
        if (status == Status::kOk) {
            Use use(commit_);
            if (int rc = commit_.Step(); rc != SQLITE_DONE) status = Map(rc, Status::kRecordInUse);
        }
        if (status != Status::kOk && !sqlite3_get_autocommit(db_.get())) {
            Use use(rollback_);
            rollback_.Step();
        }
        return status;
    }

    Db db_;  // first, so that it outlives the statements
    FileSpec spec_;
    Statement insert_, read_, update_, delete_, begin_, commit_, rollback_;
    std::vector<std::array<Statement, 5>> finds_;
};

// Removes what a failed Create made.
void RemoveCreated(const std::string& name) {
    unlink(name.c_str());
    unlink((name + "-wal").c_str());
    unlink((name + "-shm").c_str());
}

}  // namespace

std::string SqliteStorage::KeyExpression(const KeySpec& key) {
    auto segment = [](const KeySegment& s) {
        return "substr(rec, " + std::to_string(s.position) + ", " + std::to_string(s.length) + ")";
    };
    if (key.segments.size() == 1) return segment(key.segments.front());
    std::string joined;
    for (const KeySegment& s : key.segments)
        joined += (joined.empty() ? "" : " || ") + segment(s);
    return "CAST(" + joined + " AS BLOB)";
}

Status SqliteStorage::Create(const std::string& dos_name, const FileSpec& spec, bool replace) {
    const std::string name = pc::HostPath(dos_name);
    int fd = open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
        if (!replace) return Status::kFileAlreadyExists;
        // Replace a record-manager file that nobody else has open: the exclusive lock is
        // refused while any other connection holds the file.
        Db db;
        int system_errno = 0;
        int rc = Connect(name, SQLITE_OPEN_READWRITE, options_, db, system_errno);
        if (rc == SQLITE_CANTOPEN) return MapErrno(system_errno);
        if (rc != SQLITE_OK) return Map(rc, Status::kFileInUse);
        int64_t id = 0;
        if ((rc = QueryInt(db.get(), "PRAGMA application_id", id)))
            return Map(rc, Status::kFileInUse);
        if (id != kApplicationId) return Status::kNotRecordManagerFile;
        if ((rc = Exec(db.get(), "PRAGMA locking_mode=EXCLUSIVE")) ||
            (rc = Exec(db.get(), "BEGIN EXCLUSIVE")))
            return Map(rc, Status::kFileInUse);
        rc = Exec(db.get(),
                  "DROP TABLE records; DROP TABLE key_segments; DROP TABLE file_spec;"
                  " DELETE FROM sqlite_sequence");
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
    const bool read_only = mode == OpenMode::kReadOnly;
    Db db;
    int system_errno = 0;
    int rc = Connect(name, read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE, options_, db,
                     system_errno);
    if (rc == SQLITE_CANTOPEN) return MapErrno(system_errno);
    if (rc != SQLITE_OK) return Map(rc, Status::kFileInUse);

    // Nothing is written before the file is known to be one of ours.
    int64_t id = 0;
    if ((rc = QueryInt(db.get(), "PRAGMA application_id", id))) return Map(rc, Status::kFileInUse);
    if (id != kApplicationId) return Status::kNotRecordManagerFile;

    if (mode == OpenMode::kExclusive) {
        if ((rc = Exec(db.get(), "PRAGMA locking_mode=EXCLUSIVE")))
            return Map(rc, Status::kFileInUse);
        rc = Exec(db.get(), "BEGIN EXCLUSIVE");
        if ((rc & 0xFF) == SQLITE_BUSY) return Status::kIncompatibleMode;
        if (rc == SQLITE_OK) rc = Exec(db.get(), "COMMIT");
        if (rc != SQLITE_OK) return Map(rc, Status::kFileInUse);
    }
    std::string journal;
    if ((rc = QueryText(db.get(), "PRAGMA journal_mode", journal)))
        return Map(rc, Status::kFileInUse);
    if (journal != "wal" && !read_only &&
        (rc = QueryText(db.get(), "PRAGMA journal_mode=WAL", journal)))
        return Map(rc, Status::kFileInUse);
    if ((rc = Exec(db.get(), "PRAGMA synchronous=FULL"))) return Map(rc, Status::kFileInUse);

    FileSpec spec;
    if ((rc = ReadSchema(db.get(), spec))) {
        Status s = Map(rc, Status::kFileInUse);
        return s == Status::kNotRecordManagerFile ? s
               : (rc & 0xFF) == SQLITE_BUSY       ? s
                                                  : Status::kIoError;
    }
    auto stored = std::make_unique<SqliteFile>(std::move(db), std::move(spec));
    if ((rc = stored->Prepare())) {
        Status s = Map(rc, Status::kFileInUse);
        return (rc & 0xFF) == SQLITE_BUSY ? s : Status::kIoError;
    }
    file = std::move(stored);
    return Status::kOk;
}

}  // namespace vex::recmgr
