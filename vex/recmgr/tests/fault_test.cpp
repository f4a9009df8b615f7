// Faults in the file under the record manager: a SQLite file system (VFS) over the real one
// whose writes fail on command part-way through a run of Inserts, as the disk does: an I/O error
// (EIO), a short write on a full disk (ENOSPC after some bytes), a failed fsync. Each fault is
// the status of its condition at the Insert that met it (2 or 18), every Insert that answered 0
// is in the file when it is opened again, the file passes SQLite's integrity check, and once
// the fault has passed the same open file takes Inserts again.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "vex/recmgr/engine.h"
#include "vex/recmgr/sqlite_storage.h"
#include "vex/recmgr/tests/fixture.h"

namespace vex::recmgr {
namespace {

using namespace testing;

// The fault the next writes meet: after `writes_left` more writes to a database or its log,
// every write (or every sync) fails as `kind` says, until the kind is set back to kNone.
struct Fault {
    enum Kind { kNone, kIoError, kShortWrite, kSync } kind = kNone;
    int writes_left = 0;
    int met = 0;  // writes or syncs refused so far
};
Fault fault;

// The other way to fail: the `at`-th I/O call (read, write, truncate or sync of a database or
// its log) from the moment it is set fails, and with `lasting` every call after it too.
struct Countdown {
    int at = 0;  // 0: off
    bool lasting = false;
    int calls = 0;
    int met = 0;
    bool sync_met = false;  // one of the failed calls was a sync
};
Countdown countdown;

bool CountdownFails(bool sync) {
    if (countdown.at == 0) return false;
    ++countdown.calls;
    if (countdown.calls == countdown.at || (countdown.lasting && countdown.calls > countdown.at)) {
        ++countdown.met;
        countdown.sync_met |= sync;
        return true;
    }
    return false;
}

struct FaultFile {
    sqlite3_file base;
    sqlite3_file* real;
    bool watched;  // a database or its log
};

sqlite3_vfs* real_vfs = nullptr;
sqlite3_vfs fault_vfs;
sqlite3_io_methods fault_methods;

sqlite3_file* Real(sqlite3_file* f) {
    return reinterpret_cast<FaultFile*>(f)->real;
}

int Write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
    auto* ff = reinterpret_cast<FaultFile*>(f);
    if (ff->watched && CountdownFails(false)) return SQLITE_IOERR_WRITE;
    if (ff->watched && fault.kind != Fault::kNone && fault.kind != Fault::kSync &&
        fault.writes_left-- <= 0) {
        ++fault.met;
        if (fault.kind == Fault::kIoError) return SQLITE_IOERR_WRITE;
        // Part of the write reaches the disk, then there is no more room.
        ff->real->pMethods->xWrite(ff->real, data, amount / 2, offset);
        return SQLITE_FULL;
    }
    return ff->real->pMethods->xWrite(ff->real, data, amount, offset);
}

int Sync(sqlite3_file* f, int flags) {
    auto* ff = reinterpret_cast<FaultFile*>(f);
    if (ff->watched && CountdownFails(true)) return SQLITE_IOERR_FSYNC;
    if (ff->watched && fault.kind == Fault::kSync && fault.writes_left-- <= 0) {
        ++fault.met;
        return SQLITE_IOERR_FSYNC;
    }
    return ff->real->pMethods->xSync(ff->real, flags);
}

int Close(sqlite3_file* f) {
    return Real(f)->pMethods->xClose(Real(f));
}
int Read(sqlite3_file* f, void* d, int n, sqlite3_int64 o) {
    if (reinterpret_cast<FaultFile*>(f)->watched && CountdownFails(false)) return SQLITE_IOERR_READ;
    return Real(f)->pMethods->xRead(Real(f), d, n, o);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
    if (reinterpret_cast<FaultFile*>(f)->watched && CountdownFails(false))
        return SQLITE_IOERR_TRUNCATE;
    return Real(f)->pMethods->xTruncate(Real(f), size);
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) {
    return Real(f)->pMethods->xFileSize(Real(f), size);
}
int Lock(sqlite3_file* f, int level) {
    return Real(f)->pMethods->xLock(Real(f), level);
}
int Unlock(sqlite3_file* f, int level) {
    return Real(f)->pMethods->xUnlock(Real(f), level);
}
int CheckReservedLock(sqlite3_file* f, int* out) {
    return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
}
int FileControl(sqlite3_file* f, int op, void* arg) {
    return Real(f)->pMethods->xFileControl(Real(f), op, arg);
}
int SectorSize(sqlite3_file* f) {
    return Real(f)->pMethods->xSectorSize(Real(f));
}
int DeviceCharacteristics(sqlite3_file* f) {
    return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
}
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) {
    Real(f)->pMethods->xShmBarrier(Real(f));
}
int ShmUnmap(sqlite3_file* f, int remove) {
    return Real(f)->pMethods->xShmUnmap(Real(f), remove);
}
int Fetch(sqlite3_file* f, sqlite3_int64 o, int n, void** out) {
    return Real(f)->pMethods->xFetch(Real(f), o, n, out);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 o, void* p) {
    return Real(f)->pMethods->xUnfetch(Real(f), o, p);
}

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
    auto* ff = reinterpret_cast<FaultFile*>(f);
    ff->real = reinterpret_cast<sqlite3_file*>(ff + 1);
    ff->watched = flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL);
    int rc = real_vfs->xOpen(real_vfs, name, ff->real, flags, out_flags);
    ff->base.pMethods = rc == SQLITE_OK && ff->real->pMethods ? &fault_methods : nullptr;
    return rc;
}

// Puts the faulty file system in place of the default one for the life of a test.
class FaultTest : public ::testing::Test {
  protected:
    void SetUp() override {
        real_vfs = sqlite3_vfs_find(nullptr);
        ASSERT_NE(real_vfs, nullptr);
        fault_vfs = *real_vfs;
        fault_vfs.zName = "fault";
        fault_vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + real_vfs->szOsFile;
        fault_vfs.xOpen = Open;
        fault_methods = sqlite3_io_methods{3,
                                           Close,
                                           Read,
                                           Write,
                                           Truncate,
                                           Sync,
                                           FileSize,
                                           Lock,
                                           Unlock,
                                           CheckReservedLock,
                                           FileControl,
                                           SectorSize,
                                           DeviceCharacteristics,
                                           ShmMap,
                                           ShmLock,
                                           ShmBarrier,
                                           ShmUnmap,
                                           Fetch,
                                           Unfetch};
        ASSERT_EQ(sqlite3_vfs_register(&fault_vfs, 1), SQLITE_OK);
        fault = Fault{};
        countdown = Countdown{};
    }
    void TearDown() override {
        countdown = Countdown{};
        sqlite3_vfs_unregister(&fault_vfs);
        sqlite3_vfs_register(real_vfs, 1);
    }

    Status Insert(Engine& e, std::span<uint8_t, 128> block, const std::string& name) {
        Bytes key(255, ' ');
        return e.Insert(block, Customer(name), key, 0);
    }
    Status Find(Engine& e, std::span<uint8_t, 128> block, const std::string& name) {
        Bytes data(48), key = Customer(name);
        uint16_t length = 48;
        return e.GetEqual(block, data, length, key, 0);
    }
    static std::string Integrity(const std::string& file) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        std::string verdict = "no answer";
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            verdict = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        sqlite3_close(db);
        return verdict;
    }

    TempDir dir;
    std::string file = dir.File("CUSTOMER.MAS");
    Bytes position_block = Bytes(128, ' ');
    std::span<uint8_t, 128> pos{position_block.data(), 128};
};

TEST_F(FaultTest, AFailingWriteOrSyncIsAStatusAndLosesNoInsertThatAnsweredZero) {
    struct Case {
        Fault::Kind kind;
        int after;  // writes (or syncs) that succeed first
        Status status;
    };
    for (Case c : {Case{Fault::kIoError, 0, Status::kIoError},
                   {Fault::kIoError, 7, Status::kIoError},
                   {Fault::kIoError, 40, Status::kIoError},
                   {Fault::kShortWrite, 0, Status::kDiskFull},
                   {Fault::kShortWrite, 13, Status::kDiskFull},
                   {Fault::kSync, 0, Status::kIoError},
                   {Fault::kSync, 5, Status::kIoError}}) {
        SCOPED_TRACE(::testing::Message() << "fault " << c.kind << " after " << c.after);
        std::filesystem::remove(file);
        std::filesystem::remove(file + "-wal");
        std::filesystem::remove(file + "-shm");
        Engine e(std::make_unique<SqliteStorage>());
        ASSERT_EQ(e.Create(ToBytes(file), CustomerSpec(), -1), Status::kOk);
        ASSERT_EQ(e.Open(pos, ToBytes(file + " "), 0), Status::kOk);
        for (int i = 0; i < 5; ++i)
            ASSERT_EQ(Insert(e, pos, Numbered("BEFORE ", i)), Status::kOk);

        fault.kind = c.kind;
        fault.writes_left = c.after;
        std::vector<std::string> stored;
        Status s = Status::kOk;
        std::string failed;
        for (int i = 0; i < 2000 && s == Status::kOk; ++i) {
            std::string name = Numbered("DURING ", i);
            s = Insert(e, pos, name);
            (s == Status::kOk ? stored.emplace_back(name) : failed) = name;
        }
        EXPECT_EQ(s, c.status);
        EXPECT_GT(fault.met, 0);
        fault.kind = Fault::kNone;

        // The fault has passed: the same open file goes on.
        EXPECT_EQ(Insert(e, pos, "AFTER"), Status::kOk);
        for (const std::string& name : stored)
            EXPECT_EQ(Find(e, pos, name), Status::kOk) << name;
        ASSERT_EQ(e.Close(pos), Status::kOk);

        // Opened afresh, the file holds everything that answered 0.
        Engine again(std::make_unique<SqliteStorage>());
        ASSERT_EQ(again.Open(pos, ToBytes(file + " "), 0), Status::kOk);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(Find(again, pos, Numbered("BEFORE ", i)), Status::kOk);
        for (const std::string& name : stored)
            EXPECT_EQ(Find(again, pos, name), Status::kOk) << name;
        EXPECT_EQ(Find(again, pos, "AFTER"), Status::kOk);
        Bytes stat(64);
        uint16_t length = 64;
        ASSERT_EQ(again.Stat(pos, stat, length), Status::kOk);
        const int records = stat[6] | (stat[7] << 8);
        // The Insert that failed is there only if the failure came after its commit reached
        // the log (a failed sync): then it answered 2, and a second Insert would answer 5.
        const bool failed_kept = Find(again, pos, failed) == Status::kOk;
        if (c.kind != Fault::kSync) {
            EXPECT_FALSE(failed_kept);
        }
        EXPECT_EQ(records, 5 + static_cast<int>(stored.size()) + 1 + (failed_kept ? 1 : 0));
        ASSERT_EQ(again.Close(pos), Status::kOk);
        EXPECT_EQ(Integrity(file), "ok");
    }
}

// The way SQLite tests itself: each change is run again and again with the fault at its 1st,
// 2nd, 3rd ... I/O call, until a run meets no fault; once with a fault that passes and once
// with one that lasts until the file is closed. Each run: the status is never 0 for a change
// that did not happen; opened again (without faults) the file holds every change that answered
// 0 and none that failed, and passes SQLite's integrity check; a failed Create leaves no file
// that opens as a record-manager file, and a failed replacing Create leaves the old file whole.
// A failed sync is the one exception the disk makes: the change may have reached it although
// the disk did not say so, so a change that met one may be there after answering 2.
// Both with the customer file's one unique key and with two keys that allow duplicates (the
// records clustered on key 0 with duplicates, counts of distinct values kept by triggers, an
// Update that moves a record to another key 0 value): Stat's counts agree with the records.
TEST_F(FaultTest, EveryChangeFailingAtEachIoCallInTurnAnswersTheTruth) {
    enum Op { kInsert, kUpdate, kDelete, kCreate, kReplace };
    // Key 0 the name, key 1 the phone, both with duplicates and modifiable.
    const Bytes duplicates = SpecBuffer(48, 1536, 2, {{1, 30, 3}, {31, 10, 3}});
    // The records in the order of key `key`, from first to last.
    auto walk = [](Engine& e, std::span<uint8_t, 128> block, int key) {
        std::vector<Bytes> seen;
        Bytes data(48), key_buffer(255, ' ');
        uint16_t length = 48;
        for (Status s = e.GetFirst(block, data, length, key_buffer, key);
             s == Status::kOk && seen.size() < 10;
             s = e.GetNext(block, data, length, key_buffer, key))
            seen.push_back(data);
        return seen;
    };
    // Hundreds of runs, each with its syncs: in memory when the system has a folder there.
    std::string folder = "/dev/shm/recmgr-fault-XXXXXX";
    if (!std::filesystem::is_directory("/dev/shm") || !mkdtemp(folder.data()))
        folder = dir.path().string();
    struct Remove {
        std::string path;
        ~Remove() { std::filesystem::remove_all(path); }
    } remove_folder{folder};
    file = folder + "/CUSTOMER.MAS";
    const std::string made = folder + "/MADE.MAS";
    int runs = 0;
    for (bool dup : {false, true}) {
        const Bytes spec = dup ? duplicates : CustomerSpec();
        for (bool lasting : {false, true}) {
            for (Op op : {kInsert, kUpdate, kDelete, kCreate, kReplace}) {
                bool clean = false;
                for (int at = 1; !clean && at < 400; ++at, ++runs) {
                    SCOPED_TRACE(::testing::Message() << (dup ? "keys with duplicates, " : "")
                                                      << "op " << op << ", fault at I/O call " << at
                                                      << (lasting ? ", lasting" : ", passing"));
                    for (const std::string& f : {file, made})
                        for (const char* suffix : {"", "-wal", "-shm"})
                            std::filesystem::remove(f + suffix);
                    Status s;
                    {
                        Engine e(std::make_unique<SqliteStorage>());
                        ASSERT_EQ(e.Create(ToBytes(file), spec, -1), Status::kOk);
                        ASSERT_EQ(e.Open(pos, ToBytes(file + " "), 0), Status::kOk);
                        for (int i = 0; i < 3; ++i)
                            ASSERT_EQ(Insert(e, pos, Numbered("BEFORE ", i)), Status::kOk);
                        // Duplicates of a name in the middle and of a phone.
                        if (dup) {
                            Bytes k(255, ' ');
                            ASSERT_EQ(e.Insert(pos, Customer("BEFORE 1", "SECOND"), k, 0),
                                      Status::kOk);
                        }
                        Bytes data(48), key = Customer("BEFORE 1");
                        uint16_t length = 48;
                        ASSERT_EQ(e.GetEqual(pos, data, length, key, 0), Status::kOk);
                        if (op == kReplace) {
                            ASSERT_EQ(e.Close(pos), Status::kOk);
                        }

                        countdown = Countdown{.at = at, .lasting = lasting};
                        Bytes key_buffer(255, ' ');
                        switch (op) {
                            case kInsert:
                                s = Insert(e, pos, "NEW");
                                break;
                            case kUpdate:
                                // With duplicates the record moves to another name as well.
                                s = e.Update(pos, Customer(dup ? "MOVED" : "BEFORE 1", "CHANGED"),
                                             key_buffer, 0);
                                break;
                            case kDelete:
                                s = e.Delete(pos, 0);
                                break;
                            case kCreate:
                                s = e.Create(ToBytes(made), spec, -1);
                                break;
                            case kReplace:
                                s = e.Create(ToBytes(file), spec, 0);
                                break;
                        }
                        // The engine closes the file with the fault still there when it lasts.
                    }
                    const Countdown seen = countdown;
                    countdown = Countdown{};
                    clean = seen.met == 0;
                    if (clean) {
                        EXPECT_EQ(s, Status::kOk);
                    }

                    Engine again(std::make_unique<SqliteStorage>());
                    if (op == kCreate) {
                        Status opened = again.Open(pos, ToBytes(made + " "), 0);
                        if (s == Status::kOk) {
                            EXPECT_EQ(opened, Status::kOk);
                            EXPECT_EQ(StatRecords(again, pos), 0u);
                            again.Close(pos);
                            EXPECT_EQ(Integrity(made), "ok");
                        } else {
                            EXPECT_NE(opened, Status::kOk) << "a failed Create left a file";
                            for (const char* suffix : {"", "-wal", "-shm", "-journal"})
                                EXPECT_FALSE(std::filesystem::exists(made + suffix))
                                    << "a failed Create left " << made << suffix;
                        }
                        continue;
                    }
                    ASSERT_EQ(again.Open(pos, ToBytes(file + " "), 0), Status::kOk);
                    const uint32_t records = StatRecords(again, pos);
                    const uint32_t before = dup ? 4 : 3;
                    Bytes data(48), key = Customer("BEFORE 1");
                    uint16_t length = 48;
                    const Status one = again.GetEqual(pos, data, length, key, 0);
                    bool happened = false;
                    switch (op) {
                        case kInsert:
                            happened = Find(again, pos, "NEW") == Status::kOk;
                            EXPECT_EQ(records, before + happened);
                            break;
                        case kUpdate:
                            ASSERT_EQ(one, Status::kOk);
                            if (dup) {
                                // The first BEFORE 1 moved, the second is the first now.
                                happened = Find(again, pos, "MOVED") == Status::kOk;
                                EXPECT_EQ(Text(data).substr(30, 6), happened ? "SECOND" : "      ");
                            } else {
                                happened = Text(data).substr(30, 7) == "CHANGED";
                            }
                            EXPECT_EQ(records, before);
                            break;
                        case kDelete:
                            happened = dup ? Text(data).substr(30, 6) == "SECOND"
                                           : one == Status::kKeyNotFound;
                            EXPECT_EQ(records, before - happened);
                            break;
                        case kReplace:
                            happened = records == 0;
                            if (!happened) {
                                EXPECT_EQ(records, before)
                                    << "a failed Create changed the old file";
                            }
                            break;
                        case kCreate:
                            break;
                    }
                    if (s == Status::kOk) {
                        EXPECT_TRUE(happened) << "answered 0, not in the file";
                    } else if (happened) {
                        EXPECT_TRUE(seen.sync_met)
                            << "answered " << static_cast<int>(s) << ", in the file";
                    }
                    // Stat's counts are those of the records, along every key.
                    Bytes stat(64);
                    uint16_t stat_length = 64;
                    ASSERT_EQ(again.Stat(pos, stat, stat_length), Status::kOk);
                    for (int k = 0; k < (dup ? 2 : 1); ++k) {
                        const std::vector<Bytes> seen_in_order = walk(again, pos, k);
                        EXPECT_EQ(seen_in_order.size(), records) << "key " << k;
                        std::set<std::string> values;
                        for (const Bytes& r : seen_in_order)
                            values.insert(Text(r).substr(k == 0 ? 0 : 30, k == 0 ? 30 : 10));
                        const size_t field = FileSpec::kHeaderSize + FileSpec::kSegmentSize * k + 6;
                        const uint32_t distinct = stat[field] | (stat[field + 1] << 8) |
                                                  (stat[field + 2] << 16) |
                                                  (uint32_t{stat[field + 3]} << 24);
                        EXPECT_EQ(distinct, values.size()) << "key " << k;
                    }
                    again.Close(pos);
                    EXPECT_EQ(Integrity(file), "ok");
                }
                EXPECT_TRUE(clean) << "no run without a fault";
            }
        }
    }
    EXPECT_GT(runs, 10);
}

}  // namespace
}  // namespace vex::recmgr
