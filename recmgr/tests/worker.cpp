// A second process for the record manager's tests: another program using the same file.
//
//   recmgr_worker insert FILE PREFIX COUNT
//       Opens FILE through interrupt 7Bh and inserts COUNT customer records named PREFIX0,
//       PREFIX1, ...; after each insert that answered 0 it writes the record's number on a
//       line of standard output, so the test knows which inserts were acknowledged. Ends 0 when
//       all answered 0, else prints "status N" and ends 1.
//   recmgr_worker hold FILE write|exclusive
//       Holds the file's write lock (an unfinished transaction) or opens it exclusively,
//       prints "ready" and keeps it until standard input closes.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pc/headless.h"
#include "recmgr/record_manager.h"
#include "recmgr/sqlite_storage.h"
#include "recmgr/tests/caller.h"

namespace {

using namespace vex;

void Say(const std::string& line) {
    std::string text = line + "\n";
    if (write(1, text.data(), text.size()) < 0) std::exit(3);
}

void WaitForEndOfInput() {
    char c;
    while (read(0, &c, 1) > 0) {
    }
}

int Insert(const std::string& file, const std::string& prefix, int count) {
    pc::TestMachine machine;
    recmgr::RecordManager manager;
    manager.Install(machine);
    recmgr::testing::BlockCaller caller(machine);
    caller.Put(caller.key_, std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size()));
    uint16_t length = 0;
    uint16_t status = caller.Call(recmgr::op::kOpen, length, static_cast<uint8_t>(file.size()), 0);
    if (status != 0) {
        Say("status " + std::to_string(status));
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        std::string name = prefix + std::to_string(i);
        name.resize(48, ' ');
        caller.Put(caller.data_, std::span(reinterpret_cast<const uint8_t*>(name.data()), 48));
        length = 48;
        status = caller.Call(recmgr::op::kInsert, length, 30, 0);
        if (status != 0) {
            Say("status " + std::to_string(status));
            return 1;
        }
        Say(std::to_string(i));
    }
    caller.Call(recmgr::op::kClose, length, 30, 0);
    return 0;
}

int HoldWrite(const std::string& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return 2;
    Say("ready");
    WaitForEndOfInput();
    sqlite3_close(db);
    return 0;
}

int HoldExclusive(const std::string& file) {
    recmgr::Engine engine(std::make_unique<recmgr::SqliteStorage>());
    std::array<uint8_t, 128> position{};
    std::vector<uint8_t> key(file.begin(), file.end());
    if (engine.Open(position, key, -4) != recmgr::Status::kOk) return 2;
    Say("ready");
    WaitForEndOfInput();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "insert" && argc == 5) return Insert(argv[2], argv[3], std::atoi(argv[4]));
    if (mode == "hold" && argc == 4 && std::string(argv[3]) == "write") return HoldWrite(argv[2]);
    if (mode == "hold" && argc == 4 && std::string(argv[3]) == "exclusive")
        return HoldExclusive(argv[2]);
    std::fprintf(stderr,
                 "usage: recmgr_worker insert FILE PREFIX COUNT | hold FILE write|exclusive\n");
    return 2;
}
