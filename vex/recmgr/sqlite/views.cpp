// How a local file is seen, and who owns its side files. Design notes.
//
// 1. Side files. In WAL mode SQLite keeps NAME-wal (the log) and NAME-shm (its index) beside
//    a file while a connection that may write it has it open; it makes them with the file's
//    mode (and, for root, its owner), and removes them at the close of the last connection,
//    folding the log into the file first (a checkpoint). Only a process that may write the
//    file, and make or write the side files, ever makes them: a process that may only read
//    never makes one, so it can never leave one behind that the owner or the group could not
//    write. ShareSideFiles gives the side files this process made the file's group.
//
// 2. Three views (View), chosen at Open by ChooseView from what this process may do and what
//    lies beside the file (FileStamp):
//    - kWriter: the process may write the file and its folder (or the side files there): an
//      ordinary read-write connection; a read-only Open adds query_only, so that its close
//      can still fold the log in and remove the side files.
//    - kShared: it may only read, and the writers' side files are there: read-only through
//      them (readonly_shm), never writing them. SQLite's read transaction keeps its snapshot
//      while writers commit and checkpoint.
//    - kSnapshot: it may only read, and there are no side files: the file alone (immutable).
//      SQLite then takes no lock and never looks for a writer, so the view watches the file
//      itself (note 4). A log with content but no index means a writer is starting or one
//      ended without closing: only a writer can read it, and Open answers 85.
//
// 3. The read hold. A reader (kShared or kSnapshot) holds a shared lock on SQLite's lock bytes
//    for as long as it has the file open (ReadHold::Take at Open, before it looks at the side
//    files; released by the file's close). A writer works as usual meanwhile, but its last
//    close cannot take the exclusive lock that the checkpoint and the removal need, and leaves
//    the side files for the next writer. So the side files a kShared reader reads through never
//    go away under it (a read-only connection that found them gone would make a new log of its
//    own, which the owner could then not write), and no checkpoint at a close rewrites pages
//    under a kSnapshot reader. The lock is on an open file description of its own (F_OFD_SETLK),
//    so that its close leaves the locks of this process's other connections to the file alone.
//
// 4. Watching a file seen alone (SqliteFile::Refresh, Settled, Moved). The one checkpoint the
//    read hold does not stop is a log grown past 1,000 pages, folded in while its writer works.
//    Before every read the kSnapshot view compares the FileStamp (the file's identity, size and
//    times, and whether the side files are there) with the one it was made at: changed, it
//    starts afresh through a new connection, kShared when a writer's side files are there now.
//    After the read it looks again: a Get or Stat during which the file itself changed is made
//    again (at most three times, then 85), and a one-pass read (ReadAll) answers 85, its records
//    to be thrown away by the caller.
//
// 5. Passing states. A read-only connection hears SQLITE_READONLY_RECOVERY (and _CANTLOCK,
//    _CANTINIT, _ROLLBACK) while another connection rebuilds the log's index or has yet to: a
//    state that passes, waited out like a lock within the lock wait (WhilePassing in
//    statement.h, on prepare and on a statement's first step), then 85; never 46.
//
// 6. Holding a file alone (Remove, Replace, Create with replace, exclusive Open): the exclusive
//    lock is refused while any other connection has the file, readers' holds included; kept by
//    locking_mode=EXCLUSIVE. Remove and Replace then leave WAL mode, so that the log is folded
//    in and removed while the lock is held and the close removes nothing under the name.
#include "vex/recmgr/sqlite/views.h"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace vex::recmgr::sqlite {
namespace {

// SQLite reads "file:..." as a URI; a relative name is made unmistakably a path.
std::string PathOf(const std::string& name) {
    return name.front() == '/' ? name : "./" + name;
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

}  // namespace

Status ReadHold::Take(const std::string& name, std::chrono::milliseconds wait) {
    if (fd_.is_open()) return Status::kOk;
    if (!fd_.Open(name)) return MapErrno(errno);
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kSharedFirst;
    lock.l_len = kSharedSize;
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (fcntl(fd_.get(), F_OFD_SETLK, &lock) == 0) return Status::kOk;
        if ((errno != EAGAIN && errno != EACCES) || std::chrono::steady_clock::now() >= until)
            break;
        usleep(1000);
    }
    const int error = errno;
    Release();
    return error == EAGAIN || error == EACCES ? Status::kFileInUse : Status::kIoError;
}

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
    SetLockWait(raw, options.lock_wait);
    if (options.max_page_count) {
        std::string pragma = "PRAGMA max_page_count=" + std::to_string(options.max_page_count);
        Exec(raw, pragma.c_str());
    }
    return SQLITE_OK;
}

}  // namespace vex::recmgr::sqlite
