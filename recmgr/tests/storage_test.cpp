// The engine's operations and statuses against every storage: what a program sees must not
// depend on where the files are kept.
#include <gtest/gtest.h>

#include <array>

#include "recmgr/tests/storages.h"

namespace vex::recmgr {
namespace {

using namespace testing;

// Calls with the buffers the tests use most.
class EngineOnStorage : public StorageTest {
  protected:
    // The default key number of -1 refuses a name that exists; tests that want a file replaced
    // pass 0.
    Status Create(Engine& e, const std::string& name, const Bytes& spec, int key_number = -1) {
        return e.Create(ToBytes(name), spec, key_number);
    }
    // The three trailing blanks make each open also check that padding is not taken as part of the
    // name: Create gets the name without them and must mean the same file.
    Status Open(Engine& e, const std::string& name, std::span<uint8_t, 128> block, int mode = 0) {
        return e.Open(block, ToBytes(name + "   "), mode);
    }
    // Insert writes the record's key into the key buffer, so it needs a writable one. This buffer
    // is thrown away; tests that look at the returned key call e.Insert themselves.
    Status Insert(Engine& e, std::span<uint8_t, 128> block, const Bytes& record, int key = 0) {
        Bytes key_buffer(255, ' ');
        return e.Insert(block, record, key_buffer, key);
    }
    // A Get that hands back the record (empty on failure) and its status.
    Status Get(Engine& e, uint16_t op, std::span<uint8_t, 128> block, Bytes& record, int key = 0,
               Bytes key_buffer = Bytes(255, ' ')) {
        // Goes through Call, the general entry, where the other helpers use the engine's own
        // methods. The buffer and the length passed are both record_length, so a test on a file
        // with other records must set that field before its first Get. The key buffer is taken by
        // value: whatever the engine writes there does not reach the caller.
        Request r;
        r.operation = op;
        r.position = block;
        Bytes data(record_length, 0);
        r.data = data;
        r.data_length = record_length;
        r.key = key_buffer;
        r.key_number = static_cast<int8_t>(key);
        Status s = e.Call(r);
        record = s == Status::kOk ? data : Bytes{};
        return s;
    }
    uint32_t Records(Engine& e, std::span<uint8_t, 128> block) {
        Bytes stat(64);
        uint16_t length = 64;
        EXPECT_EQ(e.Stat(block, stat, length), Status::kOk);
        // The record count stands in bytes 6 to 9, low byte first: 5, 0, 0, 0 gives 5. The top
        // byte is widened to unsigned before the shift, because shifting it as an int could run
        // into the sign bit.
        return stat[6] | (stat[7] << 8) | (stat[8] << 16) | (uint32_t{stat[9]} << 24);
    }

    // The position block carries the open file and the current record from one call to the next,
    // so a test that opens a file twice needs a second block.
    std::array<uint8_t, 128> pos{};
    uint16_t record_length = 48;
};

// --- Create and Open ---------------------------------------------------------------------------

TEST_P(EngineOnStorage, CreateWithKeyNumberMinusOneNeverReplacesAFile) {
    Engine e = MakeEngine();
    ASSERT_EQ(Create(e, file, CustomerSpec()), Status::kOk);
    ASSERT_EQ(Open(e, file, pos), Status::kOk);
    ASSERT_EQ(Insert(e, pos, Customer("KEPT")), Status::kOk);
    EXPECT_EQ(Create(e, file, CustomerSpec()), Status::kFileAlreadyExists);  // open
    ASSERT_EQ(e.Close(pos), Status::kOk);
    // The file is closed now and the specification differs, yet the answer must be the same. The
    // Get below then proves that neither the 48-byte layout nor the record was touched.
    EXPECT_EQ(Create(e, file, SpecBuffer(20, 512, 1, {{1, 4, 0}})), Status::kFileAlreadyExists);
    ASSERT_EQ(Open(e, file, pos), Status::kOk);
    Bytes record;
    ASSERT_EQ(Get(e, op::kGetFirst, pos, record), Status::kOk);
    EXPECT_EQ(record, Customer("KEPT"));
    EXPECT_EQ(Records(e, pos), 1u);
}

TEST_P(EngineOnStorage, CreateWithKeyNumberZeroEmptiesAFileNobodyHasOpen) {
    Engine e = MakeEngine();
    ASSERT_EQ(Create(e, file, CustomerSpec()), Status::kOk);
    ASSERT_EQ(Open(e, file, pos), Status::kOk);
    ASSERT_EQ(Insert(e, pos, Customer("GONE")), Status::kOk);

    Engine other = MakeEngine(std::chrono::milliseconds(20));
    // The file is held open by another engine, so the storage has to notice opens across engines
    // and not just within one.
    EXPECT_EQ(Create(other, file, CustomerSpec(), 0), Status::kFileInUse);
    Bytes kept;
    ASSERT_EQ(Get(e, op::kGetFirst, pos, kept), Status::kOk);  // untouched
    EXPECT_EQ(kept, Customer("GONE"));
    ASSERT_EQ(e.Close(pos), Status::kOk);

    // With the file closed, the same call goes through and replaces both contents and
    // specification: 20-byte records and a 4-byte key whose flag 1 allows duplicates.
    ASSERT_EQ(Create(other, file, SpecBuffer(20, 512, 1, {{1, 4, 1}}), 0), Status::kOk);
    ASSERT_EQ(Open(e, file, pos), Status::kOk);
    Bytes stat(64);
    uint16_t length = 64;
    ASSERT_EQ(e.Stat(pos, stat, length), Status::kOk);
    EXPECT_EQ(stat[0], 20);           // the new record length
    EXPECT_EQ(stat[6] | stat[7], 0);  // and no records
    // A 48-byte customer record no longer fits the 20-byte specification, which shows that the old
    // one is gone.
    EXPECT_EQ(Insert(e, pos, Customer("TOO LONG")), Status::kDataBufferLength);
    record_length = 20;
    // Both records have the key SAME, bytes 1 to 4, and differ only after it; the old unique key
    // would have refused such a pair.
    ASSERT_EQ(Insert(e, pos, ToBytes("SAMEsame------------")), Status::kOk);
    ASSERT_EQ(Insert(e, pos, ToBytes("SAMEsame++++++++++++")), Status::kOk);  // duplicates now

    // A name that is not there yet is simply made.
    EXPECT_EQ(Create(other, dir.File("NEW.DAT"), CustomerSpec(), 0), Status::kOk);
}

TEST_P(EngineOnStorage, OpenOfAMissingFileIsFileNotFoundAndMakesNothing) {
    Engine e = MakeEngine();
    for (int mode : {0, -2, -4})
        EXPECT_EQ(Open(e, dir.File("MISSING.MAS"), pos, mode), Status::kFileNotFound) << mode;
    // Key number -1 succeeds only if the name is free, so this shows that none of the three failed
    // opens left a file behind.
    EXPECT_EQ(Create(e, dir.File("MISSING.MAS"), CustomerSpec()), Status::kOk);
    EXPECT_EQ(e.open_files(), 0u);
}

TEST_P(EngineOnStorage, OpenModes) {
    Engine e = MakeEngine(std::chrono::milliseconds(20));
    ASSERT_EQ(Create(e, file, CustomerSpec()), Status::kOk);

    // Read-only: reads yes, changes no.
    ASSERT_EQ(Open(e, file, pos, -2), Status::kOk);
    EXPECT_EQ(Insert(e, pos, Customer("A")), Status::kAccessDenied);
    Bytes record;
    // End of file is the answer of a permitted read on an empty file; a refused read would give
    // another status.
    EXPECT_EQ(Get(e, op::kGetFirst, pos, record), Status::kEndOfFile);
    ASSERT_EQ(e.Close(pos), Status::kOk);

    // Exclusive: nobody else gets in, and nobody may have it open before.
    std::array<uint8_t, 128> other{};
    ASSERT_EQ(Open(e, file, pos, -4), Status::kOk);
    EXPECT_EQ(Insert(e, pos, Customer("MINE")), Status::kOk);
    // Both opens come from the same engine, so an exclusive open also shuts out further opens by
    // its own holder.
    EXPECT_EQ(Open(e, file, other, 0), Status::kFileInUse);
    EXPECT_EQ(Open(e, file, other, -4), Status::kFileInUse);
    ASSERT_EQ(e.Close(pos), Status::kOk);
    ASSERT_EQ(Open(e, file, other, 0), Status::kOk);
    // The order of the opens decides the status: asking for exclusive use while a normal open
    // stands gives kIncompatibleMode, while any open against an exclusive one gives kFileInUse.
    EXPECT_EQ(Open(e, file, pos, -4), Status::kIncompatibleMode);
    EXPECT_EQ(Get(e, op::kGetFirst, other, record), Status::kOk);
    EXPECT_EQ(record, Customer("MINE"));
}

// --- Insert ------------------------------------------------------------------------------------

TEST_P(EngineOnStorage, InsertKeepsKeysUniqueAndCountsRecords) {
    Engine e = MakeEngine();
    ASSERT_EQ(Create(e, file, CustomerSpec()), Status::kOk);
    ASSERT_EQ(Open(e, file, pos), Status::kOk);
    // Filled with dots so that the comparison below can only succeed if Insert really wrote the 30
    // key bytes back.
    Bytes key30(30, '.');
    Bytes record = Customer("BROWN");
    ASSERT_EQ(e.Insert(pos, record, key30, 0), Status::kOk);
    EXPECT_EQ(Text(key30), Text(record).substr(0, 30));
    EXPECT_EQ(e.Insert(pos, record, key30, 0), Status::kDuplicateKey);
    // Only the first 30 bytes are the key, so the same name with a different second field is still
    // a duplicate.
    EXPECT_EQ(Insert(e, pos, Customer("BROWN", "5550000000")), Status::kDuplicateKey);
    EXPECT_EQ(Insert(e, pos, Customer("BROWNE")), Status::kOk);
    // Of the four inserts two were refused, and refused ones must not be counted.
    EXPECT_EQ(Records(e, pos), 2u);
}

TEST_P(EngineOnStorage, EveryByteValueIsKeptAndOrderedBytewise) {
    Engine e = MakeEngine();
    // Must be set before the first Get, which would otherwise ask for 48 bytes and compare a
    // record of the wrong size.
    record_length = 8;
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
    for (const Bytes& r : records)
        ASSERT_EQ(Insert(e, pos, r), Status::kOk);
    std::vector<Bytes> walked;
    Bytes record;
    for (Status s = Get(e, op::kGetFirst, pos, record); s == Status::kOk;
         s = Get(e, op::kGetNext, pos, record))
        walked.push_back(record);
    // The keys are the first four bytes, compared unsigned and in full: 00 00 00 00, 00 00 00 01,
    // 41 61 00 7F, 80 ..., FF .... A signed comparison would put 80 and FF in front, and one that
    // stops at a NUL would take the first two for duplicates.
    EXPECT_EQ(walked,
              (std::vector<Bytes>{records[1], records[4], records[3], records[2], records[0]}));
    Bytes key = {0x80, 'a', 'b', 'c'};
    ASSERT_EQ(Get(e, op::kGetEqual, pos, record, 0, key), Status::kOk);
    EXPECT_EQ(record, records[2]);
}

// --- Key order, Get, Update, Delete ------------------------------------------------------------

// A file with a unique name key (0, bytes 1-10) and a city key with duplicates (1, 11-15).
class KeyOrderOnStorage : public EngineOnStorage {
  protected:
    void SetUp() override {
        EngineOnStorage::SetUp();
        // A skip in the base SetUp returns only from that function, so without this check the
        // set-up would go on with a storage that is not available.
        if (IsSkipped()) return;
        e = std::make_unique<Engine>(MakeTestStorage(GetParam()));
        record_length = 20;
        // Each segment is given as position counted from 1, length and flags. Flag 1 on the city
        // key allows its duplicates.
        ASSERT_EQ(Create(*e, file, SpecBuffer(20, 512, 2, {{1, 10, 2}, {11, 5, 1 | 2}})),
                  Status::kOk);
        ASSERT_EQ(Open(*e, file, pos), Status::kOk);
        // The three OSLO records go in as CARL, BERT, EVA, which is not name order, so a walk by
        // city can tell insertion order from name order.
        for (const char* r :
             {"CARL      OSLO 11111", "ANNA      ROME 22222", "BERT      OSLO 33333",
              "DORA      BERN 44444", "EVA       OSLO 55555"})
            ASSERT_EQ(Insert(*e, pos, ToBytes(r)), Status::kOk) << r;
    }
    // Walks the whole file with one key from one end.
    std::vector<std::string> Walk(int key, uint16_t first, uint16_t step) {
        std::vector<std::string> seen;
        Bytes record;
        Status s = Get(*e, first, pos, record, key);
        while (s == Status::kOk) {
            seen.push_back(Text(record).substr(0, 4));
            s = Get(*e, step, pos, record, key);
        }
        // Only the end of the file may end a walk. Any other status fails here instead of passing
        // as a shorter list.
        EXPECT_EQ(s, Status::kEndOfFile);
        return seen;
    }

    std::unique_ptr<Engine> e;
};

TEST_P(KeyOrderOnStorage, WalksFollowKeyOrderWithDuplicatesInInsertionOrder) {
    using V = std::vector<std::string>;
    // By city the order is BERN (DORA), OSLO (CARL, BERT, EVA), ROME (ANNA). The backward walks
    // must be the exact reverse, duplicates included.
    struct Case {
        int key;
        uint16_t first, step;
        V order;
    } cases[] = {
        {0, op::kGetFirst, op::kGetNext, {"ANNA", "BERT", "CARL", "DORA", "EVA "}},
        {0, op::kGetLast, op::kGetPrevious, {"EVA ", "DORA", "CARL", "BERT", "ANNA"}},
        {1, op::kGetFirst, op::kGetNext, {"DORA", "CARL", "BERT", "EVA ", "ANNA"}},
        {1, op::kGetLast, op::kGetPrevious, {"ANNA", "EVA ", "BERT", "CARL", "DORA"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Walk(c.key, c.first, c.step), c.order) << "key " << c.key << " from " << c.first;
}

TEST_P(KeyOrderOnStorage, GetEqualFindsTheFirstOfItsDuplicates) {
    Bytes record;
    EXPECT_EQ(Get(*e, op::kGetEqual, pos, record, 1, ToBytes("OSLO ")), Status::kOk);
    EXPECT_EQ(Text(record).substr(0, 4), "CARL");
    EXPECT_EQ(Get(*e, op::kGetNext, pos, record, 1), Status::kOk);
    EXPECT_EQ(Text(record).substr(0, 4), "BERT");
    EXPECT_EQ(Get(*e, op::kGetEqual, pos, record, 0, ToBytes("DORA      ")), Status::kOk);
    EXPECT_EQ(Text(record), "DORA      BERN 44444");
    EXPECT_EQ(Get(*e, op::kGetEqual, pos, record, 0, ToBytes("ZACK      ")), Status::kKeyNotFound);
    // Changing the key path in the middle of a walk goes on from the same record.
    EXPECT_EQ(Get(*e, op::kGetPrevious, pos, record, 1), Status::kEndOfFile);  // BERN is first
    // Running into the end has not moved the position either: the next city after DORA's BERN is
    // OSLO, and its first record is CARL.
    ASSERT_EQ(Get(*e, op::kGetNext, pos, record, 1), Status::kOk);
    EXPECT_EQ(Text(record).substr(0, 4), "CARL");
    // From CARL the name key leads on to DORA. A walk that started afresh on the new key would
    // give ANNA.
    ASSERT_EQ(Get(*e, op::kGetNext, pos, record, 0), Status::kOk);
    EXPECT_EQ(Text(record).substr(0, 4), "DORA");
}

TEST_P(KeyOrderOnStorage, UpdateAndDeleteWorkOnTheCurrentRecord) {
    Bytes record, key(10);
    ASSERT_EQ(Get(*e, op::kGetEqual, pos, record, 0, ToBytes("BERT      ")), Status::kOk);
    // The key number of an Update chooses which key is written back: 1 returns the new city in the
    // first five bytes.
    ASSERT_EQ(e->Update(pos, ToBytes("BERT      ROME 33333"), key, 1), Status::kOk);
    EXPECT_EQ(Text(key).substr(0, 5), "ROME ");
    // The refused update must change nothing and keep the position, since the next line updates
    // the same record without reading it again.
    EXPECT_EQ(e->Update(pos, ToBytes("ANNA      ROME 33333"), key, 0), Status::kDuplicateKey);
    ASSERT_EQ(e->Update(pos, ToBytes("BEN       ROME 33333"), key, 0), Status::kOk);
    EXPECT_EQ(Get(*e, op::kGetEqual, pos, record, 0, ToBytes("BEN       ")), Status::kOk);
    EXPECT_EQ(Get(*e, op::kGetEqual, pos, record, 0, ToBytes("BERT      ")), Status::kKeyNotFound);

    // Delete, then Next goes on from where the record stood.
    ASSERT_EQ(Get(*e, op::kGetEqual, pos, record, 0, ToBytes("CARL      ")), Status::kOk);
    ASSERT_EQ(e->Delete(pos, 0), Status::kOk);
    // After a delete there is no current record to delete, but the place is remembered, which the
    // Next below relies on.
    EXPECT_EQ(e->Delete(pos, 0), Status::kInvalidPositioning);
    ASSERT_EQ(Get(*e, op::kGetNext, pos, record, 0), Status::kOk);
    EXPECT_EQ(Text(record).substr(0, 4), "DORA");
    EXPECT_EQ(Get(*e, op::kGetEqual, pos, record, 0, ToBytes("CARL      ")), Status::kKeyNotFound);
    EXPECT_EQ(Records(*e, pos), 4u);
}

// Two engines on one file stand for two workstations. Reading takes no lock; a change is checked
// against what the caller last read.
TEST_P(KeyOrderOnStorage, AChangeByAnotherWorkstationSinceTheReadIsAConflict) {
    Engine other = MakeEngine();
    std::array<uint8_t, 128> theirs{};
    ASSERT_EQ(Open(other, file, theirs), Status::kOk);
    Bytes mine, theirs_record, key(10);
    ASSERT_EQ(Get(*e, op::kGetEqual, pos, mine, 0, ToBytes("ANNA      ")), Status::kOk);
    ASSERT_EQ(Get(other, op::kGetEqual, theirs, theirs_record, 0, ToBytes("ANNA      ")),
              Status::kOk);
    ASSERT_EQ(other.Update(theirs, ToBytes("ANNA      ROME 99999"), key, 0), Status::kOk);
    EXPECT_EQ(e->Update(pos, ToBytes("ANNA      ROME 00000"), key, 0), Status::kConflict);
    // The other engine may delete without reading again, because its own update also renewed what
    // it knows of the record. For the first engine the record is now gone, and that counts as a
    // conflict too.
    ASSERT_EQ(other.Delete(theirs, 0), Status::kOk);
    EXPECT_EQ(e->Delete(pos, 0), Status::kConflict);
    EXPECT_EQ(Records(*e, pos), 4u);
}

TEST_P(KeyOrderOnStorage, SegmentedKeysCompareTheirSegmentsJoined) {
    std::string seg_file = dir.File("SEG.DAT");
    // Key 0: bytes 11-15 then bytes 1-2, no duplicates; key 1: the same with duplicates.
    ASSERT_EQ(
        Create(*e, seg_file,
               SpecBuffer(20, 512, 2, {{11, 5, 2 | 16}, {1, 2, 2}, {11, 5, 3 | 16}, {1, 2, 3}})),
        Status::kOk);
    std::array<uint8_t, 128> p{};
    ASSERT_EQ(Open(*e, seg_file, p), Status::kOk);
    for (const char* r : {"B1xxxxxxxxOSLO yyyyy", "A1xxxxxxxxOSLO yyyyy", "Z9xxxxxxxxBERN yyyyy"})
        ASSERT_EQ(Insert(*e, p, ToBytes(r)), Status::kOk);
    // The joined key OSLO A1 is already there, although the remaining bytes differ. Key 1 would
    // allow it, but one refusing key stops the whole insert, and the walks below find three
    // records on both keys.
    EXPECT_EQ(Insert(*e, p, ToBytes("A1zzzzzzzzOSLO zzzzz")), Status::kDuplicateKey);
    for (int key : {0, 1}) {
        Bytes record;
        std::vector<std::string> order;
        for (Status s = Get(*e, op::kGetFirst, p, record, key); s == Status::kOk;
             s = Get(*e, op::kGetNext, p, record, key))
            order.push_back(Text(record).substr(0, 2));
        // Within OSLO the second segment decides, A1 before B1. If only the city counted, key 1
        // would give B1 first, as it was inserted first.
        EXPECT_EQ(order, (std::vector<std::string>{"Z9", "A1", "B1"})) << key;
        EXPECT_EQ(Get(*e, op::kGetEqual, p, record, key, ToBytes("OSLO B1")), Status::kOk);
        EXPECT_EQ(Text(record).substr(0, 2), "B1");
    }
}

TEST_P(KeyOrderOnStorage, StatGivesTheSpecificationAndTheCounts) {
    Bytes data(64, 0xEE);
    uint16_t length = 64;
    ASSERT_EQ(e->Stat(pos, data, length), Status::kOk);
    // 16 bytes for the file and 16 for each of its two keys; the 64 offered are cut to the 48
    // used.
    EXPECT_EQ(length, 48);
    // Two-byte values have the low byte first: record length 20, page size 512 as 0, 2, then two
    // keys, and five records in four bytes.
    const Bytes expected_head = {20, 0, 0, 2, 2, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 16), expected_head);
    EXPECT_EQ(Bytes(data.begin() + 16, data.begin() + 26),
              (Bytes{1, 0, 10, 0, 2, 0, 5, 0, 0, 0}));  // 5 distinct names
    EXPECT_EQ(Bytes(data.begin() + 32, data.begin() + 42),
              (Bytes{11, 0, 5, 0, 3, 0, 3, 0, 0, 0}));  // 3 distinct cities
}

// --- The storage itself ------------------------------------------------------------------------

TEST_P(StorageTest, PhysicalAddressesAreNeverReused) {
    // Works on the storage without an engine, so the addresses that Insert hands out can be seen
    // directly.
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
    EXPECT_EQ(f->Delete(second, b), Status::kConflict);
    // The record with the highest address has just been deleted. Numbering by the highest address
    // present plus one would give it out again: with 1 and 2 handed out and 2 deleted, C must get
    // at least 3.
    ASSERT_EQ(f->Insert(c, third), Status::kOk);
    EXPECT_GT(third, second);
    // A failed insert takes no address that a later one could be confused with.
    int64_t unused = -1;
    EXPECT_EQ(f->Insert(a, unused), Status::kDuplicateKey);
    // A failed insert leaves the caller's address variable as it was.
    EXPECT_EQ(unused, -1);
    EXPECT_EQ(f->Insert(Bytes(47, 'x'), unused), Status::kDataBufferLength);  // the CHECK
    Bytes record(48);
    int64_t found = 0;
    // The last record by name must be C under the address its insert reported, so neither failed
    // insert left a row behind.
    ASSERT_EQ(f->Find(0, Seek::kLast, {}, 0, record, found), Status::kOk);
    EXPECT_EQ(found, third);
    EXPECT_EQ(record, c);
}

// Tests of a parameterised fixture run only where that fixture is instantiated, and a derived
// fixture does not inherit its base's tests, so a new backend has to be added to all three lists.
INSTANTIATE_TEST_SUITE_P(Storages, EngineOnStorage,
                         ::testing::Values(Backend::kSqlite, Backend::kPgsql), BackendName);
INSTANTIATE_TEST_SUITE_P(Storages, KeyOrderOnStorage,
                         ::testing::Values(Backend::kSqlite, Backend::kPgsql), BackendName);
INSTANTIATE_TEST_SUITE_P(Storages, StorageTest,
                         ::testing::Values(Backend::kSqlite, Backend::kPgsql), BackendName);

}  // namespace
}  // namespace vex::recmgr
