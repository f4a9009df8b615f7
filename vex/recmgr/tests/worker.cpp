// Another program using the same file, or another workstation on the same server, for the
// record manager's tests. Its record manager takes its storage from RECMGR_SERVER as every
// program's does.
//
//   recmgr_worker insert FILE PREFIX COUNT
//       Opens FILE through interrupt 7Bh and inserts COUNT customer records named PREFIX0,
//       PREFIX1, ...; after each insert that answered 0 it writes the record's number on a
//       line of standard output, so the test knows which inserts were acknowledged. Ends 0 when
//       all answered 0, else prints "status N" and ends 1.
//   recmgr_worker create FILE
//       Connects (by creating FILE.<pid>), prints "ready", waits for a line on standard input,
//       then creates FILE with key number -1 and prints "status N".
//   recmgr_worker churn FILE PREFIX SEED
//       Opens FILE and, until standard input ends, inserts records named PREFIX-1, PREFIX-2,
//       ... (a name is never used twice), updates the rest of one of its own records or
//       deletes one, chosen at random; each change's answer goes on a line of standard output
//       as it comes: "I NAME VALUE STATUS", "U NAME VALUE STATUS", "D NAME STATUS" (a record
//       to update or delete is found first by Get Equal: "G NAME STATUS" when that does not
//       answer 0). What the answers say must hold is the test's to check.
//   recmgr_worker hold FILE write|exclusive
//       Holds the SQLite file's write lock (an unfinished transaction) or opens it exclusively,
//       prints "ready" and keeps it until standard input closes.
#include <poll.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "vex/pc/headless.h"
#include "vex/recmgr/record_manager.h"
#include "vex/recmgr/sqlite_storage.h"
#include "vex/recmgr/tests/caller.h"

namespace {

using namespace vex;
using recmgr::testing::BlockCaller;

void Say(const std::string& line) {
    std::string text = line + "\n";
    if (write(1, text.data(), text.size()) < 0) std::exit(3);
}

void WaitForEndOfInput() {
    char c;
    while (read(0, &c, 1) > 0) {
    }
}

std::span<const uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A program with the record manager loaded, calling it through interrupt 7Bh.
struct Program {
    Program() : caller(machine) { manager.Install(machine); }
    pc::TestMachine machine;
    recmgr::RecordManager manager;
    BlockCaller caller;
};

// Opens `file` (normal mode); says the status and answers false when it is not 0.
bool OpenFile(BlockCaller& caller, const std::string& file) {
    caller.Put(caller.key_, Bytes(file));
    uint16_t length = 0;
    const uint16_t status =
        caller.Call(recmgr::op::kOpen, length, static_cast<uint8_t>(file.size()), 0);
    if (status != 0) Say("status " + std::to_string(status));
    return status == 0;
}

int Insert(BlockCaller& caller, const std::string& file, const std::string& prefix, int count) {
    if (!OpenFile(caller, file)) return 1;
    uint16_t length = 0, status = 0;
    for (int i = 0; i < count; ++i) {
        std::string name = prefix + std::to_string(i);
        name.resize(48, ' ');
        caller.Put(caller.data_, Bytes(name));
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

// True once standard input has ended (or brought anything), without waiting.
bool InputEnded() {
    pollfd p{0, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

int Churn(BlockCaller& caller, const std::string& file, const std::string& prefix, unsigned seed) {
    if (!OpenFile(caller, file)) return 1;
    uint16_t length = 0, status = 0;
    std::mt19937 random(seed);
    std::map<std::string, std::string> mine;  // name -> value, as the answers say
    auto record = [](const std::string& name, const std::string& value) {
        std::string r = name;
        r.resize(30, ' ');
        r += value;
        r.resize(48, ' ');
        return r;
    };
    // Finds `name` by its key: the position for an Update or Delete.
    auto find = [&](const std::string& name) {
        std::string key = name;
        key.resize(30, ' ');
        caller.Put(caller.key_, Bytes(key));
        uint16_t n = 48;
        const uint16_t s = caller.Call(recmgr::op::kGetEqual, n, 30, 0);
        if (s != 0) Say("G " + name + " " + std::to_string(s));
        return s == 0;
    };
    for (int n = 1; !InputEnded(); ++n) {
        const unsigned pick = random() % 4;
        if (mine.empty() || pick < 2) {
            const std::string name = prefix + "-" + std::to_string(n);
            const std::string value = std::to_string(random() % 1000000);
            caller.Put(caller.data_, Bytes(record(name, value)));
            length = 48;
            status = caller.Call(recmgr::op::kInsert, length, 30, 0);
            if (status == 0) mine[name] = value;
            Say("I " + name + " " + value + " " + std::to_string(status));
            continue;
        }
        auto it = mine.begin();
        std::advance(it, random() % mine.size());
        const std::string name = it->first;
        if (!find(name)) continue;
        if (pick == 2) {
            const std::string value = std::to_string(random() % 1000000);
            caller.Put(caller.data_, Bytes(record(name, value)));
            length = 48;
            status = caller.Call(recmgr::op::kUpdate, length, 30, 0);
            if (status == 0) it->second = value;
            Say("U " + name + " " + value + " " + std::to_string(status));
        } else {
            length = 0;
            status = caller.Call(recmgr::op::kDelete, length, 30, 0);
            if (status == 0) mine.erase(it);
            Say("D " + name + " " + std::to_string(status));
        }
    }
    caller.Call(recmgr::op::kClose, length, 30, 0);
    return 0;
}

// Create with key number -1 of `name`, the customer file's specification: 48-byte records,
// one unique 30-byte key.
uint16_t CreateFile(BlockCaller& caller, const std::string& name) {
    std::string spec(32, '\0');
    spec[0] = 48, spec[2] = 0x00, spec[3] = 6, spec[4] = 1;
    spec[16] = 1, spec[18] = 30, spec[20] = 2;
    caller.Put(caller.data_, Bytes(spec));
    caller.Put(caller.key_, Bytes(name));
    uint16_t length = 32;
    return caller.Call(recmgr::op::kCreate, length, static_cast<uint8_t>(name.size()), -1);
}

int Create(BlockCaller& caller, const std::string& file) {
    // A file of its own first, so that the connection is made before the signal to go.
    if (uint16_t status = CreateFile(caller, file + "." + std::to_string(getpid())); status) {
        Say("status " + std::to_string(status));
        return 1;
    }
    Say("ready");
    char c;
    while (read(0, &c, 1) == 1 && c != '\n') {
    }
    Say("status " + std::to_string(CreateFile(caller, file)));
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
    if (mode == "insert" && argc == 5) {
        Program program;
        return Insert(program.caller, argv[2], argv[3], std::atoi(argv[4]));
    }
    if (mode == "churn" && argc == 5) {
        Program program;
        return Churn(program.caller, argv[2], argv[3],
                     static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)));
    }
    if (mode == "create" && argc == 3) {
        Program program;
        return Create(program.caller, argv[2]);
    }
    if (mode == "hold" && argc == 4 && std::string(argv[3]) == "write") return HoldWrite(argv[2]);
    if (mode == "hold" && argc == 4 && std::string(argv[3]) == "exclusive")
        return HoldExclusive(argv[2]);
    std::fprintf(stderr,
                 "usage: recmgr_worker insert FILE PREFIX COUNT | churn FILE PREFIX SEED | "
                 "create FILE | "
                 "hold FILE write|exclusive\n");
    return 2;
}
