// Another workstation for the server tests: a program with the record manager loaded, which
// takes its storage from RECMGR_SERVER as every program does.
//
//   recmgr_pg_worker insert FILE PREFIX COUNT
//       Opens FILE through interrupt 7Bh and inserts COUNT customer records named PREFIX0,
//       PREFIX1, ...; after each insert that answered 0 it writes the record's number on a
//       line, so the test knows which inserts were acknowledged. Ends 0 when all answered 0,
//       else prints "status N" and ends 1.
//   recmgr_pg_worker create FILE
//       Connects (by creating FILE.<pid>), prints "ready", waits for a line on standard input,
//       then creates FILE with key number -1 and prints "status N".
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pc/headless.h"
#include "recmgr/record_manager.h"
#include "recmgr/tests/caller.h"

namespace {

using namespace vex;

void Say(const std::string& line) {
    std::string text = line + "\n";
    if (write(1, text.data(), text.size()) < 0) std::exit(3);
}

std::span<const uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

int Insert(recmgr::testing::BlockCaller& caller, const std::string& file, const std::string& prefix,
           int count) {
    caller.Put(caller.key_, Bytes(file));
    uint16_t length = 0;
    uint16_t status = caller.Call(recmgr::op::kOpen, length, static_cast<uint8_t>(file.size()), 0);
    if (status != 0) {
        Say("status " + std::to_string(status));
        return 1;
    }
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

// Create with key number -1 of `name`, the customer file's specification: 48-byte records,
// one unique 30-byte key.
uint16_t CreateFile(recmgr::testing::BlockCaller& caller, const std::string& name) {
    std::string spec(32, '\0');
    spec[0] = 48, spec[2] = 0x00, spec[3] = 6, spec[4] = 1;
    spec[16] = 1, spec[18] = 30, spec[20] = 2;
    caller.Put(caller.data_, Bytes(spec));
    caller.Put(caller.key_, Bytes(name));
    uint16_t length = 32;
    return caller.Call(recmgr::op::kCreate, length, static_cast<uint8_t>(name.size()), -1);
}

int Create(recmgr::testing::BlockCaller& caller, const std::string& file) {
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

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    pc::TestMachine machine;
    recmgr::RecordManager manager;
    manager.Install(machine);
    recmgr::testing::BlockCaller caller(machine);
    if (mode == "insert" && argc == 5) return Insert(caller, argv[2], argv[3], std::atoi(argv[4]));
    if (mode == "create" && argc == 3) return Create(caller, argv[2]);
    std::fprintf(stderr, "usage: recmgr_pg_worker insert FILE PREFIX COUNT | create FILE\n");
    return 2;
}
