#include "vex/recmgr/sqlite_storage.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "vex/pc/dos_names.h"
#include "vex/recmgr/file_description.h"

namespace vex::recmgr {
namespace {

// States of a read-only connection that pass by themselves: another connection is rebuilding
// the log's index, or has not built it yet, or a writer has yet to roll back a transaction it
// left. A reader waits them out like a lock; they never mean that the user may not read.
bool PassingReadOnly(int rc) {
    return rc == SQLITE_READONLY_RECOVERY || rc == SQLITE_READONLY_CANTLOCK ||
           rc == SQLITE_READONLY_CANTINIT || rc == SQLITE_READONLY_ROLLBACK;
}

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

// SQLite reads "file:..." as a URI; a relative name is made unmistakably a path.
std::string PathOf(const std::string& name) {
    return name.front() == '/' ? name : "./" + name;
}

// The lock wait of each open connection, for the waits that SQLite's busy handler does not
// cover (the passing read-only states).
std::mutex waits_mutex;
std::unordered_map<sqlite3*, std::chrono::milliseconds> waits;

std::chrono::milliseconds LockWaitOf(sqlite3* db) {
    std::lock_guard lock(waits_mutex);
    auto it = waits.find(db);
    return it == waits.end() ? std::chrono::milliseconds(0) : it->second;
}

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
    void operator()(sqlite3* db) const {
        {
            std::lock_guard lock(waits_mutex);
            waits.erase(db);
        }
        sqlite3_close(db);
    }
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
    // the statement starts again (with its bindings).
    int Step() {
        if (rows_++ > 0) return sqlite3_step(stmt_);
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

// A system error under an I/O failure that means the disk is full, so that it answers 18.
int WithErrno(sqlite3* db, int rc) {
    const int primary = rc & 0xFF;
    if (db && (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN)) {
        const int error = sqlite3_system_errno(db);
        if (error == ENOSPC || error == EDQUOT) return SQLITE_FULL;
    }
    return rc;
}

// A name as a URI ("file:" and the path with every byte outside a safe set escaped), so that
// query parameters can be given and nothing in the name is read as one.
std::string UriOf(const std::string& name, const char* parameters) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : PathOf(name)) {
        if (std::isalnum(c) || std::strchr("/._-~", c)) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    if (parameters) uri += std::string("?") + parameters;
    return uri;
}

bool MayWrite(const std::string& path) {
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

std::string FolderOf(const std::string& name) {
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
}

// What a file and its two side files look like at one moment: a connection that sees the
// file alone looks again before every read and starts afresh when anything changed.
struct FileStamp {
    bool exists = false, wal = false, wal_empty = false, shm = false;
    struct stat db {};
    bool operator==(const FileStamp& o) const {
        return SameFile(o) && wal == o.wal && shm == o.shm;
    }
    // The file itself unchanged (its side files may have come or gone).
    bool SameFile(const FileStamp& o) const {
        return exists == o.exists && db.st_ino == o.db.st_ino && db.st_dev == o.db.st_dev &&
               db.st_size == o.db.st_size && db.st_mtim.tv_sec == o.db.st_mtim.tv_sec &&
               db.st_mtim.tv_nsec == o.db.st_mtim.tv_nsec &&
               db.st_ctim.tv_sec == o.db.st_ctim.tv_sec &&
               db.st_ctim.tv_nsec == o.db.st_ctim.tv_nsec;
    }
    static FileStamp Of(const std::string& name) {
        FileStamp s;
        struct stat side {};
        s.exists = stat(name.c_str(), &s.db) == 0;
        s.wal = stat((name + "-wal").c_str(), &side) == 0;
        s.wal_empty = s.wal && side.st_size == 0;
        s.shm = stat((name + "-shm").c_str(), &side) == 0;
        return s;
    }
};

// What a reader's connection (one that may not write the file) holds for as long as the file is
// open: a shared lock on the bytes where SQLite's connections keep theirs, which a writer's
// last close needs to lock exclusively to fold the log into the file and remove the side files.
// Without it, the writer leaves the log and its index for the next one. So no checkpoint at a
// close rewrites pages under a reader that sees the file alone, and the side files that a
// reader sees through never go away under it (a read-only connection that found them gone
// would make a new log of its own, which the owner could then not write). The lock belongs to
// its own open file description, so that closing it leaves the locks of this process's other
// connections to the file alone.
class ReadHold {
  public:
    ReadHold() = default;
    ReadHold(const ReadHold&) = delete;
    ReadHold& operator=(const ReadHold&) = delete;
    ReadHold(ReadHold&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    ReadHold& operator=(ReadHold&& o) noexcept {
        if (this != &o) {
            Release();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~ReadHold() { Release(); }

    // Waits at most `wait` while a connection holds the file exclusively (a checkpoint under
    // way): 85 after it, or the status of a file that cannot be opened.
    Status Take(const std::string& name, std::chrono::milliseconds wait) {
        if (fd_ >= 0) return Status::kOk;
        fd_ = open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return MapErrno(errno);
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = kSharedFirst;
        lock.l_len = kSharedSize;
        const auto until = std::chrono::steady_clock::now() + wait;
        for (;;) {
            if (fcntl(fd_, F_OFD_SETLK, &lock) == 0) return Status::kOk;
            if ((errno != EAGAIN && errno != EACCES) || std::chrono::steady_clock::now() >= until)
                break;
            usleep(1000);
        }
        const int error = errno;
        Release();
        return error == EAGAIN || error == EACCES ? Status::kFileInUse : Status::kIoError;
    }
    void Release() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    bool held() const { return fd_ >= 0; }

  private:
    // SQLite's lock bytes on Unix: a shared lock is a read lock on these 510 bytes after the
    // pending and reserved bytes at 1 GiB.
    static constexpr off_t kSharedFirst = 0x40000000 + 2, kSharedSize = 510;
    int fd_ = -1;
};

// How a connection uses a file, by what this process may do with it. Only a process that may
// write the file (and make or write its side files) ever makes -wal and -shm: SQLite gives
// them the file's mode (and, to root, its owner), and removes them when the last connection
// that can write closes. A process that may only read never makes a side file, so it can
// never leave one behind that the owner or the group could not write.
enum class View {
    kWriter,    // an ordinary read-write connection
    kShared,    // read-only, through the side files of the writers that have the file open
    kSnapshot,  // read-only, nobody writing: the file alone (immutable), looked at again
                // before every read
};

View ChooseView(const std::string& name, const FileStamp& now) {
    if (MayWrite(name)) {
        const bool sides_writable =
            now.wal && now.shm && MayWrite(name + "-wal") && MayWrite(name + "-shm");
        const std::string folder = FolderOf(name);
        if (sides_writable ||
            (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0 &&
             (!now.wal || MayWrite(name + "-wal")) && (!now.shm || MayWrite(name + "-shm"))))
            return View::kWriter;
    }
    return now.wal && now.shm ? View::kShared : View::kSnapshot;
}

// Side files that this process made get the file's group, so that a group sharing the file
// without a setgid folder can write them too.
void ShareSideFiles(const std::string& name, const FileStamp& stamp) {
    if (!stamp.exists) return;
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string side = name + suffix;
        struct stat st {};
        if (stat(side.c_str(), &st) == 0 && st.st_uid == geteuid() && st.st_gid != stamp.db.st_gid)
            // Best effort: where the group cannot be given, the side files stay as they are.
            if (chown(side.c_str(), static_cast<uid_t>(-1), stamp.db.st_gid) != 0) continue;
    }
}

// Opens a connection with the settings every connection of this storage has. `view` says
// how; kWriter with `flags` (SQLITE_OPEN_READWRITE, perhaps with SQLITE_OPEN_CREATE).
int Connect(const std::string& name, View view, int flags, const SqliteOptions& options, Db& db,
            int& system_errno) {
    sqlite3* raw = nullptr;
    int rc;
    // A connection serves one file of one engine, which is used by one thread at a time: no
    // SQLite mutex on every call (they were a quarter of a whole-file read's time).
    if (view == View::kWriter)
        rc = sqlite3_open_v2(PathOf(name).c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    else
        rc = sqlite3_open_v2(
            UriOf(name, view == View::kShared ? "readonly_shm=1" : "immutable=1").c_str(), &raw,
            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    db.reset(raw);
    if (rc != SQLITE_OK) {
        system_errno = raw ? sqlite3_system_errno(raw) : 0;
        return rc;
    }
    sqlite3_extended_result_codes(raw, 1);
    {
        std::lock_guard lock(waits_mutex);
        waits[raw] = options.lock_wait;
    }
    sqlite3_busy_handler(raw, BusyWait,
                         reinterpret_cast<void*>(static_cast<intptr_t>(options.lock_wait.count())));
    if (options.max_page_count) {
        std::string pragma = "PRAGMA max_page_count=" + std::to_string(options.max_page_count);
        Exec(raw, pragma.c_str());
    }
    return SQLITE_OK;
}

int Connect(const std::string& name, int flags, const SqliteOptions& options, Db& db,
            int& system_errno) {
    return Connect(name, View::kWriter, flags, options, db, system_errno);
}

// How a file's records are laid out, by the schema version (user_version) the file carries.
//
// Version 1, the files made before version 2: records(id INTEGER PRIMARY KEY AUTOINCREMENT,
// rec BLOB) and one index key_N per key over substr(rec, ...). They keep working as they are.
//
// Version 2: the records are clustered on key 0. records(k0, id, rest) is a WITHOUT ROWID table
// whose k0 holds key 0's value and rest the record's other bytes in their order; its primary
// key is (k0, id) when key 0 allows duplicates, (k0) when it is unique. Every further key N is
// an index key_N over its bytes as they lie in k0 and rest, followed by id when it allows
// duplicates. counts(item, n) holds the last id given out (-1), the number of records (0) and,
// for every key N with duplicates, its number of distinct values (1 + N); triggers keep them in
// the same statement as every change, so they are as durable and as shared as the records.
//
// What both layouts keep: the records of one key value follow one another by id, which only
// grows (ids are never given out twice, a deleted record's id included), so duplicates stay in
// the order they were inserted and the (value, id) of a deleted record still names a place
// between its neighbours and never another record.
class Layout {
  public:
    struct Object {
        std::string type, name, sql;
    };

    Layout(int version, const FileSpec& spec) : version_(version), spec_(spec) {
        if (version_ < 2) return;
        where_.assign(spec.record_length, Place{});
        std::vector<bool> set(spec.record_length, false);
        uint16_t offset = 0;
        for (const KeySegment& s : spec.keys[0].segments)
            for (int i = 0; i < s.length; ++i, ++offset) {
                const size_t p = s.position - 1 + i;
                if (!set[p]) where_[p] = Place{0, offset};
                set[p] = true;
            }
        k0_length_ = offset;
        for (size_t p = 0; p < set.size(); ++p)
            if (!set[p]) where_[p] = Place{1, rest_length_++};
        // The same as runs of bytes that lie together in the record and in their column (the
        // customer file's two: the name in k0, the rest in rest), each moved in one copy.
        for (size_t p = 0; p < where_.size(); ++p) {
            if (!runs_.empty()) {
                Run& last = runs_.back();
                if (where_[p].column == last.column && last.at + last.length == p &&
                    last.offset + last.length == where_[p].offset) {
                    ++last.length;
                    continue;
                }
            }
            runs_.push_back({where_[p].column, where_[p].offset, static_cast<uint16_t>(p), 1});
        }
    }

    int version() const { return version_; }
    size_t k0_length() const { return k0_length_; }
    size_t rest_length() const { return rest_length_; }

    // The SQL expression of key k's value; `row` qualifies the columns ("NEW." in a trigger).
    // Indexes, queries and triggers use this very text.
    std::string Key(size_t k, const std::string& row = "") const {
        const KeySpec& key = spec_.keys[k];
        if (version_ < 2) return SqliteStorage::KeyExpression(key);
        if (k == 0) return row + "k0";
        struct Piece {
            int column;
            int offset, length;
        };
        std::vector<Piece> pieces;
        for (const KeySegment& s : key.segments)
            for (int i = 0; i < s.length; ++i) {
                const Place at = where_[s.position - 1 + i];
                if (!pieces.empty() && pieces.back().column == at.column &&
                    pieces.back().offset + pieces.back().length == at.offset)
                    ++pieces.back().length;
                else
                    pieces.push_back({at.column, at.offset, 1});
            }
        std::string joined;
        for (const Piece& p : pieces)
            joined += (joined.empty() ? "substr(" : " || substr(") + row +
                      (p.column == 0 ? "k0, " : "rest, ") + std::to_string(p.offset + 1) + ", " +
                      std::to_string(p.length) + ")";
        return pieces.size() == 1 ? joined : "CAST(" + joined + " AS BLOB)";
    }

    // The columns a query selects for a whole record, and how many.
    const char* columns() const { return version_ < 2 ? "rec" : "k0, rest"; }

    // The objects of the schema in the order they are made. Their texts are exactly what
    // sqlite_schema keeps, which is how Open checks a file. Only numbers that ParseFileSpec or
    // ReadSchema have checked go into them.
    std::vector<Object> Objects() const {
        std::vector<Object> o = {
            {"table", "file_spec",
             "CREATE TABLE file_spec(record_length INTEGER NOT NULL, page_size INTEGER NOT NULL,"
             " file_flags INTEGER NOT NULL, preallocate INTEGER NOT NULL)"},
            {"table", "key_segments",
             "CREATE TABLE key_segments(key_number INTEGER NOT NULL, segment INTEGER NOT NULL,"
             " position INTEGER NOT NULL, length INTEGER NOT NULL, flags INTEGER NOT NULL,"
             " extended_type INTEGER NOT NULL, null_value INTEGER NOT NULL,"
             " PRIMARY KEY(key_number, segment))"},
        };
        if (version_ < 2) {
            o.push_back({"table", "records",
                         "CREATE TABLE records(id INTEGER PRIMARY KEY AUTOINCREMENT, rec BLOB NOT "
                         "NULL CHECK(typeof(rec)='blob' AND length(rec)=" +
                             std::to_string(spec_.record_length) + "))"});
            for (size_t k = 0; k < spec_.keys.size(); ++k)
                o.push_back({"index", "key_" + std::to_string(k),
                             std::string("CREATE ") +
                                 (spec_.keys[k].duplicates() ? "" : "UNIQUE ") + "INDEX key_" +
                                 std::to_string(k) + " ON records(" + Key(k) + ")"});
            return o;
        }
        // From layout 3 on, the check's name holds key 0's segments (position and length of
        // each), by which a record is split into k0 and rest: a description whose key 0 no
        // longer says how the stored records were split does not match the file.
        std::string split;
        if (version_ >= 3) {
            split = "CONSTRAINT key0";
            for (const KeySegment& s : spec_.keys[0].segments)
                split += "_" + std::to_string(s.position) + "_" + std::to_string(s.length);
            split += " ";
        }
        o.push_back({"table", "records",
                     "CREATE TABLE records(k0 BLOB NOT NULL, id INTEGER NOT NULL, rest BLOB NOT "
                     "NULL, PRIMARY KEY(k0" +
                         std::string(spec_.keys[0].duplicates() ? ", id" : "") + "), " + split +
                         "CHECK(typeof(k0)='blob' AND length(k0)=" + std::to_string(k0_length_) +
                         " AND typeof(rest)='blob' AND length(rest)=" +
                         std::to_string(rest_length_) + ")) WITHOUT ROWID"});
        for (size_t k = 1; k < spec_.keys.size(); ++k) {
            const bool dup = spec_.keys[k].duplicates();
            o.push_back({"index", "key_" + std::to_string(k),
                         std::string("CREATE ") + (dup ? "" : "UNIQUE ") + "INDEX key_" +
                             std::to_string(k) + " ON records(" + Key(k) + (dup ? ", id)" : ")")});
        }
        o.push_back({"table", "counts",
                     "CREATE TABLE counts(item INTEGER PRIMARY KEY, n INTEGER NOT NULL)"});
        // For a key with duplicates: is there another record of the value `row` holds?
        auto alone = [this](size_t k, const std::string& row, bool other) {
            return "NOT EXISTS(SELECT 1 FROM records WHERE " + Key(k) + " = " + Key(k, row) +
                   (other ? " AND id <> NEW.id)" : ")");
        };
        // Layout 2 counts the records and keeps the last id in one statement, whose IN list
        // costs SQLite a temporary table on every insert (about 28,000 instructions); from
        // layout 3 on, two statements that each find their row by its key do the same work.
        std::string insert = "CREATE TRIGGER counts_insert AFTER INSERT ON records BEGIN";
        insert += version_ < 3
                      ? " UPDATE counts SET n = CASE item WHEN 0 THEN n + 1 ELSE max(n, NEW.id)"
                        " END WHERE item IN (-1, 0);"
                      : " UPDATE counts SET n = n + 1 WHERE item = 0;"
                        " UPDATE counts SET n = max(n, NEW.id) WHERE item = -1;";
        std::string remove =
            "CREATE TRIGGER counts_delete AFTER DELETE ON records BEGIN"
            " UPDATE counts SET n = n - 1 WHERE item = 0;";
        std::string update = "CREATE TRIGGER counts_update AFTER UPDATE ON records BEGIN";
        bool any = false;
        for (size_t k = 0; k < spec_.keys.size(); ++k) {
            if (!spec_.keys[k].duplicates()) continue;
            any = true;
            const std::string item = " WHERE item = " + std::to_string(1 + k);
            const std::string changed = " AND " + Key(k, "OLD.") + " IS NOT " + Key(k, "NEW.");
            insert +=
                " UPDATE counts SET n = n + 1" + item + " AND " + alone(k, "NEW.", true) + ";";
            remove +=
                " UPDATE counts SET n = n - 1" + item + " AND " + alone(k, "OLD.", false) + ";";
            update += " UPDATE counts SET n = n + 1" + item + changed + " AND " +
                      alone(k, "NEW.", true) + ";";
            update += " UPDATE counts SET n = n - 1" + item + changed + " AND " +
                      alone(k, "OLD.", false) + ";";
        }
        o.push_back({"trigger", "counts_insert", insert + " END"});
        o.push_back({"trigger", "counts_delete", remove + " END"});
        if (any) o.push_back({"trigger", "counts_update", update + " END"});
        return o;
    }

    // The items counts must hold, in order.
    std::vector<int64_t> CountItems() const {
        std::vector<int64_t> items = {-1, 0};
        for (size_t k = 0; k < spec_.keys.size(); ++k)
            if (spec_.keys[k].duplicates()) items.push_back(1 + static_cast<int64_t>(k));
        return items;
    }

    // A record as the columns of version 2 hold it.
    void Split(std::span<const uint8_t> record, std::vector<uint8_t>& k0,
               std::vector<uint8_t>& rest) const {
        k0.resize(k0_length_);
        rest.resize(rest_length_);
        for (const Run& r : runs_)
            std::memcpy((r.column == 0 ? k0 : rest).data() + r.offset, record.data() + r.at,
                        r.length);
        // Bytes that two segments of key 0 share appear in k0 once per segment.
        spec_.keys[0].Extract(record, k0);
    }

    // The record a row holds from column `first` on; false when the row is not of this layout.
    bool Join(sqlite3_stmt* s, int first, std::span<uint8_t> record) const {
        if (version_ < 2) {
            if (sqlite3_column_bytes(s, first) != static_cast<int>(record.size())) return false;
            std::memcpy(record.data(), sqlite3_column_blob(s, first), record.size());
            return true;
        }
        const auto* k0 = static_cast<const uint8_t*>(sqlite3_column_blob(s, first));
        const int k0_bytes = sqlite3_column_bytes(s, first);
        const auto* rest = static_cast<const uint8_t*>(sqlite3_column_blob(s, first + 1));
        const int rest_bytes = sqlite3_column_bytes(s, first + 1);
        if (k0_bytes != static_cast<int>(k0_length_) ||
            rest_bytes != static_cast<int>(rest_length_) || record.size() != where_.size())
            return false;
        for (const Run& r : runs_)
            std::memcpy(record.data() + r.at, (r.column == 0 ? k0 : rest) + r.offset, r.length);
        return true;
    }

  private:
    struct Place {
        int column = 0;  // 0 k0, 1 rest
        uint16_t offset = 0;
    };
    int version_;
    const FileSpec& spec_;
    std::vector<Place> where_;  // of every byte of a record (version 2)
    struct Run {
        int column = 0;
        uint16_t offset = 0;  // in the column
        uint16_t at = 0;      // in the record
        uint16_t length = 0;
    };
    std::vector<Run> runs_;  // where_ in runs
    uint16_t k0_length_ = 0, rest_length_ = 0;
};

// The schema of a new file, in the newest layout.
int WriteSchema(sqlite3* db, const FileSpec& spec) {
    const Layout layout(SqliteStorage::kSchemaVersion, spec);
    std::string sql = "PRAGMA application_id=" + std::to_string(SqliteStorage::kApplicationId) +
                      ";PRAGMA user_version=" + std::to_string(SqliteStorage::kSchemaVersion);
    for (const Layout::Object& o : layout.Objects())
        sql += ";" + o.sql;
    for (int64_t item : layout.CountItems())
        sql += ";INSERT INTO counts VALUES(" + std::to_string(item) + ", 0)";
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
// (SQLITE_CORRUPT, with `fault` saying what is wrong). The description must be one that Create
// could have been given.
int ReadSchema(sqlite3* db, FileSpec& spec, std::string& fault) {
    DescriptionRows rows;
    auto read = [db](const char* sql, auto& into) {
        Statement s;
        int rc = s.Prepare(db, sql);
        if (rc != SQLITE_OK) return rc;
        while ((rc = s.Step()) == SQLITE_ROW) {
            auto& row = into.emplace_back();
            for (size_t i = 0; i < row.size(); ++i)
                if (sqlite3_column_type(s.get(), static_cast<int>(i)) == SQLITE_INTEGER)
                    row[i] = sqlite3_column_int64(s.get(), static_cast<int>(i));
        }
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    };
    int rc = read(description_sql::kSqliteFile, rows.file);
    if (rc == SQLITE_OK) rc = read(description_sql::kSqliteSegments, rows.segments);
    if (rc == SQLITE_ERROR) fault = "the description's tables are not as they should be";
    if (rc != SQLITE_OK) return rc == SQLITE_ERROR ? SQLITE_CORRUPT : rc;
    return DecodeDescription(rows, spec, fault) ? SQLITE_OK : SQLITE_CORRUPT;
}

// Checks that the file holds exactly the schema its layout and description call for: every
// table, every key's index with its expression and uniqueness, the triggers, and (version 2)
// the rows of counts. SQLite's own objects (sqlite_sequence, automatic indexes, statistics)
// are its business. Only reads; SQLITE_CORRUPT for a file that does not match, with `fault`
// saying what does not.
int CheckSchema(sqlite3* db, const Layout& layout, std::string& fault) {
    std::vector<Layout::Object> expected = layout.Objects();
    std::vector<bool> seen(expected.size(), false);
    Statement objects;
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
    if (layout.version() < 2) return SQLITE_OK;

    Statement counts;
    if ((rc = counts.Prepare(db, "SELECT item, n FROM counts ORDER BY item"))) return rc;
    for (int64_t item : layout.CountItems()) {
        if ((rc = counts.Step()) == SQLITE_DONE) {
            fault = "the counts are not those the file's description calls for";
            return SQLITE_CORRUPT;
        }
        if (rc != SQLITE_ROW) return rc;
        if (sqlite3_column_type(counts.get(), 0) != SQLITE_INTEGER ||
            sqlite3_column_type(counts.get(), 1) != SQLITE_INTEGER ||
            sqlite3_column_int64(counts.get(), 0) != item ||
            sqlite3_column_int64(counts.get(), 1) < 0) {
            fault = "the counts are not those the file's description calls for";
            return SQLITE_CORRUPT;
        }
    }
    rc = counts.Step();
    if (rc == SQLITE_ROW) fault = "the counts are not those the file's description calls for";
    return rc == SQLITE_DONE ? SQLITE_OK : rc == SQLITE_ROW ? SQLITE_CORRUPT : rc;
}

// The statements of Find for key k, by what they look for: equal, first, last, after within
// the run of a value and after it, before within the run and before it (the second of each pair
// only for keys with duplicates). Every one is a seek in the key's index or primary key, or a
// walk of it that ends at the first row: a unique key has at most one record of a value, a key
// with duplicates is ordered on (value, id). A row-value comparison such as
// (key, id) > (?1, ?2) would not be a seek.
std::vector<std::string> FindQueries(const Layout& layout, const FileSpec& spec, size_t k) {
    const std::string e = layout.Key(k);
    const std::string select = std::string("SELECT id, ") + layout.columns() + " FROM records ";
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

class SqliteFile : public StoredFile {
  public:
    SqliteFile(Db db, FileSpec spec, int version)
        : db_(std::move(db)), spec_(std::move(spec)), layout_(version, spec_) {
        finds_.resize(spec_.keys.size());
        row_.resize(spec_.record_length);
    }

    // Opened exclusively: no other connection can open the file while this one has it.
    void HoldAlone() { alone_ = true; }

    // A reader's connection keeps the file held (ReadHold) while it is open.
    void Hold(ReadHold hold) { hold_ = std::move(hold); }

    // A file seen alone (View::kSnapshot) is looked at again before and after every read.
    void WatchSnapshot(std::string name, SqliteOptions options, FileStamp stamp) {
        snapshot_ = true;
        name_ = std::move(name);
        options_ = options;
        stamp_ = stamp;
    }

    int Prepare() {
        const bool v1 = layout_.version() < 2;
        int rc;
        // The id a layout-2 insert gives is caught on its way into the row by given_id(), a
        // function of this connection only: RETURNING, or an INSERT from a SELECT on a table
        // with triggers, would gather the row in a temporary table first, which costs more than
        // the rest of the insert's statement.
        if (!v1 && (rc = sqlite3_create_function_v2(
                        db_.get(), "given_id", 1, SQLITE_UTF8 | SQLITE_DIRECTONLY, this,
                        &SqliteFile::GivenId, nullptr, nullptr, nullptr)))
            return rc;
        if ((rc = insert_.Prepare(db_.get(),
                                  v1 ? "INSERT INTO records(rec) VALUES(?1)"
                                     : "INSERT INTO records(k0, id, rest) VALUES(?1, given_id(("
                                       "SELECT n + 1 FROM counts WHERE item = -1)), ?2)")) ||
            // Update and Delete change the record only while it still holds what was seen.
            (rc = update_.Prepare(db_.get(), v1 ? "UPDATE records SET rec=?3 WHERE id=?1 AND rec=?2"
                                                : "UPDATE records SET k0=?4, rest=?5 WHERE k0=?2"
                                                  " AND id=?1 AND rest=?3")) ||
            (rc = delete_.Prepare(db_.get(), v1 ? "DELETE FROM records WHERE id=?1 AND rec=?2"
                                                : "DELETE FROM records WHERE k0=?2 AND id=?1"
                                                  " AND rest=?3")))
            return rc;
        if (!v1 && (rc = counts_.Prepare(db_.get(), "SELECT item, n FROM counts"))) return rc;
        for (size_t k = 0; k < spec_.keys.size(); ++k)
            if ((rc = PrepareFinds(k))) return rc;
        return SQLITE_OK;
    }

    const FileSpec& spec() const override { return spec_; }

    Status Insert(std::span<const uint8_t> record, int64_t& id) override {
        Use use(insert_);
        if (layout_.version() < 2) {
            insert_.BindBlob(1, record);
            int rc = insert_.Step();
            if (rc != SQLITE_DONE) return Map(rc, Status::kRecordInUse);
            id = sqlite3_last_insert_rowid(db_.get());
            return Status::kOk;
        }
        // The layout splits records of the record length only; the CHECK would refuse others.
        if (record.size() != spec_.record_length) return Status::kDataBufferLength;
        layout_.Split(record, k0_, rest_);
        insert_.BindBlob(1, k0_);
        insert_.BindBlob(2, rest_);
        given_ = 0;
        const int rc = insert_.Step();
        // No last id in counts: not a file this layout could have made.
        if (given_ < 0) return Status::kIoError;
        if (rc != SQLITE_DONE) return Map(rc, Status::kRecordInUse);
        id = given_;
        return Status::kOk;
    }

    Status Update(int64_t id, std::span<const uint8_t> seen,
                  std::span<const uint8_t> record) override {
        return Change(update_, id, seen, &record);
    }

    Status Delete(int64_t id, std::span<const uint8_t> seen) override {
        return Change(delete_, id, seen, nullptr);
    }

    Status Find(int key, Seek seek, std::span<const uint8_t> value, int64_t id,
                std::span<uint8_t> record, int64_t& found) override {
        return Settled([&] { return FindOnce(key, seek, value, id, record, found); });
    }

    Status Count(uint32_t& records, std::vector<uint32_t>& distinct) override {
        return Settled([&] { return CountOnce(records, distinct); });
    }

    Status FindOnce(int key, Seek seek, std::span<const uint8_t> value, int64_t id,
                    std::span<uint8_t> record, int64_t& found) {
        auto& statements = finds_[key];
        const bool dup = spec_.keys[key].duplicates();
        // After or before a place, the rest of its own value's run first, then the next value.
        if (dup && (seek == Seek::kAfter || seek == Seek::kBefore)) {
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
        Status s =
            Step(statements[index],
                 seek == Seek::kFirst || seek == Seek::kLast ? std::span<const uint8_t>() : value,
                 id, seek == Seek::kAfter || seek == Seek::kBefore, record, found);
        return s == Status::kEndOfFile && seek == Seek::kEqual ? Status::kKeyNotFound : s;
    }

    Status CountOnce(uint32_t& records, std::vector<uint32_t>& distinct) {
        distinct.clear();
        if (layout_.version() >= 2) {
            Use use(counts_);
            std::vector<int64_t> n(1 + spec_.keys.size(), -1);
            int rc;
            while ((rc = counts_.Step()) == SQLITE_ROW) {
                const int64_t item = sqlite3_column_int64(counts_.get(), 0);
                if (item >= 0 && item < static_cast<int64_t>(n.size()))
                    n[item] = sqlite3_column_int64(counts_.get(), 1);
            }
            if (rc != SQLITE_DONE) return Map(rc, Status::kFileInUse);
            if (n[0] < 0 || n[0] > UINT32_MAX) return Status::kIoError;
            records = static_cast<uint32_t>(n[0]);
            for (size_t k = 0; k < spec_.keys.size(); ++k) {
                const int64_t d = spec_.keys[k].duplicates() ? n[1 + k] : n[0];
                if (d < 0 || d > n[0]) return Status::kIoError;
                distinct.push_back(static_cast<uint32_t>(d));
            }
            return Status::kOk;
        }
        // A file of the first layout counts by reading; a unique key has a value per record.
        int64_t n = 0;
        if (int rc = QueryInt(db_.get(), "SELECT count(*) FROM records", n))
            return Map(rc, Status::kFileInUse);
        records = static_cast<uint32_t>(n);
        for (size_t k = 0; k < spec_.keys.size(); ++k) {
            if (!spec_.keys[k].duplicates()) {
                distinct.push_back(records);
                continue;
            }
            std::string sql = "SELECT count(DISTINCT " + layout_.Key(k) + ") FROM records";
            if (int rc = QueryInt(db_.get(), sql.c_str(), n)) return Map(rc, Status::kFileInUse);
            distinct.push_back(static_cast<uint32_t>(n));
        }
        return Status::kOk;
    }

    // One transaction for the whole load, durable at the commit. A file this connection holds
    // alone (opened exclusively, layout 2) is loaded as a shell reads a dump: each record with
    // its id given, the counting triggers dropped inside the transaction and made again before
    // the commit with their very text, and the counts set once from what was added. Any other
    // file gets every record through Insert, with the layout's own statement and trigger.
    Status InsertAll(const RecordSource& next, uint64_t& count) override {
        count = 0;
        if (Status st = Refresh(); st != Status::kOk) return st;
        if (int rc = Exec(db_.get(), "BEGIN IMMEDIATE")) return Map(rc, Status::kFileInUse);
        Status status =
            alone_ && layout_.version() >= 2 ? InsertAlone(next, count) : InsertEach(next, count);
        if (status == Status::kOk)
            if (int rc = Exec(db_.get(), "COMMIT")) status = Map(rc, Status::kRecordInUse);
        if (status != Status::kOk && !sqlite3_get_autocommit(db_.get()))
            Exec(db_.get(), "ROLLBACK");
        return status;
    }

    // One statement over the key's index: one read transaction, one pass. Through a view of
    // the file alone, a file that changed during the pass answers 85: the records handed out
    // may not be of one moment (the caller's pass is to be thrown away).
    Status ReadAll(int key, const RecordVisitor& each) override {
        if (Status st = Refresh(); st != Status::kOk) return st;
        Statement all;
        const std::string sql = std::string("SELECT id, ") + layout_.columns() +
                                " FROM records ORDER BY " + layout_.Key(key) +
                                (spec_.keys[key].duplicates() ? ", id" : "");
        if (int rc = all.Prepare(db_.get(), sql)) return Map(rc, Status::kFileInUse);
        int rc;
        Status status = Status::kOk;
        while ((rc = all.Step()) == SQLITE_ROW) {
            if (!layout_.Join(all.get(), 1, row_)) {
                status = Status::kIoError;
                break;
            }
            if (!each(row_)) break;
        }
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) status = Map(rc, Status::kFileInUse);
        if (Moved()) {
            stamp_ = FileStamp{};  // the next read starts afresh
            return Status::kFileInUse;
        }
        return status;
    }

    Status CheckStorage(std::string& findings) override {
        findings.clear();
        if (Status st = Refresh(); st != Status::kOk) return st;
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
        return findings == "ok" ? Status::kOk : Status::kIoError;
    }

  private:
    // A read through a view of the file alone, made again (at most three times) while the file
    // changed under it: a checkpoint that ran anyway (a log grown past its limit folds in while
    // its writer works) may have rewritten pages it read. 85 when it never held still.
    template <class Read>
    Status Settled(Read read) {
        for (int tries = 0;; ++tries) {
            if (Status st = Refresh(); st != Status::kOk) return st;
            const Status status = read();
            if (!Moved()) return status;
            stamp_ = FileStamp{};
            if (tries == 2) return Status::kFileInUse;
        }
    }

    // Whether the file itself changed since this view of it alone was made.
    bool Moved() const { return snapshot_ && !FileStamp::Of(name_).SameFile(stamp_); }

    // A connection that sees the file alone has no way to learn of a writer that comes later:
    // once the file or its side files have changed, it starts afresh, through the writers'
    // side files when they are there.
    Status Refresh() {
        if (!snapshot_) return Status::kOk;
        FileStamp now = FileStamp::Of(name_);
        if (now == stamp_) return Status::kOk;
        const View view = now.wal && now.shm ? View::kShared : View::kSnapshot;
        if (view == View::kSnapshot && now.wal && !now.wal_empty) return Status::kFileInUse;
        Db fresh;
        int system_errno = 0;
        int rc = Connect(name_, view, 0, options_, fresh, system_errno);
        if (rc == SQLITE_CANTOPEN) return MapErrno(system_errno);
        if (rc != SQLITE_OK) return Map(WithErrno(fresh.get(), rc), Status::kFileInUse);
        Db old = std::exchange(db_, std::move(fresh));
        rc = Prepare();  // the old statements go before the old connection
        old.reset();
        if (rc != SQLITE_OK) {
            stamp_ = FileStamp{};  // try again on the next read
            return Passing(rc) ? Status::kFileInUse : Status::kIoError;
        }
        stamp_ = now;
        snapshot_ = view == View::kSnapshot;
        return Status::kOk;
    }

    // The records one Insert each; `count` ends at the one that failed.
    Status InsertEach(const RecordSource& next, uint64_t& count) {
        std::span<const uint8_t> record;
        for (;;) {
            Status status = next(record);
            if (status == Status::kEndOfFile) return Status::kOk;
            ++count;
            if (status != Status::kOk) return status;
            int64_t id = 0;
            if ((status = Insert(record, id)) != Status::kOk) return status;
        }
    }

    // Inside the load's transaction, on a file nobody else has open: the records with the ids
    // Insert would have given, without the trigger's work per record, then the counts it would
    // have kept (the distinct values of a key with duplicates counted once over the file).
    Status InsertAlone(const RecordSource& next, uint64_t& count) {
        int64_t last = 0, records = 0;
        int rc = QueryInt(db_.get(), "SELECT n FROM counts WHERE item = -1", last);
        if (rc == SQLITE_OK)
            rc = QueryInt(db_.get(), "SELECT n FROM counts WHERE item = 0", records);
        // Every trigger goes and comes back in its order, so that the schema reads as before.
        std::vector<Layout::Object> triggers;
        for (Layout::Object& o : layout_.Objects())
            if (o.type == "trigger") triggers.push_back(std::move(o));
        for (const Layout::Object& t : triggers)
            if (rc == SQLITE_OK) rc = Exec(db_.get(), ("DROP TRIGGER " + t.name).c_str());
        Statement insert;
        if (rc == SQLITE_OK)
            rc = insert.Prepare(db_.get(), "INSERT INTO records(k0, id, rest) VALUES(?1, ?2, ?3)");
        if (rc != SQLITE_OK) return Map(rc, Status::kFileInUse);
        std::span<const uint8_t> record;
        for (;;) {
            Status status = next(record);
            if (status == Status::kEndOfFile) break;
            ++count;
            if (status != Status::kOk) return status;
            if (record.size() != spec_.record_length) return Status::kDataBufferLength;
            Use use(insert);
            layout_.Split(record, k0_, rest_);
            insert.BindBlob(1, k0_);
            insert.BindInt(2, last + static_cast<int64_t>(count));
            insert.BindBlob(3, rest_);
            if ((rc = insert.Step()) != SQLITE_DONE) return Map(rc, Status::kRecordInUse);
        }
        Statement set;
        if ((rc = set.Prepare(db_.get(), "UPDATE counts SET n = ?2 WHERE item = ?1")))
            return Map(rc, Status::kRecordInUse);
        auto put = [&](int64_t item, int64_t n) {
            Use use(set);
            set.BindInt(1, item);
            set.BindInt(2, n);
            return set.Step();
        };
        rc = put(-1, last + static_cast<int64_t>(count));
        if (rc == SQLITE_DONE) rc = put(0, records + static_cast<int64_t>(count));
        for (size_t k = 0; rc == SQLITE_DONE && k < spec_.keys.size(); ++k) {
            if (!spec_.keys[k].duplicates()) continue;
            int64_t distinct = 0;
            const std::string sql = "SELECT count(DISTINCT " + layout_.Key(k) + ") FROM records";
            if ((rc = QueryInt(db_.get(), sql.c_str(), distinct)) == SQLITE_OK)
                rc = put(1 + static_cast<int64_t>(k), distinct);
        }
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
        for (const Layout::Object& t : triggers)
            if (rc == SQLITE_OK) rc = Exec(db_.get(), t.sql.c_str());
        return rc == SQLITE_OK ? Status::kOk : Map(rc, Status::kRecordInUse);
    }

    enum { kEqual, kFirst, kLast, kAfterWithin, kAfterNext, kBeforeWithin, kBeforeNext, kFinds };

    int PrepareFinds(size_t k) {
        const std::vector<std::string> sql = FindQueries(layout_, spec_, k);
        for (size_t i = 0; i < sql.size(); ++i)
            if (!sql[i].empty())
                if (int rc = finds_[k][i].Prepare(db_.get(), sql[i])) return rc;
        return SQLITE_OK;
    }

    // One row of a find: 9 when there is none.
    Status Step(Statement& s, std::span<const uint8_t> value, int64_t id, bool with_id,
                std::span<uint8_t> record, int64_t& found) {
        Use use(s);
        if (!value.empty()) s.BindBlob(1, value);
        if (with_id) s.BindInt(2, id);
        int rc = s.Step();
        if (rc == SQLITE_DONE) return Status::kEndOfFile;
        if (rc != SQLITE_ROW) return Map(rc, Status::kFileInUse);
        // Join checks the row whole before it writes a byte of the caller's buffer.
        if (!layout_.Join(s.get(), 1, record)) return Status::kIoError;
        found = sqlite3_column_int64(s.get(), 0);
        return Status::kOk;
    }

    // Update (record given) or Delete (none) of record `id`, provided it still holds `seen`:
    // one statement, so the comparison and the change are one transaction.
    Status Change(Statement& s, int64_t id, std::span<const uint8_t> seen,
                  std::span<const uint8_t>* record) {
        Use use(s);
        s.BindInt(1, id);
        if (layout_.version() < 2) {
            s.BindBlob(2, seen);
            if (record) s.BindBlob(3, *record);
        } else {
            if (seen.size() != spec_.record_length) return Status::kConflict;
            if (record && record->size() != spec_.record_length) return Status::kDataBufferLength;
            layout_.Split(seen, k0_, rest_);
            s.BindBlob(2, k0_);
            s.BindBlob(3, rest_);
            if (record) {
                layout_.Split(*record, new_k0_, new_rest_);
                s.BindBlob(4, new_k0_);
                s.BindBlob(5, new_rest_);
            }
        }
        int rc = s.Step();
        if (rc != SQLITE_DONE) return Map(rc, Status::kRecordInUse);
        return sqlite3_changes(db_.get()) == 1 ? Status::kOk : Status::kConflict;
    }

    // given_id(n): n, kept in given_ (-1 for NULL).
    static void GivenId(sqlite3_context* context, int, sqlite3_value** value) {
        auto* file = static_cast<SqliteFile*>(sqlite3_user_data(context));
        if (sqlite3_value_type(value[0]) == SQLITE_NULL) {
            file->given_ = -1;
            return;  // NULL, which the NOT NULL column refuses
        }
        file->given_ = sqlite3_value_int64(value[0]);
        sqlite3_result_int64(context, file->given_);
    }

    Db db_;  // first, so that it outlives the statements
    FileSpec spec_;
    Layout layout_;
    Statement insert_, update_, delete_, counts_;
    std::vector<std::array<Statement, kFinds>> finds_;
    std::vector<uint8_t> row_, k0_, rest_, new_k0_, new_rest_;
    int64_t given_ = 0;  // the id the last insert gave
    bool snapshot_ = false;
    bool alone_ = false;  // opened exclusively: no other connection has the file
    std::string name_;
    SqliteOptions options_;
    FileStamp stamp_;
    ReadHold hold_;
};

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
    const Layout layout(version, spec);
    std::vector<std::string> all;
    for (size_t k = 0; k < spec.keys.size(); ++k)
        for (std::string& q : vex::recmgr::FindQueries(layout, spec, k))
            if (!q.empty()) all.push_back(std::move(q));
    return all;
}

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
        // Whichever layout it had, the new specification gets the newest. The triggers and
        // indexes go with their tables; sqlite_sequence (of the first layout) cannot be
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

    // Nor before its whole schema is known to be what its layout and description call for.
    FileSpec spec;
    int64_t version = 0;
    if ((rc = QueryInt(db.get(), "PRAGMA user_version", version)) == SQLITE_OK) {
        if (version > kSchemaVersion) return Status::kNotRecordManagerFile;  // a later layout
        if (version < 1)
            fault_ = "no layout version (user_version " + std::to_string(version) + ")";
        rc = version < 1 ? SQLITE_CORRUPT : ReadSchema(db.get(), spec, fault_);
    }
    if (rc == SQLITE_OK)
        rc = CheckSchema(db.get(), Layout(static_cast<int>(version), spec), fault_);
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
    if (view == View::kSnapshot) stored->WatchSnapshot(name, options_, stamp);
    file = std::move(stored);
    return Status::kOk;
}

namespace {

// Opens record-manager file `name` alone and holds it so for as long as `db` lives: the
// exclusive lock is refused (85) while any other connection has the file open. Its log is
// folded into it and emptied, so that the file alone holds its records.
Status HoldAlone(const std::string& name, const SqliteOptions& options, Db& db) {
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
    Db db;
    if (Status s = HoldAlone(name, options_, db); s != Status::kOk) return s;
    if (Status s = LeaveLogMode(db.get()); s != Status::kOk) return s;
    if (unlink(name.c_str()) != 0) return MapErrno(errno);
    unlink((name + "-shm").c_str());
    return Status::kOk;
}

Status SqliteStorage::Replace(const std::string& dos_name, const std::string& dos_with) {
    const std::string name = pc::HostPath(dos_name), with = pc::HostPath(dos_with);
    {
        // Checked, its log folded in; closed, which removes its side files.
        Db incoming;
        if (Status s = HoldAlone(with, options_, incoming); s != Status::kOk) return s;
    }
    Db old;
    if (Status s = HoldAlone(name, options_, old); s != Status::kOk) return s;
    if (Status s = LeaveLogMode(old.get()); s != Status::kOk) return s;
    for (const std::string& side : {name + "-shm", with + "-wal", with + "-shm"})
        if (unlink(side.c_str()) != 0 && errno != ENOENT) return MapErrno(errno);
    if (rename(with.c_str(), name.c_str()) != 0) return MapErrno(errno);
    return Status::kOk;
}

}  // namespace vex::recmgr
