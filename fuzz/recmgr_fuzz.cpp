// The record manager through interrupt 7Bh: sequences of calls with arbitrary parameter blocks
// (operation, buffer addresses and lengths, key number, position block, status address) over
// files in a temporary folder. What must hold, whatever the input:
// - a block with the interface identifier gets a status word, one of the record manager's
//   statuses, at the status address the block gave; a block without it changes nothing;
// - a call changes no byte of memory outside the data buffer, key buffer and position block
//   that the block describes (at the lengths it gives), the returned length in the block and
//   the status word;
// - after the sequence every database in the folder passes PRAGMA integrity_check, holds as
//   many records as Inserts answered 0 (less Deletes answered 0) since it was last created,
//   and a file that is not a database is byte for byte what it was.
#include <dirent.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "vex/recmgr/engine.h"
#include "vex/recmgr/record_manager.h"
#include "vex/recmgr/sqlite_storage.h"

namespace vex::fuzz {
namespace {

using pc::Address;
using recmgr::RecordManager;

constexpr Address kBlock{0x1000, 0x0000};
constexpr uint16_t kSlotSegment = 0x2000;
// Names the key buffer gets for Open and Create (any prefix of them is a plain name too).
const char* const kNames[] = {"A.DAT", "B.DAT", "NOTDB", "EMPTY"};
const char kForeign[] = "This is a plain text file, not a database.\r\n";
constexpr uint16_t kOps[] = {0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15, 26};

bool KnownStatus(uint16_t s) {
    static const std::set<uint16_t> known = {0,  1,  2,  3,  4,  5,  6,  8,  9,  10,
                                             11, 12, 18, 21, 22, 23, 24, 26, 27, 28,
                                             29, 30, 45, 46, 59, 80, 84, 85, 88};
    return known.count(s) > 0;
}

void EmptyFolder() {
    DIR* dir = opendir(".");
    std::vector<std::string> names;
    while (dirent* e = readdir(dir))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(dir);
    for (const auto& n : names)
        unlink(n.c_str());
    std::ofstream(kNames[2], std::ios::binary) << kForeign;
    std::ofstream(kNames[3], std::ios::binary);
}

std::string Contents(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The address a slot byte or, when wild, a whole far pointer gives.
Address Place(Reader& in, bool wild) {
    if (wild) return {static_cast<uint16_t>(in.Word()), static_cast<uint16_t>(in.Word())};
    return {kSlotSegment, static_cast<uint16_t>(in.Byte() * 32)};
}

// Byte ranges [first, last) of linear memory that a call may change.
struct Allowed {
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    void Add(Address a, uint32_t n) {
        const uint32_t start = a.Linear();
        if (start + n <= pc::Memory::kSize) ranges.push_back({start, start + n});
    }
    void AddWord(Address a) {  // a word written at a: its second byte wraps in the segment
        Add(a, 1);
        Add(a + 1, 1);
    }
    // The first byte outside the ranges where `now` and `before` differ, or -1.
    long FirstChangeOutside(const uint8_t* now, const uint8_t* before) {
        std::sort(ranges.begin(), ranges.end());
        uint32_t at = 0;
        auto differs = [&](uint32_t from, uint32_t to) -> long {
            if (to <= from || std::memcmp(now + from, before + from, to - from) == 0) return -1;
            for (uint32_t i = from; i < to; ++i)
                if (now[i] != before[i]) return i;
            return -1;
        };
        for (const auto& [first, last] : ranges) {
            if (long i = differs(at, first); i >= 0) return i;
            at = std::max(at, last);
        }
        return differs(at, pc::Memory::kSize);
    }
};

struct FileModel {
    long records = 0;
    bool tracked = true;  // every change answered 0 was seen through a known position block
};

void Run(Reader& in) {
    EmptyFolder();
    pc::TestMachine& m = FreshMachine();
    pc::Memory& mem = m.memory();
    std::map<std::string, FileModel> files;
    {
        // A short lock wait: a Create over a file this very engine has open waits for the lock
        // as for another process's, and the normal five seconds would make every such call
        // look like a hang to the fuzzer.
        recmgr::SqliteOptions options;
        options.lock_wait = std::chrono::milliseconds(20);
        RecordManager rm(std::make_unique<recmgr::SqliteStorage>(options));
        rm.Install(m);
        std::map<std::vector<uint8_t>, std::string> open;  // position block bytes -> file
        std::vector<uint8_t> shadow(pc::Memory::kSize);
        auto all = mem.Bytes({0, 0}, pc::Memory::kSize);

        for (int call = 0; call < 24 && !in.Empty(); ++call) {
            const uint8_t pick = in.Byte();
            const uint16_t op = pick < 13 * 18 ? kOps[pick % 13] : static_cast<uint16_t>(in.Word());
            const uint8_t wild = in.Byte();
            const Address block = (wild & 16) ? Place(in, true) : kBlock;
            const Address data = Place(in, wild & 1);
            const uint8_t short_length = in.Byte();
            const uint16_t data_length =
                short_length == 255 ? static_cast<uint16_t>(in.Word()) : short_length;
            const Address key = Place(in, wild & 2);
            const uint8_t key_length = in.Byte();
            const uint8_t key_number = in.Byte();
            const Address position = Place(in, wild & 4);
            const Address status = Place(in, wild & 8);
            for (int n = in.Byte(), i = 0; i < n; ++i)
                mem.Write8(data + i, in.Byte());
            for (int n = in.Byte(), i = 0; i < n; ++i)
                mem.Write8(key + i, in.Byte());
            std::string name;
            if ((op == 0 || op == 14) && !(wild & 64)) {
                name = kNames[in.Byte() % 4];
                for (size_t i = 0; i <= name.size(); ++i)
                    mem.Write8(key + int(i), name[i]);
            }
            for (int i = 0; i < 28; ++i)
                mem.Write8(block + i, 0);
            mem.WriteFar(block + 0, data);
            mem.Write16(block + 4, data_length);
            mem.WriteFar(block + 6, position + 38);
            mem.WriteFar(block + 10, position);
            mem.Write16(block + 14, op);
            mem.WriteFar(block + 16, key);
            mem.Write8(block + 20, key_length);
            mem.Write8(block + 21, key_number);
            mem.WriteFar(block + 22, status);
            bool ours = !(wild & 32);
            if (ours) mem.Write16(block + 26, RecordManager::kInterfaceId);
            // The status word is set to a value no status has, to see that it is written. A
            // status address on the identifier itself leaves a block that is not ours.
            if (ours) mem.Write16(status, 0xBEEF);
            ours = mem.Read16(block + 26) == RecordManager::kInterfaceId;

            // What the block describes, read back as it stands when the call is made (the
            // status word may lie inside the block, or a buffer may cover it).
            Allowed allowed;
            if (ours) {
                allowed.Add(mem.ReadFar(block + 0), mem.Read16(block + 4));
                allowed.Add(mem.ReadFar(block + 16), mem.Read8(block + 20));
                allowed.Add(mem.ReadFar(block + 10), recmgr::kPositionBlockSize);
                allowed.AddWord(block + 4);
                allowed.AddWord(mem.ReadFar(block + 22));
            }
            const Address status_word = mem.ReadFar(block + 22);
            // Names as the engine reads them: up to the first blank or NUL, within the length.
            if (!name.empty()) name = name.substr(0, std::min<size_t>(name.size(), key_length));
            const auto pos_bytes = mem.Bytes(position, recmgr::kPositionBlockSize);
            const std::vector<uint8_t> pos_before(pos_bytes.begin(), pos_bytes.end());
            std::memcpy(shadow.data(), all.data(), pc::Memory::kSize);

            // A buffer of an earlier call may have been the vector table itself: without the
            // record manager's vector there is nothing more to call.
            if (m.Vector(RecordManager::kInterrupt) != RecordManager::kEntry) break;
            pc::Registers r;
            r.ds = block.segment;
            r.dx = block.offset;
            m.Interrupt(RecordManager::kInterrupt, r);

            if (long i = allowed.FirstChangeOutside(all.data(), shadow.data()); i >= 0) {
                std::fprintf(stderr, "call %d (operation %u) changed byte %05lX\n", call, op, i);
                VEX_FUZZ_CHECK(i < 0);
            }
            if (!ours) continue;
            const uint16_t answer = mem.Read16(status_word);
            if (!KnownStatus(answer))
                std::fprintf(stderr, "call %d (operation %u): status %u\n", call, op, answer);
            VEX_FUZZ_CHECK(KnownStatus(answer));

            // The model of each file's records.
            if (answer != 0) continue;
            const auto now = mem.Bytes(position, recmgr::kPositionBlockSize);
            const std::vector<uint8_t> pos_after(now.begin(), now.end());
            auto file = open.find(pos_before);
            const bool known = !pos_before.empty() && file != open.end();
            switch (op) {
                case 14:
                    if (!name.empty()) files[name] = FileModel{};
                    break;
                case 0:
                    if (!name.empty() && !pos_after.empty()) {
                        open[pos_after] = name;
                        files[name];
                    }
                    break;
                case 1:
                    if (known) open.erase(file);
                    break;
                case 2:
                case 4:
                    if (known)
                        files[file->second].records += op == 2 ? 1 : -1;
                    else
                        for (auto& [n, f] : files)
                            f.tracked = false;
                    break;
                default:
                    break;
            }
        }
    }  // the record manager ends: every file is closed

    for (const char* n : kNames)
        files.try_emplace(n).first->second.tracked = false;
    VEX_FUZZ_CHECK(Contents(kNames[2]) == kForeign);
    for (const auto& [name, model] : files) {
        if (name == kNames[2] || access(name.c_str(), F_OK) != 0) continue;
        if (Contents(name).empty()) continue;  // never made into a database
        sqlite3* db = nullptr;
        VEX_FUZZ_CHECK(sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
                       SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        VEX_FUZZ_CHECK(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) ==
                       SQLITE_OK);
        VEX_FUZZ_CHECK(sqlite3_step(st) == SQLITE_ROW);
        const std::string verdict = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        if (verdict != "ok") std::fprintf(stderr, "%s: %s\n", name.c_str(), verdict.c_str());
        VEX_FUZZ_CHECK(verdict == "ok");
        sqlite3_finalize(st);
        if (model.tracked &&
            sqlite3_prepare_v2(db, "SELECT count(*) FROM records", -1, &st, nullptr) == SQLITE_OK) {
            VEX_FUZZ_CHECK(sqlite3_step(st) == SQLITE_ROW);
            const long stored = sqlite3_column_int64(st, 0);
            if (stored != model.records)
                std::fprintf(stderr, "%s holds %ld records, %ld answered 0\n", name.c_str(), stored,
                             model.records);
            VEX_FUZZ_CHECK(stored == model.records);
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
    }
}

}  // namespace
}  // namespace vex::fuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // The target works in a folder of its own (below), so the corpus folders and file names
    // given relative to where it was started are made absolute first.
    static std::vector<std::string> absolute;
    absolute.reserve(*argc);
    const std::string here = std::filesystem::current_path().string() + "/";
    for (int i = 1; i < *argc; ++i) {
        std::string a = (*argv)[i];
        size_t path = std::string::npos;  // where the path in the argument starts
        if (a[0] != '-') path = 0;        // a corpus folder or an input
        for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path=", "-dict="})
            if (a.rfind(flag, 0) == 0) path = std::strlen(flag);
        if (path != std::string::npos && path < a.size() && a[path] != '/') {
            a.insert(path, here);
            absolute.push_back(a);
            (*argv)[i] = absolute.back().data();
        }
    }
    // A folder of its own for the files, removed when the run ends (one that a crash leaves
    // behind goes with the operating system's cleaning); on /dev/shm where there is one, so
    // that the durable commits do not wait for a disk.
    static std::string folder = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                "/vex-recmgr-fuzz-XXXXXX";
    if (!mkdtemp(folder.data()) || chdir(folder.c_str()) != 0) {
        std::perror("recmgr fuzz: temporary folder");
        std::abort();
    }
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vex::fuzz::Reader in(data, size);
    vex::fuzz::Run(in);
    return 0;
}
