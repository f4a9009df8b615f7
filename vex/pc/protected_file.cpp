#include "vex/pc/protected_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "vex/pc/dos_names.h"

namespace vex::pc {

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool RegularFile(const std::string& path, struct stat& st) {
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Up to `size` bytes from the start of a file; how many there were.
size_t ReadStart(const std::string& path, unsigned char* bytes, size_t size) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return 0;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pread(fd, bytes + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    return done;
}

bool ReadAt(int fd, unsigned char* bytes, size_t size, off_t at) {
    ssize_t n;
    do
        n = pread(fd, bytes, size, at);
    while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(size);
}

uint32_t BigEndian32(const unsigned char* bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

constexpr size_t kHeader = 100;  // an SQLite database's header

// The first page of an SQLite database carries the record manager's application id, 'VXRF'
// (big-endian at offset 68 of the 100-byte header).
bool RecordManagerHeader(const unsigned char* page, size_t size) {
    static constexpr unsigned char kMagic[16] = "SQLite format 3";
    static constexpr unsigned char kApplicationId[4] = {'V', 'X', 'R', 'F'};
    return size >= kHeader && std::memcmp(page, kMagic, sizeof kMagic) == 0 &&
           std::memcmp(page + 68, kApplicationId, sizeof kApplicationId) == 0;
}

bool WriteAheadLog(const unsigned char* bytes, size_t size) {
    return size >= 32 && (BigEndian32(bytes) & ~1u) == 0x377F0682u;
}

// An SQLite file that is no database but one's journal, log or shared-memory index.
bool SideFileContent(const unsigned char* bytes, size_t size) {
    static constexpr unsigned char kJournal[8] = {0xD9, 0xD5, 0x05, 0xF9, 0x20, 0xA1, 0x63, 0xD7};
    if (size >= sizeof kJournal && std::memcmp(bytes, kJournal, sizeof kJournal) == 0) return true;
    // The index begins with two copies of its 48-byte header, whose first word is the
    // version 3007000 in the machine's byte order.
    uint32_t version = 0;
    if (size >= 96) std::memcpy(&version, bytes, sizeof version);
    if (version == 3007000u && std::memcmp(bytes, bytes + 48, 48) == 0) return true;
    return WriteAheadLog(bytes, size);
}

// A copy of the first page in a write-ahead log: a database that was made and not yet written
// back to its file (its file may still be empty) has its header only there.
bool RecordManagerHeaderInLog(const std::string& wal) {
    const int fd = open(wal.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    constexpr size_t kLogHeader = 32, kFrameHeader = 24, kMostFrames = 4096;
    unsigned char header[kLogHeader], frame[kFrameHeader], page[kHeader];
    bool found = false;
    if (ReadAt(fd, header, sizeof header, 0) && WriteAheadLog(header, sizeof header)) {
        const off_t page_size = BigEndian32(header + 8);
        off_t at = kLogHeader;
        for (size_t n = 0; !found && n < kMostFrames && ReadAt(fd, frame, sizeof frame, at); ++n) {
            if (BigEndian32(frame) == 1 && ReadAt(fd, page, sizeof page, at + kFrameHeader))
                found = RecordManagerHeader(page, sizeof page);
            at += static_cast<off_t>(kFrameHeader) + page_size;
        }
    }
    close(fd);
    return found;
}

// A record-manager file that this program does not have open, by its header in the file or in
// its write-ahead log.
bool RecordManagerFile(const std::string& path) {
    unsigned char header[kHeader];
    if (RecordManagerHeader(header, ReadStart(path, header, sizeof header))) return true;
    struct stat wal {};
    return RegularFile(path + "-wal", wal) && !OpenInThisProgram(wal) &&
           RecordManagerHeaderInLog(path + "-wal");
}

// The path with its symbolic links resolved, the last component too when it exists.
std::string Resolved(const std::string& path) {
    char real[PATH_MAX];
    if (realpath(path.c_str(), real)) return real;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!realpath(folder.c_str(), real)) return path;
    return std::string(real) + "/" + last;
}

// The database whose side file `path` is named as, or nothing.
std::optional<std::string> DatabaseOf(const std::string& path) {
    for (std::string_view side : {"-wal", "-shm", "-journal"}) {
        if (path.size() <= side.size()) continue;
        const std::string_view end = std::string_view(path).substr(path.size() - side.size());
        if (!std::equal(end.begin(), end.end(), side.begin(), side.end(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == b;
            }))
            continue;
        const std::string database = path.substr(0, path.size() - side.size());
        // The database as a program names it, in any case.
        if (std::optional<std::string> dos = Utf8ToCp437(database)) return HostPath(*dos);
        return database;
    }
    return std::nullopt;
}

}  // namespace

bool OpenInThisProgram(const struct stat& file, std::span<const int> except) {
    std::unique_ptr<DIR, int (*)(DIR*)> fds(opendir("/proc/self/fd"), closedir);
    if (!fds) return false;
    const int own = dirfd(fds.get());
    while (const dirent* entry = readdir(fds.get())) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == own) continue;
        if (std::find(except.begin(), except.end(), fd) != except.end()) continue;
        struct stat st {};
        if (fstat(static_cast<int>(fd), &st) == 0 && SameFile(st, file)) return true;
    }
    return false;
}

Protection ProtectionOf(const std::string& host_path, std::span<const int> except) {
    struct stat st {};
    const bool exists = stat(host_path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return Protection::kNone;
    if (exists) {
        if (OpenInThisProgram(st, except)) return Protection::kInUse;
        unsigned char header[kHeader];
        const size_t got = ReadStart(host_path, header, sizeof header);
        if (RecordManagerHeader(header, got)) return Protection::kRecordManagerFile;
        if (SideFileContent(header, got)) return Protection::kSideFile;
    }
    if (std::optional<std::string> database = DatabaseOf(Resolved(host_path))) {
        struct stat db {};
        if (RegularFile(*database, db) && (OpenInThisProgram(db) || RecordManagerFile(*database)))
            return Protection::kSideFile;
    }
    if (exists && RecordManagerFile(host_path)) return Protection::kRecordManagerFile;
    return Protection::kNone;
}

const char* ProtectionReason(Protection protection) {
    switch (protection) {
        case Protection::kNone:
            return "not protected";
        case Protection::kInUse:
            return "open in this program";
        case Protection::kRecordManagerFile:
            return "a record-manager file";
        case Protection::kSideFile:
            return "the journal, write-ahead log or shared-memory file of a record-manager file "
                   "(it may hold the file's latest changes)";
    }
    return "";
}

}  // namespace vex::pc
