// The channels against a real record-manager file that this program has open: no writer reaches
// it or its side files by any name, and no open or refusal drops the record manager's locks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "vex/dos/channels.h"
#include "vex/dos/runtime_error.h"
#include "vex/dos/tests/error_of.h"
#include "vex/dos/tests/temp_folder.h"
#include "vex/pc/headless.h"
#include "vex/recmgr/engine.h"
#include "vex/recmgr/file_spec.h"
#include "vex/recmgr/sqlite_storage.h"
#include "vex/recmgr/status.h"

namespace vex::dos {
namespace {

namespace fs = std::filesystem;
using recmgr::Status;
using testing::ErrorOf;
using testing::TempFolder;

std::span<const uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The customer file's description: 48-byte records, key 0 the name in bytes 1-30.
std::vector<uint8_t> CustomerSpec() {
    recmgr::FileSpec spec;
    spec.record_length = 48;
    spec.page_size = 1024;
    spec.keys.push_back({{{.position = 1, .length = 30, .flags = 2}}});
    std::vector<uint8_t> buffer(spec.EncodedSize());
    spec.Encode(buffer, 0, {});
    return buffer;
}

// What `look` answers, run in a child process: a look at the record manager's files from here
// would itself open and close them and so drop this process's locks.
std::string FromOutside(const std::function<std::string()>& look) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return "no pipe";
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        const std::string seen = look();
        _exit(write(pipe_fds[1], seen.data(), seen.size()) == static_cast<ssize_t>(seen.size())
                  ? 0
                  : 1);
    }
    close(pipe_fds[1]);
    std::string seen;
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        seen.append(buffer, static_cast<size_t>(n));
    close(pipe_fds[0]);
    waitpid(pid, nullptr, 0);
    return seen;
}

// The locks on `file` as another process sees them: the type of the lock that a write lock of
// each of its first bytes (and of the rest) would meet.
std::string LocksSeenFromOutside(const std::string& file) {
    return FromOutside([&] {
        std::string seen;
        const int fd = open(file.c_str(), O_RDONLY);
        for (off_t at = 0; fd >= 0 && at <= 136; ++at) {
            struct flock probe {};
            probe.l_type = F_WRLCK;
            probe.l_whence = SEEK_SET;
            probe.l_start = at;
            probe.l_len = at == 136 ? 0 : 1;
            if (fcntl(fd, F_GETLK, &probe) != 0) return std::string("no probe");
            seen += probe.l_type == F_UNLCK ? '-' : probe.l_type == F_RDLCK ? 'r' : 'w';
        }
        return seen;
    });
}

// Every entry of the folder and its bytes (a link as its target), seen from outside.
std::string FilesSeenFromOutside() {
    return FromOutside([] {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator("."))
            files[entry.path().filename().string()] =
                entry.is_symlink() ? "-> " + fs::read_symlink(entry.path()).string()
                                   : TempFolder::Read(entry.path());
        std::string all;
        for (const auto& [name, bytes] : files)
            all += name + "\n" + std::to_string(bytes.size()) + "\n" + bytes;
        return all;
    });
}

class ProtectedFiles : public ::testing::Test {
  protected:
    TempFolder folder;
    pc::TestMachine machine;
    Channels channels{machine};
    recmgr::Engine engine{std::make_unique<recmgr::SqliteStorage>()};
    std::array<uint8_t, recmgr::kPositionBlockSize> position{};

    // CUSTOMER.MAS made and open, with a record in its write-ahead log.
    void OpenCustomerFile() {
        ASSERT_EQ(engine.Create(Bytes("CUSTOMER.MAS"), CustomerSpec(), -1), Status::kOk);
        ASSERT_EQ(engine.Open(position, Bytes("CUSTOMER.MAS"), 0), Status::kOk);
        std::string record = "ANN" + std::string(45, ' ');
        std::vector<uint8_t> key(30);
        ASSERT_EQ(engine.Insert(position, Bytes(record), key, 0), Status::kOk);
        ASSERT_TRUE(fs::exists("CUSTOMER.MAS-wal") && fs::exists("CUSTOMER.MAS-shm"));
    }
};

TEST_F(ProtectedFiles, NoWriterReachesTheRecordManagersFilesByAnyName) {
    OpenCustomerFile();
    ASSERT_EQ(symlink("CUSTOMER.MAS", "LINK.MAS"), 0);
    ASSERT_EQ(link("CUSTOMER.MAS", "HARD.MAS"), 0);
    ASSERT_EQ(symlink("CUSTOMER.MAS-wal", "LINK.WAL"), 0);
    ASSERT_EQ(link("CUSTOMER.MAS-wal", "HARD.WAL"), 0);
    ASSERT_EQ(link("CUSTOMER.MAS-shm", "HARD.SHM"), 0);
    TempFolder::Write("LEDGER.DAT", "records");
    const int ledger = open("LEDGER.DAT", O_RDWR | O_CLOEXEC);  // as another library holds it
    ASSERT_GE(ledger, 0);

    const std::string files = FilesSeenFromOutside();
    const std::string database_locks = LocksSeenFromOutside("CUSTOMER.MAS"),
                      index_locks = LocksSeenFromOutside("CUSTOMER.MAS-shm");
    ASSERT_NE(index_locks.find_first_not_of('-'), std::string::npos) << "the record manager's";

    for (const char* name :
         {"customer.mas", "CUSTOMER.MAS", "./Customer.Mas", "LINK.MAS", "HARD.MAS",
          "CUSTOMER.MAS-wal", "customer.mas-wal", "customer.mas-shm", "CUSTOMER.MAS-journal",
          "LINK.WAL", "HARD.WAL", "HARD.SHM", "ledger.dat"}) {
        for (Mode mode : {Mode::Output, Mode::Append, Mode::Random}) {
            SCOPED_TRACE(std::string(name) + " mode " + std::to_string(static_cast<int>(mode)));
            EXPECT_EQ(ErrorOf([&] { channels.Open(8, name, mode); }), err::kPermissionDenied);
            EXPECT_FALSE(channels.IsOpen(8));
        }
    }
    // Reading them would close a descriptor of theirs at the channel's close.
    for (const char* name : {"customer.mas", "HARD.MAS", "customer.mas-shm", "LEDGER.DAT"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ErrorOf([&] { channels.Open(8, name, Mode::Input); }), err::kPermissionDenied);
    }
    EXPECT_EQ(FilesSeenFromOutside(), files) << "nothing made, nothing changed";
    EXPECT_EQ(LocksSeenFromOutside("CUSTOMER.MAS"), database_locks);
    EXPECT_EQ(LocksSeenFromOutside("CUSTOMER.MAS-shm"), index_locks);
    close(ledger);

    // Once the record manager has closed it, the file is still a record-manager file, for
    // every writer; reading it is harmless now.
    ASSERT_EQ(engine.Close(position), Status::kOk);
    // The side files are known by their content too, under a name of their own.
    for (const char* name : {"link.mas", "HARD.WAL", "HARD.SHM"})
        for (Mode mode : {Mode::Output, Mode::Append, Mode::Random}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(ErrorOf([&] { channels.Open(8, name, mode); }), err::kPermissionDenied);
        }
    channels.Open(8, "customer.mas", Mode::Input);
    channels.Close(8);
    EXPECT_EQ(TempFolder::Read("HARD.MAS"), TempFolder::Read("CUSTOMER.MAS"));
}

TEST_F(ProtectedFiles, ChannelsShareAFileForReadingButWriteNoFileAnotherHasOpen) {
    TempFolder::Write("REPORT.TXT", "line\r\n");
    channels.Open(1, "REPORT.TXT", Mode::Input);
    channels.Open(2, "report.txt", Mode::Input);  // a channel's descriptor holds no locks
    EXPECT_EQ(channels.LineInput(2), "line");
    EXPECT_EQ(ErrorOf([&] { channels.Open(3, "report.txt", Mode::Random); }),
              err::kPermissionDenied);
    channels.CloseAll();
    channels.Open(3, "report.txt", Mode::Random, 4);
    channels.GetRecord(3, 9);  // past the end: a buffer of zeros
    channels.PutRecord(3, 1);
    channels.Close(3);
    EXPECT_EQ(TempFolder::Read("REPORT.TXT"), std::string("\0\0\0\0\r\n", 6));
}

}  // namespace
}  // namespace vex::dos
