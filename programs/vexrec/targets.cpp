#include "programs/vexrec/targets.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "programs/vexrec/failure.h"
#include "vex/pc/dos_names.h"
#include "vex/pc/protected_file.h"

namespace vex::vexrec {

namespace {

using pc::Protection;

// The protection of a name: as typed, then as a program resolves it (another case).
Protection Of(const std::string& path) {
    Protection p = pc::ProtectionOf(path);
    if (p != Protection::kNone) return p;
    if (std::optional<std::string> dos = pc::Utf8ToCp437(path)) {
        const std::string resolved = pc::HostPath(*dos);
        if (resolved != path) p = pc::ProtectionOf(resolved);
    }
    return p;
}

[[noreturn]] void Refuse(const std::string& name, Protection p, const std::string& in_use) {
    std::string why = pc::ProtectionReason(p);
    if (p == Protection::kInUse && !in_use.empty()) why += " (" + in_use + ")";
    throw Failure(exit_code::kError,
                  name + ": refused: it is " + why + "; nothing was written to it");
}

}  // namespace

void ExpectSaveFileTarget(const std::string& path, const std::string& in_use) {
    if (const Protection p = Of(path); p != Protection::kNone) Refuse(path, p, in_use);
}

void ExpectRecordFileTarget(const Location& where, const std::string& in_use) {
    if (where.server) return;
    const Protection p = Of(where.name);
    if (p == Protection::kInUse || p == Protection::kSideFile) Refuse(where.written, p, in_use);
    // SQLite names a database's side files after the name it was opened by: through a second
    // name of one file, two programs would keep two logs of it and spoil it.
    struct stat st {};
    std::optional<std::string> dos = pc::Utf8ToCp437(where.name);
    if (dos && stat(pc::HostPath(*dos).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1)
        throw Failure(exit_code::kError,
                      where.written + ": refused: the file has " + std::to_string(st.st_nlink) +
                          " names (hard links), and a record-manager file opened by two names "
                          "is spoilt; nothing was written to it");
}

namespace {

// The protection of the regular file that descriptor `fd` writes, or kNone, judged by its name
// while that still leads to it. Every descriptor open yet came with the command (its
// redirections, 2>&1 among them, or what its parent left open), so none makes it in use.
Protection OfDescriptor(int fd) {
    struct stat out {};
    if (fstat(fd, &out) != 0 || !S_ISREG(out.st_mode)) return Protection::kNone;
    std::vector<int> inherited;
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(fds))
            if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9')
                inherited.push_back(std::atoi(entry->d_name));
        closedir(fds);
    }
    char link[PATH_MAX];
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(proc.c_str(), link, sizeof link);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof link)) return Protection::kNone;
    const std::string path(link, static_cast<size_t>(n));
    struct stat named {};
    if (stat(path.c_str(), &named) != 0 || named.st_dev != out.st_dev || named.st_ino != out.st_ino)
        return Protection::kNone;
    return pc::ProtectionOf(path, inherited);
}

}  // namespace

void ExpectStandardOutputTarget() {
    const Protection out = OfDescriptor(STDOUT_FILENO);
    if (const Protection err = OfDescriptor(STDERR_FILENO); err != Protection::kNone) {
        // Not even the refusal goes into such a file.
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0 || dup2(null, STDERR_FILENO) < 0) _exit(exit_code::kError);
        close(null);
        if (out == Protection::kNone) Refuse("standard error", err, "");
    }
    if (out != Protection::kNone) Refuse("standard output", out, "");
}

}  // namespace vex::vexrec
