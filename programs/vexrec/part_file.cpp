#include "programs/vexrec/part_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "programs/vexrec/failure.h"
#include "vex/pc/protected_file.h"

namespace vex::vexrec {

namespace {

constexpr const char* kPart = ".part-";

[[noreturn]] void CannotWrite(const std::string& target) {
    throw Failure(exit_code::kError, target + ": cannot write: " + std::strerror(errno));
}

// The process a part file's name gives, or 0 when the name is no part file of `base`.
pid_t OwnerOf(const std::string& name, const std::string& base) {
    const std::string prefix = base + kPart;
    if (!name.starts_with(prefix) || name.size() == prefix.size() ||
        name.size() - prefix.size() > 9)
        return 0;
    pid_t pid = 0;
    for (char c : name.substr(prefix.size())) {
        if (c < '0' || c > '9') return 0;
        pid = pid * 10 + (c - '0');
    }
    return pid;
}

}  // namespace

int RemoveStaleParts(const std::string& target) {
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) return 0;
    std::vector<std::string> stale;
    while (const dirent* entry = readdir(dir.get())) {
        const pid_t pid = OwnerOf(entry->d_name, base);
        if (pid <= 0 || pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;
        stale.emplace_back(entry->d_name);
    }
    int removed = 0;
    for (const std::string& name : stale) {
        const std::string path = (slash == std::string::npos ? "" : folder) + name;
        // A record-manager file under such a name (a second name of the file being saved, say)
        // is not ours to remove, and opening it to look would drop this program's locks on it.
        if (pc::ProtectionOf(path) != pc::Protection::kNone) continue;
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        // Locked: some process writes it after all (its name's number is another's now).
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            unlink(path.c_str()) == 0)
            ++removed;
        close(fd);
    }
    return removed;
}

PartFile::PartFile(std::string target) : target_(std::move(target)) {
    RemoveStaleParts(target_);
    part_ = target_ + kPart + std::to_string(getpid());
    const int fd = open(part_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) CannotWrite(target_);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !(file_ = fdopen(fd, "wb"))) {
        const int error = errno;
        close(fd);
        unlink(part_.c_str());
        errno = error;
        CannotWrite(target_);
    }
}

PartFile::~PartFile() {
    if (file_) std::fclose(file_);
    if (!committed_) unlink(part_.c_str());
}

void PartFile::Commit() {
    const bool written = std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
    const int error = errno;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    errno = written ? errno : error;
    if (!written || !closed) CannotWrite(target_);
    if (std::rename(part_.c_str(), target_.c_str()) != 0) CannotWrite(target_);
    committed_ = true;
}

}  // namespace vex::vexrec
