#include "vex/recmgr/sqlite/name_claim.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "vex/recmgr/sqlite/statement.h"

namespace vex::recmgr::sqlite {
namespace {

// The claims' range: 2^20 bytes from 2^40, far beyond SQLite's lock bytes at 1 GiB (a lock
// needs no data there).
constexpr off_t kFirst = off_t{1} << 40, kSpan = off_t{1} << 20;

off_t ByteOf(const std::string& path) {
    uint64_t h = 14695981039346656037ull;  // 64-bit FNV-1a
    for (unsigned char c : path) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return kFirst + static_cast<off_t>(h % static_cast<uint64_t>(kSpan));
}

// Whether another open file description holds a lock within [start, start + length).
bool LockedByOthers(int fd, off_t start, off_t length) {
    if (length <= 0) return false;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = start;
    probe.l_len = length;
    return fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

}  // namespace

Status NameClaim::Take(const std::string& name) {
    if (!fd_.Open(name)) return MapErrno(errno);
    std::unique_ptr<char, decltype(&std::free)> real(realpath(name.c_str(), nullptr), &std::free);
    struct stat st {};
    if (!real || fstat(fd_.get(), &st) != 0) {
        const int error = errno;
        Release();
        return MapErrno(error);
    }
    const off_t mine = ByteOf(real.get());
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = mine;
    lock.l_len = 1;
    // Nobody takes a write lock in the range, so a read lock is refused only where the file
    // system keeps no such locks: the file is then opened unclaimed, as before claims were
    // taken, rather than not at all.
    if (fcntl(fd_.get(), F_OFD_SETLK, &lock) != 0) {
        Release();
        return Status::kOk;
    }
    if (st.st_nlink > 1 && (LockedByOthers(fd_.get(), kFirst, mine - kFirst) ||
                            LockedByOthers(fd_.get(), mine + 1, kFirst + kSpan - mine - 1))) {
        Release();
        return Status::kFileInUse;
    }
    return Status::kOk;
}

}  // namespace vex::recmgr::sqlite
