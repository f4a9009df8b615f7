// How a connection sees a file, and who owns its side files (-wal, -shm). The design notes
// at the top of views.cpp say what each view guarantees and which call moves a file between
// them; docs/record-manager.md gives the promise to users.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>

#include "vex/recmgr/sqlite/lock_fd.h"
#include "vex/recmgr/sqlite/statement.h"

namespace vex::recmgr::sqlite {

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
    // Waits at most `wait` while a connection holds the file exclusively (a checkpoint under
    // way): 85 after it, or the status of a file that cannot be opened.
    Status Take(const std::string& name, std::chrono::milliseconds wait);
    void Release() { fd_.Close(); }
    bool held() const { return fd_.is_open(); }

  private:
    // SQLite's lock bytes on Unix: a shared lock is a read lock on these 510 bytes after the
    // pending and reserved bytes at 1 GiB.
    static constexpr off_t kSharedFirst = 0x40000000 + 2, kSharedSize = 510;
    LockFd fd_;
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

// The view this process can have of file `name` as it looks `now` (note 2 in views.cpp).
View ChooseView(const std::string& name, const FileStamp& now);

// Side files that this process made get the file's group, so that a group sharing the file
// without a setgid folder can write them too.
void ShareSideFiles(const std::string& name, const FileStamp& stamp);

// Opens a connection with the settings every connection of this storage has. `view` says
// how; kWriter with `flags` (SQLITE_OPEN_READWRITE, perhaps with SQLITE_OPEN_CREATE).
int Connect(const std::string& name, View view, int flags, const SqliteOptions& options, Db& db,
            int& system_errno);
inline int Connect(const std::string& name, int flags, const SqliteOptions& options, Db& db,
                   int& system_errno) {
    return Connect(name, View::kWriter, flags, options, db, system_errno);
}

}  // namespace vex::recmgr::sqlite
