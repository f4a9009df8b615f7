// Running the built vexrec in a folder of its own and making its files through the record
// manager, for the tests of the commands that salvage, remove and change single records.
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

// Runs `command` (a shell command line, with $VEXREC the built vexrec) in `folder`, its output
// to files there; `server` (when not empty) becomes RECMGR_SERVER, which is otherwise unset.
inline Outcome Shell(const TempFolder& folder, const std::string& command,
                     const std::string& server = "") {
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
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
}

// `text` as one word of a shell command.
inline std::string Word(const std::string& text) {
    std::string w = "'";
    for (char c : text)
        w += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return w + "'";
}

inline Outcome Vexrec(const TempFolder& folder, const std::vector<std::string>& args,
                      const std::string& server = "") {
    std::string command = "exec \"$VEXREC\"";
    for (const std::string& a : args)
        command += " " + Word(a);
    return Shell(folder, command, server);
}

inline recmgr::FileSpec Spec(const std::string& json) {
    return SpecFromJson(json, "test");
}

// A unique string key, a binary key with duplicates, a modifiable key of two segments and a
// one-byte key with duplicates.
inline const char* const kKeys = R"({"record_length": 40, "page_size": 1024, "keys": [
    {"segments": [{"position": 1, "length": 8, "flags": 0}]},
    {"segments": [{"position": 9, "length": 4, "flags": 5}]},
    {"segments": [{"position": 13, "length": 6, "flags": 2},
                  {"position": 3, "length": 2, "flags": 2}]},
    {"segments": [{"position": 40, "length": 1, "flags": 3}]}]})";

inline const char* const kCustomer = R"({"record_length": 48, "page_size": 1536, "keys": [
    {"segments": [{"position": 1, "length": 30, "flags": 2}]}]})";

// `n` records of `length` bytes, every byte value among them; bytes 1-8 unique.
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
        r[8] = static_cast<char>(i % 3);
        r[length - 1] = static_cast<char>(i % 2);
        records.push_back(r);
    }
    return records;
}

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

// The server that RECMGR_TEST_SERVER names (tools/pg-test-server.sh), or empty.
inline std::string TestServer() {
    const char* server = std::getenv("RECMGR_TEST_SERVER");
    return server ? server : "";
}

}  // namespace vex::vexrec::testing
