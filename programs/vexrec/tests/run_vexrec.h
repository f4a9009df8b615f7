// The tests' runner of the built vexrec, in a folder of its own as a user runs it (its output
// going to files, not a terminal), and the files it works on made and read back through the
// record manager itself.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "programs/vexrec/description.h"
#include "programs/vexrec/record_file.h"
#include "vex/recmgr/status.h"

namespace vex::vexrec::testing {

namespace fs = std::filesystem;
using Records = std::vector<std::string>;

inline std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void Write(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

struct TempFolder {
    fs::path path;
    TempFolder() {
        std::string templ = (fs::temp_directory_path() / "vexrec-XXXXXX").string();
        path = mkdtemp(templ.data());
    }
    ~TempFolder() { fs::remove_all(path); }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
};

struct Outcome {
    int exit_status;  // -1 when a signal ended it
    std::string out, err;
};

// Replaces this process with the built vexrec, given `args`.
[[noreturn]] inline void ExecVexrec(const std::vector<std::string>& args) {
    std::vector<char*> argv = {const_cast<char*>("vexrec")};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VEXREC_PATH, argv.data());
    _exit(127);
}

// Starts `program` (the built vexrec unless named) with `args` in `folder`, as a user runs it
// there: its output to files in the folder, standard input empty (/dev/null), no $PAGER, and
// $VEXREC the built vexrec for a shell's command line. `server` (when not empty) becomes its
// RECMGR_SERVER, which is otherwise unset. The process is the program itself, so that a signal
// sent to it reaches the program.
inline pid_t Start(const TempFolder& folder, const std::vector<std::string>& args,
                   const std::string& server = "", const std::string& program = "") {
    const std::string out = folder / ".out", err = folder / ".err";
    pid_t pid = fork();
    if (pid == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int n = open("/dev/null", O_RDONLY);
        if (o < 0 || e < 0 || n < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || dup2(n, 0) < 0)
            _exit(125);
        if (chdir(folder.path.c_str()) != 0) _exit(126);
        if (server.empty())
            unsetenv("RECMGR_SERVER");
        else
            setenv("RECMGR_SERVER", server.c_str(), 1);
        setenv("VEXREC", VEXREC_PATH, 1);
        unsetenv("PAGER");
        if (program.empty()) ExecVexrec(args);
        const std::string name = fs::path(program).filename().string();
        std::vector<char*> argv = {const_cast<char*>(name.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// Waits for the process `Start` answered; its exit status and what it wrote.
inline Outcome Finish(const TempFolder& folder, pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(folder / ".out"),
            Slurp(folder / ".err")};
}

inline Outcome Vexrec(const TempFolder& folder, const std::vector<std::string>& args,
                      const std::string& server = "") {
    return Finish(folder, Start(folder, args, server));
}

// Runs `command` (a shell command line, with $VEXREC the built vexrec) in `folder` as Start
// runs a program.
inline Outcome Shell(const TempFolder& folder, const std::string& command,
                     const std::string& server = "") {
    return Finish(folder, Start(folder, {"-c", command}, server, "/bin/sh"));
}

// `text` as one word of a shell command.
inline std::string Word(const std::string& text) {
    std::string w = "'";
    for (char c : text)
        w += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return w + "'";
}

inline recmgr::FileSpec Spec(const std::string& json) {
    return SpecFromJson(json, "test");
}

// Every kind of key the record manager keeps: a unique string key, a binary key with
// duplicates, a modifiable key of two segments (one of them overlapping key 0), a key of the
// extended type 0 and a one-byte key with duplicates.
inline const char* const kEveryKey = R"({"record_length": 40, "page_size": 1024, "keys": [
    {"segments": [{"position": 1, "length": 8, "flags": 0}]},
    {"segments": [{"position": 9, "length": 4, "flags": 5}]},
    {"segments": [{"position": 13, "length": 6, "flags": 2},
                  {"position": 3, "length": 2, "flags": 2}]},
    {"segments": [{"position": 19, "length": 10, "flags": 256, "extended_type": 0}]},
    {"segments": [{"position": 40, "length": 1, "flags": 3}]}]})";

// kEveryKey without the extended type's key: a unique string key, a binary key with
// duplicates, a modifiable key of two segments and a one-byte key with duplicates.
inline const char* const kKeys = R"({"record_length": 40, "page_size": 1024, "keys": [
    {"segments": [{"position": 1, "length": 8, "flags": 0}]},
    {"segments": [{"position": 9, "length": 4, "flags": 5}]},
    {"segments": [{"position": 13, "length": 6, "flags": 2},
                  {"position": 3, "length": 2, "flags": 2}]},
    {"segments": [{"position": 40, "length": 1, "flags": 3}]}]})";

inline const char* const kCustomer = R"({"record_length": 48, "page_size": 1536, "keys": [
    {"segments": [{"position": 1, "length": 30, "flags": 2}]}]})";

// `n` records of `length` bytes, every byte value among them; key 0 (bytes 1-8) unique, the
// others with many duplicates.
inline Records Made(size_t n, size_t length, unsigned seed = 1) {
    std::mt19937 random(seed);
    Records records;
    for (size_t i = 0; i < n; ++i) {
        std::string r(length, '\0');
        for (char& c : r)
            c = static_cast<char>(random());
        r[0] = static_cast<char>(i >> 16);
        r[1] = static_cast<char>(i >> 8);
        r[2] = static_cast<char>(i);
        r[8] = static_cast<char>(i % 3);  // key 1: three values
        r[length - 1] = static_cast<char>(i % 2);
        records.push_back(r);
    }
    return records;
}

// Makes `name` with `spec` and `records`, through the record manager.
inline void MakeFile(const std::string& name, const recmgr::FileSpec& spec, const Records& records,
                     const std::string& server = "") {
    if (!server.empty()) setenv("RECMGR_SERVER", server.c_str(), 1);
    RecordFile f(ParseLocation(name));
    ASSERT_EQ(f.Create(spec), recmgr::Status::kOk) << name;
    ASSERT_EQ(f.Open(false), recmgr::Status::kOk) << name;
    size_t i = 0;
    uint64_t count = 0;
    ASSERT_EQ(f.InsertAll(
                  [&](std::span<const uint8_t>& r) {
                      if (i == records.size()) return recmgr::Status::kEndOfFile;
                      r = {reinterpret_cast<const uint8_t*>(records[i].data()), records[i].size()};
                      ++i;
                      return recmgr::Status::kOk;
                  },
                  count),
              recmgr::Status::kOk);
}

// A file's records as a plain read gives them (`opened` and `read` say how it went).
struct Contents {
    recmgr::Status opened = recmgr::Status::kOk, read = recmgr::Status::kOk;
    recmgr::FileSpec spec;
    Records records;  // in the order of key 0
};

inline Contents Read(const std::string& name, const std::string& server = "") {
    if (!server.empty()) setenv("RECMGR_SERVER", server.c_str(), 1);
    Contents c;
    RecordFile f(ParseLocation(name));
    c.opened = f.Open(true);
    if (c.opened != recmgr::Status::kOk) return c;
    Description d;
    EXPECT_EQ(f.Stat(d), recmgr::Status::kOk) << name;
    c.spec = d.spec;
    c.read = f.Each(0, [&](std::span<const uint8_t> r, std::span<const uint8_t>) {
        c.records.emplace_back(r.begin(), r.end());
        return true;
    });
    return c;
}

// Read, which must open the file and read every record.
inline Contents ReadWhole(const std::string& name, const std::string& server = "") {
    Contents c = Read(name, server);
    EXPECT_EQ(c.opened, recmgr::Status::kOk) << name;
    EXPECT_EQ(c.read, recmgr::Status::kOk) << name;
    return c;
}

// Two files' descriptions and records alike.
inline void ExpectSame(const Contents& a, const Contents& b) {
    EXPECT_TRUE(recmgr::SameRecordsAndKeys(a.spec, b.spec));
    EXPECT_EQ(a.spec.page_size, b.spec.page_size);
    ASSERT_EQ(a.records.size(), b.records.size());
    EXPECT_TRUE(a.records == b.records) << "the records differ";
}

// The server that RECMGR_TEST_SERVER names (tools/pg-test-server.sh), or empty.
inline std::string TestServer() {
    const char* server = std::getenv("RECMGR_TEST_SERVER");
    return server ? server : "";
}
// Why a test of the server is skipped without one.
inline const char* const kNoTestServer =
    "no PostgreSQL server for the tests: RECMGR_TEST_SERVER is not set "
    "(tools/pg-test-server.sh run ctest -R '(^Pg|/Pgsql)')";

// A program that has `name` open through the record manager (a local file's -wal and -shm there)
// in a process of its own, until the object goes; `server`, when not empty, is its
// RECMGR_SERVER.
class HeldOpen {
  public:
    explicit HeldOpen(const std::string& name, const std::string& server = "") {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        EXPECT_EQ(pipe(release_), 0);
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(release_[1]);
            if (!server.empty()) setenv("RECMGR_SERVER", server.c_str(), 1);
            RecordFile f(ParseLocation(name));
            Description d;
            const bool read =
                f.Open(false) == recmgr::Status::kOk && f.Stat(d) == recmgr::Status::kOk;
            if (write(ready[1], read ? "y" : "n", 1) != 1) _exit(1);
            char c;
            while (read_fd(release_[0], &c) > 0) {
            }
            f.Close();
            _exit(0);
        }
        close(ready[1]);
        close(release_[0]);
        char answer = 0;
        EXPECT_EQ(read(ready[0], &answer, 1), 1);
        EXPECT_EQ(answer, 'y') << "the holder could not open " << name;
        close(ready[0]);
    }
    ~HeldOpen() {
        close(release_[1]);
        waitpid(pid_, nullptr, 0);
    }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;

  private:
    static ssize_t read_fd(int fd, char* c) { return read(fd, c, 1); }
    pid_t pid_ = -1;
    int release_[2] = {-1, -1};
};

}  // namespace vex::vexrec::testing
