/*
 * Copies a database file and its write-ahead log into a fresh temporary folder, opens the copy
 * with SQLite and tries to fold the log into it. While the constructor runs, a local TempFolder
 * owns the folder, because the destructor of a DamagedCopy does not run when its constructor
 * throws; the last step hands the folder to the object. From then on the destructor closes the
 * database and removes the folder.
 */
#include "programs/vexrec/damaged_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "programs/vexrec/failure.h"

namespace vex::vexrec {
namespace {

// A private folder that goes with everything in it.
struct TempFolder {
    std::string path;
    TempFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vexrec-copy-XXXXXX";
        // mkdtemp writes the chosen name over the six X's in place, so `path` is taken from
        // `templ` only after it succeeds.
        if (!mkdtemp(templ.data()))
            throw Failure(exit_code::kError,
                          std::string("cannot make a temporary folder: ") + std::strerror(errno));
        path = templ;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

// Copies `from` (opened read-only) to `to`; false when `from` does not exist.
bool CopyBytes(const std::string& from, const std::string& to) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        // A missing file is an answer and not a failure here, since a database often has no log;
        // the constructor makes it a failure for the database itself.
        if (errno == ENOENT) return false;
        throw Failure(exit_code::kError, from + ": cannot open: " + std::strerror(errno));
    }
    struct stat st {};
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        throw Failure(exit_code::kError, from + ": is not a regular file");
    }
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        close(in);
        throw Failure(exit_code::kError, to + ": cannot write: " + std::strerror(errno));
    }
    std::vector<char> buffer(1 << 20);
    bool good = true;
    for (;;) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            good = false;
            break;
        }
        // A write may take fewer bytes than it was given: if 4096 of 1048576 go out, the next one
        // starts at offset 4096.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                good = false;
                break;
            }
            done += w;
        }
        if (!good) break;
    }
    const int saved = errno;
    close(in);
    if (close(out) != 0) good = false;
    if (!good)
        throw Failure(exit_code::kError,
                      "cannot copy " + from + " to a temporary place: " + std::strerror(saved));
    return true;
}

}  // namespace

DamagedCopy::DamagedCopy(const std::string& path, const std::string& file,
                         const std::string& what_then) {
    TempFolder temp;
    copy_ = temp.path + "/copy";
    std::error_code unresolved;
    // The log's name is the database's name with "-wal" added, so symbolic links are resolved
    // first. If that fails, the path is used as given and opening it reports the reason.
    const std::filesystem::path real = std::filesystem::canonical(path, unresolved);
    const std::string source = unresolved ? path : real.string();
    if (!CopyBytes(source, copy_))
        throw Failure(exit_code::kError, file + ": cannot open: " + std::strerror(ENOENT));
    had_log_ = CopyBytes(source + "-wal", copy_ + "-wal");
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(copy_.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    // SQLite can hand back a handle even when the open fails, so `db_` takes it before the result
    // is looked at and closes it either way.
    db_.reset(raw);
    if (rc != SQLITE_OK)
        throw Failure(exit_code::kError, file + ": SQLite cannot open it at all (" +
                                             sqlite3_errstr(rc) + "); " + what_then);
    // The log folded into the copy, so that its pages hold what the file holds.
    folded_ = !had_log_;
    // The checkpoint answers one row: whether it was blocked, the pages in the log and the pages
    // moved. Only an unblocked run with the last two equal counts as folded, such as 0, 0, 0 for a
    // log cut to nothing; an error leaves `folded_` false and does not throw.
    if (had_log_) {
        sqlite3_stmt* c = nullptr;
        if (sqlite3_prepare_v2(db_.get(), "PRAGMA wal_checkpoint(TRUNCATE)", -1, &c, nullptr) ==
            SQLITE_OK)
            folded_ = sqlite3_step(c) == SQLITE_ROW && sqlite3_column_int(c, 0) == 0 &&
                      sqlite3_column_int(c, 1) == sqlite3_column_int(c, 2);
        sqlite3_finalize(c);
    }
    folder_ = std::move(temp.path);
    // A moved-from string need not be empty, and a path left here would make TempFolder delete the
    // folder the object now owns.
    temp.path.clear();
}

DamagedCopy::~DamagedCopy() {
    // Closed by hand because members are destroyed only after this body, when the folder would
    // already be gone.
    db_.reset();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

}  // namespace vex::vexrec
