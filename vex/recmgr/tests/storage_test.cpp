// More of the engine against every storage, beside the engine's own suite (engine_test.cpp):
// what only the storage decides, which must not depend on where the files are kept.
#include <gtest/gtest.h>

#include <array>

#include "vex/recmgr/tests/storages.h"

namespace vex::recmgr {
namespace {

using namespace testing;

// The engine on each storage.
class EngineOnStorage : public StorageTest, public EngineCalls {
  protected:
    // Open fills this block and the later calls on the file go through it. gtest builds a new
    // fixture for each test, so each test starts with it zeroed.
    std::array<uint8_t, 128> pos{};
};

// --- Create and Open ---------------------------------------------------------------------------

TEST_P(EngineOnStorage, CreateWithKeyNumberMinusOneNeverReplacesAFile) {
    Engine e = MakeEngine();
    ASSERT_EQ(Create(e, file, CustomerSpec()), Status::kOk);
    ASSERT_EQ(Open(e, file, pos), Status::kOk);
    // The witness: its bytes and the record count at the end show whether either refused Create
    // touched the file.
    ASSERT_EQ(Insert(e, pos, Customer("KEPT")), Status::kOk);
    EXPECT_EQ(Create(e, file, CustomerSpec()), Status::kFileAlreadyExists);  // open
    ASSERT_EQ(e.Close(pos), Status::kOk);
    // Now with the file closed and a different layout (20-byte records, one 4-byte key), so a file
    // that had been replaced could not give back the 48-byte customer below.
    EXPECT_EQ(Create(e, file, SpecBuffer(20, 512, 1, {{1, 4, 0}})), Status::kFileAlreadyExists);
    ASSERT_EQ(Open(e, file, pos), Status::kOk);
    Bytes record;
    ASSERT_EQ(Get(e, op::kGetFirst, pos, record), Status::kOk);
    EXPECT_EQ(record, Customer("KEPT"));
    EXPECT_EQ(StatRecords(e, pos), 1u);
}

TEST_P(EngineOnStorage, OpenOfAMissingFileIsFileNotFoundAndMakesNothing) {
    Engine e = MakeEngine();
    for (int mode : {0, -2, -4})
        EXPECT_EQ(Open(e, dir.File("MISSING.MAS"), pos, mode), Status::kFileNotFound) << mode;
    // Create refuses a name that exists, so its success here proves that none of the three failed
    // Opens left an empty file behind.
    EXPECT_EQ(Create(e, dir.File("MISSING.MAS"), CustomerSpec()), Status::kOk);
    // Neither a failed Open nor a Create may leave the file counted as open.
    EXPECT_EQ(e.open_files(), 0u);
}

TEST_P(EngineOnStorage, EveryByteValueIsKeptAndOrderedBytewise) {
    Engine e = MakeEngine();
    record_length = 8;
    // The key is the first four bytes and the other four are plain data, so the odd bytes below
    // fall in both parts.
    ASSERT_EQ(Create(e, file, SpecBuffer(8, 512, 1, {{1, 4, 0}})), Status::kOk);
    ASSERT_EQ(Open(e, file, pos), Status::kOk);
    // NUL, quote, backslash and bytes above 127 in keys and data alike.
    const Bytes records[] = {
        {0xFF, 0x00, 0x00, 0x01, 0x00, '\'', '\\', 0x8E},
        {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFE, 0x00, 0x01},
        {0x80, 'a', 'b', 'c', '"', ';', '-', '-'},
        {'A', 'a', 0x00, 0x7F, 0x00, 0x00, 0x00, 0x00},
        {0x00, 0x00, 0x00, 0x01, 0xC3, 0x28, 0xE2, 0x82},
    };
    // Inserted in an order that is not the key order, so a walk that merely followed insertion
    // would fail.
    for (const Bytes& r : records)
        ASSERT_EQ(Insert(e, pos, r), Status::kOk);
    std::vector<Bytes> walked;
    Bytes record;
    for (Status s = Get(e, op::kGetFirst, pos, record); s == Status::kOk;
         s = Get(e, op::kGetNext, pos, record))
        walked.push_back(record);
    // By first byte the order is 00, 00, 41, 80, FF. Comparing signed chars would put 80 and FF
    // before 00, and stopping at a NUL would make records 1 and 4 equal, though they differ in the
    // fourth key byte.
    EXPECT_EQ(walked,
              (std::vector<Bytes>{records[1], records[4], records[3], records[2], records[0]}));
    Bytes key = {0x80, 'a', 'b', 'c'};
    ASSERT_EQ(Get(e, op::kGetEqual, pos, record, 0, key), Status::kOk);
    EXPECT_EQ(record, records[2]);
}

// --- Key order, Get, Update, Delete ------------------------------------------------------------

TEST_P(EngineOnStorage, SegmentedKeysWithDuplicatesKeepValueThenInsertionOrder) {
    Engine e = MakeEngine();
    record_length = 20;
    // Key 0: bytes 11-15 then bytes 1-2, duplicates allowed.
    ASSERT_EQ(Create(e, file, SpecBuffer(20, 512, 1, {{11, 5, 3 | 16}, {1, 2, 3}})), Status::kOk);
    ASSERT_EQ(Open(e, file, pos), Status::kOk);
    // Bytes 1-2 are the code, 3-10 filler, 11-15 the town with its padding blank, and 16-20 a
    // number that tells the records apart. The keys are thus OSLO B1, OSLO A1, BERN Z9 and OSLO A1
    // again.
    for (const char* r : {"B1xxxxxxxxOSLO 11111", "A1xxxxxxxxOSLO 22222", "Z9xxxxxxxxBERN 33333",
                          "A1zzzzzzzzOSLO 44444"})
        ASSERT_EQ(Insert(e, pos, ToBytes(r)), Status::kOk) << r;
    // The backward walk must be the exact mirror of the forward one, duplicates included: 44444
    // was inserted after 22222, so going back it comes first.
    struct Case {
        uint16_t first, step;
        std::vector<std::string> order;
    } cases[] = {
        {op::kGetFirst, op::kGetNext, {"33333", "22222", "44444", "11111"}},
        {op::kGetLast, op::kGetPrevious, {"11111", "44444", "22222", "33333"}},
    };
    for (const Case& c : cases) {
        Bytes record;
        std::vector<std::string> order;
        // Any status but kOk ends the walk, so a call that fails midway shows up as a list that is
        // too short.
        for (Status s = Get(e, c.first, pos, record); s == Status::kOk;
             s = Get(e, c.step, pos, record))
            order.push_back(Text(record).substr(15));
        EXPECT_EQ(order, c.order) << c.first;
    }
    Bytes record;
    // The wanted value is the segments joined in key order, town before code, not in the order
    // they have in the record.
    ASSERT_EQ(Get(e, op::kGetEqual, pos, record, 0, ToBytes("OSLO A1")), Status::kOk);
    EXPECT_EQ(Text(record).substr(15), "22222");  // the first of the two
    ASSERT_EQ(Get(e, op::kGetNext, pos, record), Status::kOk);
    EXPECT_EQ(Text(record).substr(15), "44444");
}

// --- The bulk calls ----------------------------------------------------------------------------

// InsertAll is all or nothing and names the record that failed; ReadAll gives the records in
// the order Get Next walks, and stops when asked. Opened normally and alone: a storage may load
// a file it has alone another way.
TEST_P(StorageTest, InsertAllIsAllOrNothingAndReadAllWalksAsGetNext) {
    std::unique_ptr<Storage> storage = MakeTestStorage(GetParam());
    FileSpec spec;
    // Key 0: bytes 11-15 then 1-2, duplicates; key 1: bytes 16-20, unique.
    ASSERT_EQ(ParseFileSpec(SpecBuffer(20, 512, 2, {{11, 5, 3 | 16}, {1, 2, 3}, {16, 5, 0}}), spec),
              Status::kOk);
    const std::vector<std::string> records = {"B1xxxxxxxxOSLO 11111", "A1xxxxxxxxOSLO 22222",
                                              "Z9xxxxxxxxBERN 33333", "A1zzzzzzzzOSLO 44444"};
    // Each mode gets a file of its own, so the second round starts empty and its counts do not
    // depend on the first.
    for (OpenMode mode : {OpenMode::kNormal, OpenMode::kExclusive}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const std::string name = dir.File(mode == OpenMode::kNormal ? "SHARED.MAS" : "ALONE.MAS");
        ASSERT_EQ(storage->Create(name, spec, false), Status::kOk);
        std::unique_ptr<StoredFile> f;
        ASSERT_EQ(storage->Open(name, mode, f), Status::kOk);
        // Makes the callback that InsertAll pulls records from: one row a call, then kEndOfFile.
        // The closure holds its own copy of the rows because the spans it hands out point into
        // them, and each call of source starts again at row 0.
        auto source = [](const std::vector<std::string>& rows) {
            return [rows, i = size_t{0}](std::span<const uint8_t>& r) mutable {
                if (i == rows.size()) return Status::kEndOfFile;
                r = {reinterpret_cast<const uint8_t*>(rows[i].data()), rows[i].size()};
                ++i;
                return Status::kOk;
            };
        };
        uint64_t count = 0;
        ASSERT_EQ(f->InsertAll(source(records), count), Status::kOk);
        EXPECT_EQ(count, 4u);
        // The third record repeats key 1's 22222: nothing of the three goes in.
        EXPECT_EQ(f->InsertAll(source({"C1xxxxxxxxROMA 55555", "C2xxxxxxxxROMA 66666",
                                       "C3xxxxxxxxROMA 22222"}),
                               count),
                  Status::kDuplicateKey);
        // The count includes the record that was refused, so it is that record's number counted
        // from 1: two good ones, then the third.
        EXPECT_EQ(count, 3u);
        uint32_t n = 0;
        std::vector<uint32_t> distinct;
        ASSERT_EQ(f->Count(n, distinct), Status::kOk);
        EXPECT_EQ(n, 4u);
        // One number for each key. Key 0 has three values among four records, since OSLO A1 occurs
        // twice; key 1 has four. Unchanged figures also show that the two good ROMA records were
        // taken back.
        EXPECT_EQ(distinct, (std::vector<uint32_t>{3, 4}));

        // A stop_after of 9 is more than the four records, so those cases read to the end; the
        // case with 2 stops early.
        struct Case {
            int key;
            size_t stop_after;
            std::vector<std::string> order;
        } const cases[] = {
            {0, 9, {"33333", "22222", "44444", "11111"}},
            {1, 9, {"11111", "22222", "33333", "44444"}},
            {0, 2, {"33333", "22222"}},
        };
        for (const Case& c : cases) {
            std::vector<std::string> order;
            ASSERT_EQ(f->ReadAll(c.key,
                                 [&](std::span<const uint8_t> r) {
                                     order.push_back(Text(r).substr(15));
                                     // Tested after the record is added, so the one that answers
                                     // false is still in the list: with 2, the second record gives
                                     // 2 < 2 and ends the pass. ReadAll still answers kOk when
                                     // stopped this way.
                                     return order.size() < c.stop_after;
                                 }),
                      Status::kOk);
            EXPECT_EQ(order, c.order) << c.key;
        }
        // Opened again (Open checks the schema as made), the file counts what Insert adds.
        f.reset();
        ASSERT_EQ(storage->Open(name, OpenMode::kNormal, f), Status::kOk);
        // 55555 was also in the refused load, so the unique key 1 accepts it only if nothing of
        // that load remained. ROMA A1 is new to key 0, which takes the distinct values from 3 and
        // 4 to 4 and 5.
        const std::string more = "A1xxxxxxxxROMA 55555";
        int64_t id = 0;
        ASSERT_EQ(f->Insert({reinterpret_cast<const uint8_t*>(more.data()), more.size()}, id),
                  Status::kOk);
        ASSERT_EQ(f->Count(n, distinct), Status::kOk);
        EXPECT_EQ(n, 5u);
        EXPECT_EQ(distinct, (std::vector<uint32_t>{4, 5}));
    }
}

// --- The storage itself ------------------------------------------------------------------------

// A load larger than one batch of the server's COPY (10,000 records): every record in, in
// order; a duplicate late in a later batch stops it at that very record, with nothing in.
TEST_P(StorageTest, InsertAllAcrossManyBatchesCountsToTheRecordThatFailed) {
    std::unique_ptr<Storage> storage = MakeTestStorage(GetParam());
    FileSpec spec;
    ASSERT_EQ(ParseFileSpec(SpecBuffer(12, 1024, 1, {{1, 8, 0}}), spec), Status::kOk);
    const std::string name = dir.File("MANY.MAS");
    ASSERT_EQ(storage->Create(name, spec, false), Status::kOk);
    std::unique_ptr<StoredFile> f;
    ASSERT_EQ(storage->Open(name, OpenMode::kExclusive, f), Status::kOk);
    // Yields n records of an 8-digit number, the key, and its last four digits. The record at
    // index repeat_at carries key 7 again. The text lives in the closure because the span must
    // outlast the call that returns it.
    auto source = [](size_t n, size_t repeat_at) {
        return [=, i = size_t{0}, text = std::string()](std::span<const uint8_t>& r) mutable {
            if (i == n) return Status::kEndOfFile;
            char buffer[13];
            std::snprintf(buffer, sizeof buffer, "%08zu%04zu", i == repeat_at ? 7 : i, i % 10000);
            text.assign(buffer, 12);
            r = {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
            ++i;
            return Status::kOk;
        };
    };
    uint64_t count = 0;
    // Index 23456 counted from 0 is the 23457th record, which falls in the third batch of 10,000.
    // Two full batches have gone before it by then and must be undone as well.
    EXPECT_EQ(f->InsertAll(source(25001, 23456), count), Status::kDuplicateKey);
    EXPECT_EQ(count, 23457u);
    uint32_t n = 0;
    std::vector<uint32_t> distinct;
    ASSERT_EQ(f->Count(n, distinct), Status::kOk);
    EXPECT_EQ(n, 0u);
    // No index reaches SIZE_MAX, so no key repeats. The same numbers go into the same file, so any
    // record left from the failed load would make this one answer kDuplicateKey.
    ASSERT_EQ(f->InsertAll(source(25001, SIZE_MAX), count), Status::kOk);
    EXPECT_EQ(count, 25001u);
    ASSERT_EQ(f->Count(n, distinct), Status::kOk);
    EXPECT_EQ(n, 25001u);
    size_t seen = 0;
    // Gathered into one flag, so a wrong order gives one failure and not thousands.
    bool in_order = true;
    ASSERT_EQ(f->ReadAll(0,
                         [&](std::span<const uint8_t> r) {
                             char want[13];
                             // The position in the pass gives the expected record: at 23456 it is
                             // 000234563456. A missing, doubled or misplaced record therefore
                             // breaks the comparison from there on.
                             std::snprintf(want, sizeof want, "%08zu%04zu", seen, seen % 10000);
                             in_order = in_order &&
                                        std::string_view(want, 12) ==
                                            std::string_view(
                                                reinterpret_cast<const char*>(r.data()), r.size());
                             ++seen;
                             return true;
                         }),
              Status::kOk);
    EXPECT_EQ(seen, 25001u);
    EXPECT_TRUE(in_order);
}

TEST_P(StorageTest, PhysicalAddressesAreNeverReused) {
    std::unique_ptr<Storage> storage = MakeTestStorage(GetParam());
    FileSpec spec;
    ASSERT_EQ(ParseFileSpec(CustomerSpec(), spec), Status::kOk);
    ASSERT_EQ(storage->Create(file, spec, false), Status::kOk);
    std::unique_ptr<StoredFile> f;
    ASSERT_EQ(storage->Open(file, OpenMode::kNormal, f), Status::kOk);
    int64_t first = 0, second = 0, third = 0;
    Bytes a = Customer("A"), b = Customer("B"), c = Customer("C");
    ASSERT_EQ(f->Insert(a, first), Status::kOk);
    ASSERT_EQ(f->Insert(b, second), Status::kOk);
    EXPECT_GT(second, first);
    ASSERT_EQ(f->Delete(second, b), Status::kOk);
    // Deleting takes the address and the record expected there; with the record already gone, the
    // answer is a conflict and not success.
    EXPECT_EQ(f->Delete(second, b), Status::kConflict);
    ASSERT_EQ(f->Insert(c, third), Status::kOk);
    // B held the highest address when it was deleted. A storage that gave out the highest address
    // present plus one would hand B's to C, and a program still holding B's address would then
    // reach the wrong record.
    EXPECT_GT(third, second);
    // A failed insert takes no address that a later one could be confused with.
    int64_t unused = -1;
    EXPECT_EQ(f->Insert(a, unused), Status::kDuplicateKey);
    // A refused Insert leaves the caller's variable as it was, so -1 survives.
    EXPECT_EQ(unused, -1);
    // One byte short of the 48 that the customer file's records have.
    EXPECT_EQ(f->Insert(Bytes(47, 'x'), unused), Status::kDataBufferLength);  // the CHECK
    Bytes record(48);
    int64_t found = 0;
    // With B deleted, C is the last by key; Find must give both its address and its bytes.
    ASSERT_EQ(f->Find(0, Seek::kLast, {}, 0, record, found), Status::kOk);
    EXPECT_EQ(found, third);
    EXPECT_EQ(record, c);
}

// Runs each test of the suite once for each backend, with BackendName supplying the test name's
// suffix. EngineOnStorage is a suite of its own to gtest although it derives from StorageTest, so
// each needs its own instantiation. A new backend has to be added to both lists.
INSTANTIATE_TEST_SUITE_P(Storages, EngineOnStorage,
                         ::testing::Values(Backend::kSqlite, Backend::kPgsql), BackendName);
INSTANTIATE_TEST_SUITE_P(Storages, StorageTest,
                         ::testing::Values(Backend::kSqlite, Backend::kPgsql), BackendName);

}  // namespace
}  // namespace vex::recmgr
