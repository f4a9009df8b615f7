// The engine's operations and statuses, called directly with byte buffers, against every
// storage (EngineTest: SQLite files, and a PostgreSQL server when RECMGR_TEST_SERVER names one)
// or against SQLite files alone where a test is about the files themselves (SqliteFileTest).
#include "vex/recmgr/engine.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

#include "vex/recmgr/tests/fixture.h"
#include "vex/recmgr/tests/storages.h"

namespace vex::recmgr {
namespace {

using namespace testing;

// Each test body runs once per storage. MakeEngine returns a new engine over its own storage
// object at every call, so a test that makes two engines plays two separate programs sharing one
// file, and a test that remakes an engine plays a later run.
class EngineTest : public ::testing::TestWithParam<Backend>, public EngineCalls {
  protected:
    void SetUp() override {
        // GTEST_SKIP returns from this function only. A derived fixture that does more in its own
        // SetUp has to ask IsSkipped() afterwards, or it would go on to use a server that is not
        // there.
        if (GetParam() == Backend::kPgsql && TestServer().empty()) GTEST_SKIP() << kNoServer;
    }
    // The options other than the lock wait are SQLite's own.
    Engine MakeEngine(SqliteOptions options = {}) {
        // Of the options only lock_wait reaches the server. A test that depends on another one,
        // such as max_page_count, has to be a SqliteFileTest.
        if (GetParam() == Backend::kPgsql)
            return Engine(std::make_unique<PgStorage>(TestPgOptions(options.lock_wait)));
        return Engine(std::make_unique<SqliteStorage>(options));
    }

    // Must stay declared before file, whose initializer calls dir.File(); members are initialized
    // in order of declaration.
    TempDir dir;
    std::string file = dir.File("CUSTOMER.MAS");
    // Open fills this block and the later calls find their open file through it. A test that needs
    // a second opening at the same time brings its own 128-byte array, since one block stands for
    // one opening.
    std::array<uint8_t, 128> pos{};
};

// Tests of what SQLite files are and how they are treated.
class SqliteFileTest : public EngineTest {};

// --- Create -----------------------------------------------------------------------------------

struct CreateCase {
    const char* what;
    Bytes spec;
    Status status;
};

TEST_P(EngineTest, CreateRefusesEveryBadSpecificationAndMakesNoFile) {
    // Flag 16 says that another segment of the same key follows, but the buffer ends after the
    // first one. The key count of 1 is met, so only following the flag shows that 16 bytes are
    // lacking.
    Bytes two_segments_cut = SpecBuffer(48, 1536, 1, {{1, 10, 16}});
    Bytes short_header = CustomerSpec();
    // The fixed header takes 16 bytes, so 15 is the longest buffer that is still too short.
    short_header.resize(15);
    // SpecBuffer takes record length, page size, number of keys, then position, length and flags
    // for each segment. Positions count from 1: a key at 20 with length 30 ends at byte 49, one
    // past the 48-byte record. A record of 1531 bytes is refused on a 1536-byte page although 5
    // bytes would be left over, so a page cannot be given wholly to a record.
    const CreateCase cases[] = {
        {"header cut short", short_header, Status::kDataBufferLength},
        {"key specification missing", SpecBuffer(48, 1536, 1, {}), Status::kDataBufferLength},
        {"second segment missing", two_segments_cut, Status::kDataBufferLength},
        {"page size 0", SpecBuffer(48, 0, 1, {{1, 30, 2}}), Status::kPageSize},
        {"page size 1000", SpecBuffer(48, 1000, 1, {{1, 30, 2}}), Status::kPageSize},
        {"page size 8192", SpecBuffer(48, 8192, 1, {{1, 30, 2}}), Status::kPageSize},
        {"record length 0", SpecBuffer(0, 1536, 1, {{1, 1, 2}}), Status::kRecordLength},
        {"record length 3", SpecBuffer(3, 1536, 1, {{1, 1, 2}}), Status::kRecordLength},
        {"record longer than a page", SpecBuffer(1531, 1536, 1, {{1, 1, 2}}),
         Status::kRecordLength},
        {"no keys", SpecBuffer(48, 1536, 0, {}), Status::kNumberOfKeys},
        {"25 keys", SpecBuffer(48, 1536, 25, {}), Status::kNumberOfKeys},
        {"key position 0", SpecBuffer(48, 1536, 1, {{0, 30, 2}}), Status::kKeyPosition},
        {"key past the record", SpecBuffer(48, 1536, 1, {{20, 30, 2}}), Status::kKeyPosition},
        {"key length 0", SpecBuffer(48, 1536, 1, {{1, 0, 2}}), Status::kKeyLength},
        {"key length 256", SpecBuffer(300, 1536, 1, {{1, 256, 2}}), Status::kKeyLength},
        {"descending key", SpecBuffer(48, 1536, 1, {{1, 30, 2 | 64}}), Status::kInvalidKeyFlags},
        {"null key", SpecBuffer(48, 1536, 1, {{1, 30, 2 | 8}}), Status::kInvalidKeyFlags},
        {"alternate collating", SpecBuffer(48, 1536, 1, {{1, 30, 32}}), Status::kInvalidKeyFlags},
        {"integer extended type", SpecBuffer(48, 1536, 1, {{1, 2, 256, 1}}),
         Status::kInvalidKeyFlags},
        {"segments disagree on duplicates", SpecBuffer(48, 1536, 1, {{1, 5, 16 | 1}, {6, 5, 0}}),
         Status::kInvalidKeyFlags},
    };
    Engine e = MakeEngine();
    // All cases share one engine and one file name. That works only because a refused Create
    // leaves nothing behind: if one did make a file, the Open after it would answer something
    // other than kFileNotFound and name the case at fault.
    for (const CreateCase& c : cases) {
        EXPECT_EQ(Create(e, file, c.spec), c.status) << c.what;
        EXPECT_EQ(Open(e, file, pos), Status::kFileNotFound) << c.what;
    }
}

TEST_P(EngineTest, CreateTakesTheCustomerFileSpecificationAsTheCreationProgramLaysItOut) {
    // 185-byte work area: numbers at the start of their fields, the rest of wider fields
    // blank, nothing written behind the key specification.
    Bytes area(185, 0xCC);
    // Numbers are stored low byte first: 0x00, 6 is page size 6 * 256 = 1536, and the second row
    // describes a key at position 1, length 30, flags 2. The blanks lie in fields Create has to
    // ignore; read as numbers they would be 0x2020.
    const uint8_t head[32] = {48, 0, 0x00, 6, 1, 0, 0, 0, ' ', ' ', 0, 0, 0, 0,   0,   0,
                              1,  0, 30,   0, 2, 0, 0, 0, ' ', ' ', 0, 0, 0, ' ', ' ', ' '};
    std::copy(std::begin(head), std::end(head), area.begin());
    Engine e = MakeEngine();
    // The buffer is 185 bytes long but only 16 + 16 * 1 = 32 of them mean anything. Create has to
    // stop where the key count tells it to and neither refuse the extra length nor read the 0xCC
    // bytes as more keys.
    ASSERT_EQ(e.Create(ToBytes(file), area, -1), Status::kOk);
    ASSERT_EQ(Open(e, file, pos), Status::kOk);
    Bytes stat(185, 0);
    uint16_t length = 185;
    ASSERT_EQ(e.Stat(pos, stat, length), Status::kOk);
    // Stat lowers the length from the room offered to the bytes it gave: a 16-byte header and 16
    // bytes for the single key segment.
    EXPECT_EQ(length, 32);
    EXPECT_EQ(Bytes(stat.begin(), stat.begin() + 6), (Bytes{48, 0, 0, 6, 1, 0}));
    EXPECT_EQ(Bytes(stat.begin() + 16, stat.begin() + 22), (Bytes{1, 0, 30, 0, 2, 0}));
}

TEST_P(EngineTest, CreateRefusesAnEmptyNameAndAnUnknownKeyNumber) {
    Engine e = MakeEngine();
    // A name of blanks alone counts as no name, the same as the empty span on the next call.
    EXPECT_EQ(e.Create(ToBytes("   "), CustomerSpec(), -1), Status::kInvalidFileName);
    EXPECT_EQ(e.Create({}, CustomerSpec(), -1), Status::kInvalidFileName);
    // For Create the key number chooses what happens to an existing file: -1 refuses it and 0
    // empties it. Anything else, here 3, is an error even though no file of that name exists.
    EXPECT_EQ(Create(e, file, CustomerSpec(), 3), Status::kInvalidKeyNumber);
    if (GetParam() != Backend::kSqlite) return;  // on a server a name is only a name
    EXPECT_EQ(Create(e, dir.File("no/such/folder/F.DAT"), CustomerSpec()),
              Status::kInvalidFileName);
}

TEST_P(SqliteFileTest, CreateWithKeyNumberMinusOneNeverReplacesAFile) {
    Engine e = MakeEngine();
    ASSERT_EQ(Create(e, file, CustomerSpec()), Status::kOk);
    ASSERT_EQ(Open(e, file, pos), Status::kOk);
    ASSERT_EQ(Insert(e, pos, Customer("KEPT")), Status::kOk);
    ASSERT_EQ(e.Close(pos), Status::kOk);
    // Read after Close, when the log has gone into the file, so the snapshot holds the inserted
    // record and the comparison below would show a change to any byte.
    Bytes before = ReadFile(file);
    EXPECT_EQ(Create(e, file, CustomerSpec()), Status::kFileAlreadyExists);
    EXPECT_EQ(ReadFile(file), before);

    // Not even a file that is no record-manager file, nor an empty one.
    std::string text = dir.File("README.TXT"), empty = dir.File("EMPTY.DAT");
    WriteFile(text, ToBytes("hello\r\n"));
    WriteFile(empty, {});
    EXPECT_EQ(Create(e, text, CustomerSpec()), Status::kFileAlreadyExists);
    EXPECT_EQ(Create(e, empty, CustomerSpec()), Status::kFileAlreadyExists);
    EXPECT_EQ(ReadFile(text), ToBytes("hello\r\n"));
    EXPECT_EQ(ReadFile(empty), Bytes{});
}

// SQLite drops a log that stands beside an empty database; the new file must not pick it up.
TEST_P(SqliteFileTest, CreateIgnoresTheLogOfADeletedFileOfTheSameName) {
    Engine e = MakeEngine();
    ASSERT_EQ(Create(e, file, CustomerSpec()), Status::kOk);
    ASSERT_EQ(Open(e, file, pos), Status::kOk);
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(Insert(e, pos, Customer(Numbered("OLD", i))), Status::kOk);
    // Deleted while open: its log stays behind.
    Bytes wal = ReadFile(file + "-wal");
    // The log has to be copied while the file is open, because closing the last connection folds
    // it into the database. Were it empty, the rest of the test would prove nothing.
    ASSERT_FALSE(wal.empty());
    ASSERT_EQ(e.Close(pos), Status::kOk);
    std::filesystem::remove(file);
    // Puts the old log back beside a name that no longer has a database, as if the file had been
    // deleted under a running program.
    WriteFile(file + "-wal", wal);

    ASSERT_EQ(Create(e, file, SpecBuffer(20, 512, 1, {{1, 4, 0}})), Status::kOk);
    ASSERT_EQ(Open(e, file, pos), Status::kOk);
    Bytes stat(32);
    uint16_t length = 32;
    ASSERT_EQ(e.Stat(pos, stat, length), Status::kOk);
    // The new file has 20-byte records where the old one had 48, and the old one held 50 records
    // where the new one has none. If the stale log were replayed, one of these two bytes would
    // show it.
    EXPECT_EQ(stat[0], 20);
    EXPECT_EQ(stat[6], 0);
}

TEST_P(EngineTest, CreateWithKeyNumberZeroEmptiesARecordManagerFileNobodyHasOpen) {
    Engine e = MakeEngine();
    ASSERT_EQ(Create(e, file, CustomerSpec()), Status::kOk);
    ASSERT_EQ(Open(e, file, pos), Status::kOk);
    ASSERT_EQ(Insert(e, pos, Customer("GONE")), Status::kOk);

    // The short lock wait keeps the refusal below quick; this engine would otherwise wait its
    // default time for the file that e still holds.
    Engine other = MakeEngine({.lock_wait = std::chrono::milliseconds(20)});
    EXPECT_EQ(Create(other, file, CustomerSpec(), 0), Status::kFileInUse);
    ASSERT_EQ(e.Close(pos), Status::kOk);

    ASSERT_EQ(Create(other, file, SpecBuffer(20, 512, 1, {{1, 4, 1}}), 0), Status::kOk);
    ASSERT_EQ(Open(e, file, pos), Status::kOk);
    Bytes stat(64);
    uint16_t length = 64;
    ASSERT_EQ(e.Stat(pos, stat, length), Status::kOk);
    EXPECT_EQ(stat[0], 20);           // the new record length
    // The record count starts at offset 6, low byte first. The OR of its two low bytes is 0 only
    // when both are 0.
    EXPECT_EQ(stat[6] | stat[7], 0);  // and no records

    if (GetParam() != Backend::kSqlite) return;  // a server keeps no files of other programs
    std::string text = dir.File("README.TXT");
    WriteFile(text, ToBytes("hello\r\n"));
    // Key number 0 permits replacing a record-manager file, not just whatever stands at that name,
    // so the text file has to survive byte for byte.
    EXPECT_EQ(Create(e, text, CustomerSpec(), 0), Status::kNotRecordManagerFile);
    EXPECT_EQ(ReadFile(text), ToBytes("hello\r\n"));
}

TEST_P(SqliteFileTest, ARelativeNameThatLooksLikeAUriIsAPlainFile) {
    auto previous = std::filesystem::current_path();
    // The name has to be relative: a full path would begin with the folder and not with "file:",
    // and could not be taken for a URI. The current folder belongs to the whole process, so it is
    // put back before the result is examined.
    std::filesystem::current_path(dir.path());
    Engine e = MakeEngine();
    // EXPECT and not ASSERT, because a failing ASSERT would return here and leave the following
    // tests in the temporary folder.
    EXPECT_EQ(e.Create(ToBytes("file:X.DAT?mode=memory"), CustomerSpec(), -1), Status::kOk);
    std::filesystem::current_path(previous);
    // If SQLite had read the name as a URI, mode=memory would have given a database in memory and
    // no file on disk.
    EXPECT_TRUE(std::filesystem::exists(dir.File("file:X.DAT?mode=memory")));
}

TEST_P(SqliteFileTest, FileNamesAreDosNamesInAnyCaseAndCodePage437) {
    std::filesystem::create_directories(dir.File("Shop/Data"));
    std::string typed = dir.File("Shop/Data/customer.mas");
    // The whole path is put in capitals, the temporary folder included, so each folder on the way
    // has to be found regardless of case and not just the last name.
    std::transform(typed.begin(), typed.end(), typed.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    Engine e = MakeEngine();
    ASSERT_EQ(Create(e, typed, CustomerSpec()), Status::kOk);
    // Existing folders keep their own spelling, Shop/Data, while the new file gets its name as it
    // was given, in capitals.
    EXPECT_TRUE(std::filesystem::exists(dir.File("Shop/Data/CUSTOMER.MAS")));
    EXPECT_EQ(Create(e, dir.File("shop/data/Customer.Mas"), CustomerSpec()),
              Status::kFileAlreadyExists);
    ASSERT_EQ(Open(e, dir.File("SHOP/data/customer.MAS"), pos), Status::kOk);
    EXPECT_EQ(Insert(e, pos, Customer("ANN")), Status::kOk);
    EXPECT_EQ(e.Close(pos), Status::kOk);
    EXPECT_EQ(std::filesystem::directory_iterator(dir.File("Shop/Data"))->path().filename(),
              "CUSTOMER.MAS")
        << "one file, under the name it was made with";

    // In code page 437 0x99 is a capital O with umlaut and 0xE1 a sharp s. The literal is split
    // because a hex escape takes in every hex digit that follows, and the E of "E.MAS" would be
    // read as part of it.
    ASSERT_EQ(Create(e,
                     dir.File("Shop/GR\x99\xE1"
                              "E.MAS"),
                     CustomerSpec()),
              Status::kOk);
    // On disk the name is in Unicode: the two code page bytes have become U+00D6 and U+00DF.
    EXPECT_TRUE(
        std::filesystem::exists(dir.File("Shop/GR\u00D6\u00DF"
                                         "E.MAS")));
    // 0x94 is the small o with umlaut. Finding the file shows that ignoring case covers the code
    // page's accented letters and not just A to Z.
    EXPECT_EQ(Open(e,
                   dir.File("Shop/gr\x94\xE1"
                            "e.mas"),
                   pos),
              Status::kOk);
    EXPECT_EQ(e.Close(pos), Status::kOk);
}

// --- Open -------------------------------------------------------------------------------------

TEST_P(SqliteFileTest, OpenOfAMissingForeignOrDamagedFileIsAStatusAndChangesNothing) {
    Engine e = MakeEngine();
    EXPECT_EQ(Open(e, dir.File("MISSING.MAS"), pos), Status::kFileNotFound);
    // SQLite by default creates a database it is asked to open, so a mistyped name must not leave
    // a new file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.File("MISSING.MAS")));
    EXPECT_EQ(Open(e, dir.path().string(), pos), Status::kInvalidFileName);

    // Another program's SQLite database.
    std::string other_db = dir.File("OTHER.DB");
    {
        sqlite3* db = nullptr;
        sqlite3_open(other_db.c_str(), &db);
        // A sound SQLite database, but with tables that are not the record manager's. Being
        // readable by SQLite is therefore not enough to be accepted.
        sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    // A record-manager file with its schema page overwritten.
    std::string damaged = dir.File("DAMAGED.MAS");
    ASSERT_EQ(Create(e, damaged, CustomerSpec()), Status::kOk);
    {
        Bytes bytes = ReadFile(damaged);
        ASSERT_GT(bytes.size(), 4096u);
        // The first 100 bytes are SQLite's file header and stay whole; the rest of the first
        // 4096-byte page, where the schema starts, is overwritten. The file still passes for a
        // database at first sight, so the answer is kIoError and not kNotRecordManagerFile.
        std::fill(bytes.begin() + 100, bytes.begin() + 4096, 0x5A);
        WriteFile(damaged, bytes);
    }
    struct Case {
        std::string path;
        Status status;
    } cases[] = {
        {dir.File("TEXT.MAS"), Status::kNotRecordManagerFile},
        {dir.File("EMPTY.MAS"), Status::kNotRecordManagerFile},
        {other_db, Status::kNotRecordManagerFile},
        {damaged, Status::kIoError},
    };
    // These two files are written only now; the other two in the table were made above. 5000 bytes
    // is more than SQLite's header and a first page of 4096, so the text is not refused merely for
    // being short.
    WriteFile(cases[0].path, ToBytes(std::string(5000, 'T')));
    WriteFile(cases[1].path, {});
    for (const Case& c : cases) {
        Bytes before = ReadFile(c.path);
        // Normal, read-only and exclusive opening have to agree on the status, and none of them
        // may write to the file, which is compared after every attempt.
        for (int mode : {0, -2, -4}) {
            EXPECT_EQ(Open(e, c.path, pos, mode), c.status) << c.path << " mode " << mode;
            EXPECT_EQ(ReadFile(c.path), before) << c.path;
        }
        // A log beside the file would mean that an opening had begun to treat it as its own before
        // refusing it.
        EXPECT_FALSE(std::filesystem::exists(c.path + "-wal")) << c.path;
    }
    // Refused openings must not stay registered in the engine. Twelve of them from the table, and
    // the two before it, leave the count at 0.
    EXPECT_EQ(e.open_files(), 0u);
}

TEST_P(EngineTest, OpenModes) {
    Engine e = MakeEngine({.lock_wait = std::chrono::milliseconds(20)});
    ASSERT_EQ(Create(e, file, CustomerSpec()), Status::kOk);
    EXPECT_EQ(Open(e, file, pos, 1), Status::kIncompatibleMode);
    EXPECT_EQ(Open(e, file, pos, -5), Status::kIncompatibleMode);

    // Read-only: reads yes, changes no.
    ASSERT_EQ(Open(e, file, pos, -2), Status::kOk);
    EXPECT_EQ(Insert(e, pos, Customer("A")), Status::kAccessDenied);
    Bytes record;
    // The file is empty, so kEndOfFile is the successful answer of a read here; a refused read
    // would say kAccessDenied as the insert did.
    EXPECT_EQ(Get(e, op::kGetFirst, pos, record), Status::kEndOfFile);
    ASSERT_EQ(e.Close(pos), Status::kOk);

    // Exclusive: nobody else gets in, and nobody may have it open before.
    std::array<uint8_t, 128> other{};
    ASSERT_EQ(Open(e, file, pos, -4), Status::kOk);
    EXPECT_EQ(Insert(e, pos, Customer("MINE")), Status::kOk);
    // The status depends on who comes second. An ordinary opening that meets an exclusive one gets
    // kFileInUse; an exclusive opening that meets an ordinary one, below, gets kIncompatibleMode.
    // Both happen within a single engine.
    EXPECT_EQ(Open(e, file, other, 0), Status::kFileInUse);
    ASSERT_EQ(e.Close(pos), Status::kOk);
    ASSERT_EQ(Open(e, file, other, 0), Status::kOk);
    EXPECT_EQ(Open(e, file, pos, -4), Status::kIncompatibleMode);
    // The refused exclusive opening must not disturb the one that was there first: its block still
    // reads.
    EXPECT_EQ(Get(e, op::kGetFirst, other, record), Status::kOk);
    EXPECT_EQ(record, Customer("MINE"));
}

// --- Position blocks --------------------------------------------------------------------------

TEST_P(EngineTest, APositionBlockThatIsNotAnOpenFileAnswersThree) {
    Engine e = MakeEngine();
    ASSERT_EQ(Create(e, file, CustomerSpec()), Status::kOk);
    // A program may hand in a block it has merely filled with blanks, as BlockCaller does, so
    // arbitrary bytes have to be recognized as no open file.
    std::array<uint8_t, 128> blanks;
    blanks.fill(' ');
    EXPECT_EQ(Insert(e, blanks, Customer("A")), Status::kFileNotOpen);

    ASSERT_EQ(Open(e, file, pos), Status::kOk);
    // Copied while the file is open, so it keeps the bytes Open wrote whatever Close does to pos.
    // The engine itself has to know that the opening they refer to has ended.
    std::array<uint8_t, 128> copy = pos;
    ASSERT_EQ(e.Close(pos), Status::kOk);
    EXPECT_EQ(Insert(e, copy, Customer("A")), Status::kFileNotOpen);
    EXPECT_EQ(e.Close(copy), Status::kFileNotOpen);

    // A block from another engine (another run) is not this one's.
    Engine other = MakeEngine();
    std::array<uint8_t, 128> theirs{};
    ASSERT_EQ(Open(other, file, theirs), Status::kOk);
    // The engine e has the same file open again, so there is a live opening that the other
    // engine's block could be mistaken for. A block has to be tied to its engine, not just to a
    // file or a place in a table.
    ASSERT_EQ(Open(e, file, pos), Status::kOk);
    EXPECT_EQ(Insert(e, theirs, Customer("A")), Status::kFileNotOpen);
    Bytes stat(64);
    uint16_t length = 64;
    EXPECT_EQ(e.Stat(theirs, stat, length), Status::kFileNotOpen);

    Request r;
    r.operation = op::kClose;
    // A block is 128 bytes; 127 is refused even though the opening behind it is valid.
    r.position = std::span<uint8_t>(pos).first(127);
    EXPECT_EQ(e.Call(r), Status::kPositionBlockTooShort);
}

// --- Insert, Update, Delete -------------------------------------------------------------------

TEST_P(EngineTest, InsertChecksEveryBufferBeforeStoring) {
    Engine e = MakeEngine();
    ASSERT_EQ(Create(e, file, CustomerSpec()), Status::kOk);
    ASSERT_EQ(Open(e, file, pos), Status::kOk);
    Bytes key30(30, '.'), key29(29, '.');
    Bytes record = Customer("BROWN");
    // The length has to be exactly the record length of 48: one byte less and one byte more are
    // both refused, with neither padding nor cutting.
    EXPECT_EQ(e.Insert(pos, Bytes(47, ' '), key30, 0), Status::kDataBufferLength);
    EXPECT_EQ(e.Insert(pos, Bytes(49, ' '), key30, 0), Status::kDataBufferLength);
    // Insert hands the key value back in the key buffer, so it needs room for all 30 bytes. With
    // 29 it stores nothing and leaves the buffer alone, as the next line checks.
    EXPECT_EQ(e.Insert(pos, record, key29, 0), Status::kKeyBufferTooShort);
    EXPECT_EQ(key29, Bytes(29, '.'));
    EXPECT_EQ(e.Insert(pos, record, key30, 1), Status::kInvalidKeyNumber);
    // Key number -1 has a meaning for Create but none here: the file has one key, so 0 is the only
    // number allowed.
    EXPECT_EQ(e.Insert(pos, record, key30, -1), Status::kInvalidKeyNumber);
    Bytes got;
    // An empty file after all the refusals shows that the checks came before the storing, and not
    // that a stored record was reported as an error.
    EXPECT_EQ(Get(e, op::kGetFirst, pos, got), Status::kEndOfFile);

    ASSERT_EQ(e.Insert(pos, record, key30, 0), Status::kOk);
    EXPECT_EQ(Text(key30), Text(record).substr(0, 30));
    EXPECT_EQ(e.Insert(pos, record, key30, 0), Status::kDuplicateKey);
    // Another telephone number makes it a different record, but the key covers just the 30 name
    // bytes, and those are taken.
    Bytes same_name = Customer("BROWN", "5550000000");
    EXPECT_EQ(Insert(e, pos, same_name), Status::kDuplicateKey);
    Bytes stat(64);
    uint16_t length = 64;
    ASSERT_EQ(e.Stat(pos, stat, length), Status::kOk);
    EXPECT_EQ(stat[6], 1);  // one record
}

// A file with a unique name key (0, bytes 1-10) and a city key with duplicates (1, 11-15).
class KeyOrderTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The return in the base SetUp ended only that call, so the skip has to be asked for here
        // before the file is made.
        if (IsSkipped()) return;
        // The inherited call helpers have to work with this file's 20-byte records instead of the
        // customer file's 48.
        record_length = 20;
        ASSERT_EQ(Create(e, file, SpecBuffer(20, 512, 2, {{1, 10, 2}, {11, 5, 1 | 2}})),
                  Status::kOk);
        ASSERT_EQ(Open(e, file, pos), Status::kOk);
        // The order of insertion is neither name order nor city order. The three OSLO records go
        // in as CARL, BERT, EVA, which is not alphabetical, so a walk by city shows whether
        // duplicates come by age or by name.
        for (const char* r :
             {"CARL      OSLO 11111", "ANNA      ROME 22222", "BERT      OSLO 33333",
              "DORA      BERN 44444", "EVA       OSLO 55555"})
            ASSERT_EQ(Insert(e, pos, ToBytes(r)), Status::kOk) << r;
    }
    // Walks the whole file with one key from one end.
    std::vector<std::string> Walk(int key, uint16_t first, uint16_t step) {
        // Collects the first four bytes of each record, which is why EVA appears as "EVA ". The
        // walk stops at the first status other than kOk, and that has to be kEndOfFile: an error
        // halfway must not pass for a short file.
        std::vector<std::string> seen;
        Bytes record;
        Status s = Get(e, first, pos, record, key);
        while (s == Status::kOk) {
            seen.push_back(Text(record).substr(0, 4));
            s = Get(e, step, pos, record, key);
        }
        EXPECT_EQ(s, Status::kEndOfFile);
        return seen;
    }

    Engine e = MakeEngine();
};

TEST_P(KeyOrderTest, GetNextAndPreviousFollowKeyOrderWithDuplicatesInInsertionOrder) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Walk(0, op::kGetFirst, op::kGetNext), (V{"ANNA", "BERT", "CARL", "DORA", "EVA "}));
    EXPECT_EQ(Walk(0, op::kGetLast, op::kGetPrevious), (V{"EVA ", "DORA", "CARL", "BERT", "ANNA"}));
    // By city: BERN has DORA, OSLO has CARL, BERT and EVA as they were inserted, ROME has ANNA.
    // The backward walk below has to be the exact reverse, duplicates included.
    EXPECT_EQ(Walk(1, op::kGetFirst, op::kGetNext), (V{"DORA", "CARL", "BERT", "EVA ", "ANNA"}));
    EXPECT_EQ(Walk(1, op::kGetLast, op::kGetPrevious), (V{"ANNA", "EVA ", "BERT", "CARL", "DORA"}));
}

TEST_P(KeyOrderTest, GetReturnsTheKeyValueAndKeepsThePlaceAtTheEnds) {
    Bytes record, key(10, '.');
    Request r;
    Bytes data(20);
    r.position = pos;
    r.data = data;
    r.data_length = 20;
    r.key = key;
    r.key_number = 1;
    r.operation = op::kGetLast;
    ASSERT_EQ(e.Call(r), Status::kOk);
    EXPECT_EQ(Text(key), "ROME .....");  // five key bytes written, the rest untouched
    EXPECT_EQ(r.data_length, 20);
    // ROME is the last city, so there is no next record. The failed call must leave ANNA current:
    // the Get Previous after it gives EVA, the last of the OSLO records, and not ANNA a second
    // time.
    r.operation = op::kGetNext;
    EXPECT_EQ(e.Call(r), Status::kEndOfFile);
    r.operation = op::kGetPrevious;
    ASSERT_EQ(e.Call(r), Status::kOk);
    EXPECT_EQ(Text(data).substr(0, 4), "EVA ");

    // Changing the key path in the middle of a walk goes on from the same record.
    ASSERT_EQ(Get(e, op::kGetPrevious, pos, record, 0), Status::kOk);
    // From EVA, the record before by name is DORA; by city it would have been BERT. The position
    // is the record itself, and the key number of each call decides which order is followed from
    // there.
    EXPECT_EQ(Text(record).substr(0, 4), "DORA");
}

TEST_P(KeyOrderTest, GetEqualFindsTheFirstOfItsDuplicates) {
    Bytes record;
    EXPECT_EQ(Get(e, op::kGetEqual, pos, record, 1, ToBytes("OSLO ")), Status::kOk);
    EXPECT_EQ(Text(record).substr(0, 4), "CARL");
    EXPECT_EQ(Get(e, op::kGetNext, pos, record, 1), Status::kOk);
    EXPECT_EQ(Text(record).substr(0, 4), "BERT");
    EXPECT_EQ(Get(e, op::kGetEqual, pos, record, 0, ToBytes("DORA      ")), Status::kOk);
    EXPECT_EQ(Text(record), "DORA      BERN 44444");
    EXPECT_EQ(Get(e, op::kGetEqual, pos, record, 0, ToBytes("ZACK      ")), Status::kKeyNotFound);
    // The value has to fill the key's 10 bytes. Four bytes are refused as too short, not padded
    // with blanks, although DORA exists.
    EXPECT_EQ(Get(e, op::kGetEqual, pos, record, 0, ToBytes("DORA")), Status::kKeyBufferTooShort);
    // The file has keys 0 and 1, so 2 is the first number out of range.
    EXPECT_EQ(Get(e, op::kGetEqual, pos, record, 2, ToBytes("DORA      ")),
              Status::kInvalidKeyNumber);
}

TEST_P(KeyOrderTest, GetGreaterOrEqualStartsAtTheValueOrTheNextAbove) {
    struct Case {
        int key;
        const char* value;
        Status status;
        const char* found;  // the record's first four bytes
        const char* next;   // what Get Next gives after it
    };
    // "BA" falls between ANNA and BERT and so finds BERT; "CAIRO" falls between BERN and OSLO and
    // finds CARL, the oldest OSLO record, with BERT next by insertion. "ZZ" and "SOFIA" lie above
    // every name and every city, and the answer is then kEndOfFile, not kKeyNotFound.
    const Case cases[] = {
        {0, "BERT      ", Status::kOk, "BERT", "CARL"},  // a unique value itself
        {0, "BA        ", Status::kOk, "BERT", "CARL"},  // the next above
        {0, "          ", Status::kOk, "ANNA", "BERT"},
        {0, "ZZ        ", Status::kEndOfFile, "", ""},
        {1, "OSLO ", Status::kOk, "CARL", "BERT"},  // the first of its duplicates
        {1, "CAIRO", Status::kOk, "CARL", "BERT"},
        {1, "SOFIA", Status::kEndOfFile, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Bytes record;
        ASSERT_EQ(Get(e, op::kGetGreaterOrEqual, pos, record, c.key, ToBytes(c.value)), c.status);
        // Without a record found there is nothing to compare and no place for Get Next to go on
        // from.
        if (c.status != Status::kOk) continue;
        EXPECT_EQ(Text(record).substr(0, 4), c.found);
        ASSERT_EQ(Get(e, op::kGetNext, pos, record, c.key), Status::kOk);
        EXPECT_EQ(Text(record).substr(0, 4), c.next);
    }
}

TEST_P(KeyOrderTest, NextWithoutACurrentRecordIsAPositioningError) {
    std::array<uint8_t, 128> fresh{};
    // A second opening of the file by the same engine has a position of its own. It starts without
    // a current record, whatever pos has done before.
    ASSERT_EQ(Open(e, file, fresh), Status::kOk);
    Bytes record;
    EXPECT_EQ(Get(e, op::kGetNext, fresh, record), Status::kInvalidPositioning);
    EXPECT_EQ(Get(e, op::kGetPrevious, fresh, record), Status::kInvalidPositioning);
    Bytes key(10);
    EXPECT_EQ(e.Update(fresh, ToBytes("ANNA      ROME 00000"), key, 0),
              Status::kInvalidPositioning);
    EXPECT_EQ(e.Delete(fresh, 0), Status::kInvalidPositioning);
}

TEST_P(KeyOrderTest, UpdateAndDeleteWorkOnTheCurrentRecord) {
    Bytes record, key(10);
    ASSERT_EQ(Get(e, op::kGetEqual, pos, record, 0, ToBytes("BERT      ")), Status::kOk);
    // The key number of an Update chooses which key value comes back. Key 1 is the city, so the
    // buffer gets the new "ROME " and not the name.
    ASSERT_EQ(e.Update(pos, ToBytes("BERT      ROME 33333"), key, 1), Status::kOk);
    EXPECT_EQ(Text(key).substr(0, 5), "ROME ");
    // Key 0 is modifiable, so the name may change too, but not to a name that is taken.
    EXPECT_EQ(e.Update(pos, ToBytes("ANNA      ROME 33333"), key, 0), Status::kDuplicateKey);
    // The refused change to ANNA must have left BERT both unchanged and current, since this second
    // try is made without reading the record again.
    ASSERT_EQ(e.Update(pos, ToBytes("BEN       ROME 33333"), key, 0), Status::kOk);
    EXPECT_EQ(Get(e, op::kGetEqual, pos, record, 0, ToBytes("BEN       ")), Status::kOk);
    EXPECT_EQ(Get(e, op::kGetEqual, pos, record, 0, ToBytes("BERT      ")), Status::kKeyNotFound);
    EXPECT_EQ(e.Update(pos, Bytes(19, ' '), key, 0), Status::kDataBufferLength);

    // Delete, then Next goes on from where the record stood; the deleted one is not current.
    ASSERT_EQ(Get(e, op::kGetEqual, pos, record, 0, ToBytes("CARL      ")), Status::kOk);
    ASSERT_EQ(e.Delete(pos, 0), Status::kOk);
    EXPECT_EQ(e.Delete(pos, 0), Status::kInvalidPositioning);
    // CARL is gone, but the place it had in name order is kept: the names are now ANNA, BEN, DORA,
    // EVA, and going on from CARL gives DORA.
    ASSERT_EQ(Get(e, op::kGetNext, pos, record, 0), Status::kOk);
    EXPECT_EQ(Text(record).substr(0, 4), "DORA");
    EXPECT_EQ(Get(e, op::kGetEqual, pos, record, 0, ToBytes("CARL      ")), Status::kKeyNotFound);
}

TEST_P(KeyOrderTest, AKeyThatIsNotModifiableStaysAsItIs) {
    std::string fixed_file = dir.File("FIXED.DAT");
    // Flags 0 lack both 1 (duplicates) and 2 (modifiable), so the name is unique and fixed.
    ASSERT_EQ(Create(e, fixed_file, SpecBuffer(20, 512, 1, {{1, 10, 0}})), Status::kOk);
    std::array<uint8_t, 128> p{};
    ASSERT_EQ(Open(e, fixed_file, p), Status::kOk);
    ASSERT_EQ(Insert(e, p, ToBytes("NAME      xxxxxxxxxx")), Status::kOk);
    Bytes key(10);
    // No Get comes before this: the insert has made its record the current one. The refusal must
    // leave it so, because the next Update relies on it.
    EXPECT_EQ(e.Update(p, ToBytes("OTHER     xxxxxxxxxx"), key, 0), Status::kKeyNotModifiable);
    // Writing the same key value back is allowed. What counts is whether the key bytes differ, not
    // whether the record does.
    EXPECT_EQ(e.Update(p, ToBytes("NAME      yyyyyyyyyy"), key, 0), Status::kOk);
}

TEST_P(KeyOrderTest, AChangeByAnotherProcessSinceTheReadIsAConflict) {
    Engine other = MakeEngine();
    std::array<uint8_t, 128> theirs{};
    ASSERT_EQ(Open(other, file, theirs), Status::kOk);
    Bytes mine, theirs_record, key(10);
    ASSERT_EQ(Get(e, op::kGetEqual, pos, mine, 0, ToBytes("ANNA      ")), Status::kOk);
    // Both programs now hold the same version of ANNA as their current record, and no lock is
    // taken by reading.
    ASSERT_EQ(Get(other, op::kGetEqual, theirs, theirs_record, 0, ToBytes("ANNA      ")),
              Status::kOk);
    ASSERT_EQ(other.Update(theirs, ToBytes("ANNA      ROME 99999"), key, 0), Status::kOk);
    // The record no longer is what e read, so the update is refused instead of silently undoing
    // the other program's 99999.
    EXPECT_EQ(e.Update(pos, ToBytes("ANNA      ROME 00000"), key, 0), Status::kConflict);
    // The other program may go on without reading again, because its own update made the new
    // version its current record.
    ASSERT_EQ(other.Delete(theirs, 0), Status::kOk);
    // A record that has been deleted by someone else is reported as a conflict too, not as a
    // missing key or a lost position.
    EXPECT_EQ(e.Delete(pos, 0), Status::kConflict);
}

TEST_P(KeyOrderTest, SegmentedKeysCompareTheirSegmentsJoined) {
    std::string seg_file = dir.File("SEG.DAT");
    // Key 0: bytes 11-15 then bytes 1-2, duplicates not allowed.
    ASSERT_EQ(Create(e, seg_file, SpecBuffer(20, 512, 1, {{11, 5, 2 | 16}, {1, 2, 2}})),
              Status::kOk);
    std::array<uint8_t, 128> p{};
    ASSERT_EQ(Open(e, seg_file, p), Status::kOk);
    // The joined key is "OSLO B1", "OSLO A1" and "BERN Z9". The first segment decides before the
    // second, so Z9 comes first although Z is the highest letter at the start of the records.
    for (const char* r : {"B1xxxxxxxxOSLO yyyyy", "A1xxxxxxxxOSLO yyyyy", "Z9xxxxxxxxBERN yyyyy"})
        ASSERT_EQ(Insert(e, p, ToBytes(r)), Status::kOk);
    // The bytes outside the two segments differ, but the joined key "OSLO A1" is already there and
    // duplicates are not allowed.
    EXPECT_EQ(Insert(e, p, ToBytes("A1zzzzzzzzOSLO zzzzz")), Status::kDuplicateKey);
    Bytes record;
    std::vector<std::string> order;
    for (Status s = Get(e, op::kGetFirst, p, record); s == Status::kOk;
         s = Get(e, op::kGetNext, p, record))
        order.push_back(Text(record).substr(0, 2));
    EXPECT_EQ(order, (std::vector<std::string>{"Z9", "A1", "B1"}));
    // A search value is the segments one after the other without a separator: 5 bytes of city and
    // 2 bytes of code, 7 in all.
    EXPECT_EQ(Get(e, op::kGetEqual, p, record, 0, ToBytes("OSLO B1")), Status::kOk);
    EXPECT_EQ(Text(record).substr(0, 2), "B1");
}

TEST_P(KeyOrderTest, StatGivesTheSpecificationAndTheCounts) {
    Bytes data(64, 0xEE);
    uint16_t length = 64;
    // Two keys of one segment each need 16 + 2 * 16 = 48 bytes. With 47 nothing at all is written,
    // not even the part that would fit.
    EXPECT_EQ(e.Stat(pos, std::span<uint8_t>(data).first(47), length), Status::kDataBufferLength);
    EXPECT_EQ(data, Bytes(64, 0xEE));
    ASSERT_EQ(e.Stat(pos, data, length), Status::kOk);
    EXPECT_EQ(length, 48);
    // Record length 20, page size 0 + 2 * 256 = 512, 2 keys, and 5 records in the field that
    // starts at offset 6.
    const Bytes expected_head = {20, 0, 0, 2, 2, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 16), expected_head);
    EXPECT_EQ(Bytes(data.begin() + 16, data.begin() + 26),
              (Bytes{1, 0, 10, 0, 2, 0, 5, 0, 0, 0}));  // 5 distinct names
    // The second key's description starts at 16 + 16 = 32. Flags 3 are duplicates (1) plus
    // modifiable (2). The count is of distinct values, so OSLO's three records add 1, as BERN and
    // ROME do.
    EXPECT_EQ(Bytes(data.begin() + 32, data.begin() + 42),
              (Bytes{11, 0, 5, 0, 3, 0, 3, 0, 0, 0}));  // 3 distinct cities
    EXPECT_EQ(data[48], 0xEE);
}

// Stat counts each change of this program at once, with no read between, and the changes
// another program committed.
TEST_P(EngineTest, StatCountsEachOwnChangeAtOnce) {
    Engine e = MakeEngine();
    record_length = 20;
    ASSERT_EQ(Create(e, file, SpecBuffer(20, 512, 2, {{1, 10, 2}, {11, 5, 1 | 2}})), Status::kOk);
    ASSERT_EQ(Open(e, file, pos), Status::kOk);
    EXPECT_EQ(StatRecords(e, pos), 0u);
    ASSERT_EQ(Insert(e, pos, ToBytes("ANNA      ROME 22222")), Status::kOk);
    EXPECT_EQ(StatRecords(e, pos), 1u);
    ASSERT_EQ(Insert(e, pos, ToBytes("BERT      OSLO 33333")), Status::kOk);
    EXPECT_EQ(StatRecords(e, pos), 2u);
    Bytes key(10);
    // Changes the record just inserted, which is current without a read. BERT moves from OSLO to
    // ROME, where ANNA already is, so the distinct cities drop from 2 to 1 while the records stay
    // at 2.
    ASSERT_EQ(e.Update(pos, ToBytes("BERT      ROME 33333"), key, 0), Status::kOk);
    Bytes data(64);
    uint16_t length = 64;
    ASSERT_EQ(e.Stat(pos, data, length), Status::kOk);
    EXPECT_EQ(data[32 + 6], 1) << "one distinct city after the update";
    ASSERT_EQ(e.Delete(pos, 0), Status::kOk);
    EXPECT_EQ(StatRecords(e, pos), 1u);

    // Another program's committed insert is counted at once too.
    Engine other = MakeEngine();
    std::array<uint8_t, 128> other_pos{};
    ASSERT_EQ(Open(other, file, other_pos), Status::kOk);
    ASSERT_EQ(Insert(other, other_pos, ToBytes("CARL      BERN 44444")), Status::kOk);
    // ANNA was left after the delete, and CARL came from the other engine. A count that e kept
    // only from its own changes would still say 1.
    EXPECT_EQ(StatRecords(e, pos), 2u);
    ASSERT_EQ(Insert(e, pos, ToBytes("DORA      BERN 55555")), Status::kOk);
    EXPECT_EQ(StatRecords(e, pos), 3u);
    // The same holds the other way round: this engine made one insert and has to see the other two
    // records.
    EXPECT_EQ(StatRecords(other, other_pos), 3u);
}

TEST_P(EngineTest, VersionAnswersWithoutAFile) {
    Engine e = MakeEngine();
    Bytes data(8, 0xAA);
    // The length is only a result here. The 99 has to be replaced by 0 when no buffer is given,
    // which is allowed and not an error.
    uint16_t length = 99;
    EXPECT_EQ(e.Version({}, length), Status::kOk);
    EXPECT_EQ(length, 0);
    // The answer takes 5 bytes, so 4 are refused with nothing written; with 8 offered, the bytes
    // behind the fifth stay 0xAA.
    EXPECT_EQ(e.Version(std::span<uint8_t>(data).first(4), length), Status::kDataBufferLength);
    EXPECT_EQ(data, Bytes(8, 0xAA));
    ASSERT_EQ(e.Version(data, length), Status::kOk);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(data[4], 'V');
    EXPECT_EQ(data[5], 0xAA);
}

// --- Full disk, damage found later ------------------------------------------------------------

TEST_P(SqliteFileTest, AFullDiskAnswers18AndKeepsEveryInsertThatAnsweredZero) {
    {
        // Made in a scope of its own by an engine without a page limit, so the limit below can
        // affect only the inserts.
        Engine e = MakeEngine();
        ASSERT_EQ(Create(e, file, CustomerSpec()), Status::kOk);
    }
    std::vector<std::string> stored;
    {
        // Twelve database pages stand for the full disk: SQLite refuses to grow a database past
        // its page limit just as it does when the disk has no room.
        Engine e = MakeEngine({.max_page_count = 12});
        ASSERT_EQ(Open(e, file, pos), Status::kOk);
        Status s = Status::kOk;
        for (int i = 0; i < 10000 && s == Status::kOk; ++i) {
            std::string name = Numbered("CUSTOMER ", i);
            s = Insert(e, pos, Customer(name));
            // Only names whose insert answered kOk are kept, since the promise under test is made
            // for those alone. The insert that failed must not appear in the file either, which
            // the exact count further down checks.
            if (s == Status::kOk) stored.push_back(name);
        }
        EXPECT_EQ(s, Status::kDiskFull);
        EXPECT_GT(stored.size(), 10u);
        // Reading goes on; so does a change that needs no room.
        Bytes record;
        EXPECT_EQ(Get(e, op::kGetLast, pos, record), Status::kOk);
        ASSERT_EQ(e.Close(pos), Status::kOk);
    }
    // A new engine without the limit reads what is really in the file, so nothing can come from
    // the first engine's memory.
    Engine e = MakeEngine();
    ASSERT_EQ(Open(e, file, pos), Status::kOk);
    Bytes stat(32);
    uint16_t length = 32;
    ASSERT_EQ(e.Stat(pos, stat, length), Status::kOk);
    EXPECT_EQ(stat[6] | (stat[7] << 8), static_cast<int>(stored.size()));
    Bytes record;
    // The whole 48-byte record serves as the search value. Key 0 uses its first 30 bytes, and a
    // buffer longer than the key is accepted.
    for (const std::string& name : stored)
        ASSERT_EQ(Get(e, op::kGetEqual, pos, record, 0, Customer(name)), Status::kOk) << name;
}

TEST_P(SqliteFileTest, DamageFoundWhileReadingAnswersTwo) {
    Engine e = MakeEngine();
    ASSERT_EQ(Create(e, file, CustomerSpec()), Status::kOk);
    ASSERT_EQ(Open(e, file, pos), Status::kOk);
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(Insert(e, pos, Customer(Numbered("C", i))), Status::kOk);
    ASSERT_EQ(e.Close(pos), Status::kOk);  // the last connection: the log goes into the file

    Bytes bytes = ReadFile(file);
    // The overwriting below starts at 8 * 4096 = 32768, so the file has to be clearly larger for
    // any record or index page to be hit.
    ASSERT_GT(bytes.size(), 40000u);
    // Overwrite the pages past the schema: records and index alike.
    std::fill(bytes.begin() + 8 * 4096, bytes.end(), 0xA5);
    WriteFile(file, bytes);

    // The damage may show at Open or only later in the walk, depending on which pages are read
    // first. Both are accepted, provided the status is kIoError in the end.
    Status s = Open(e, file, pos);
    if (s == Status::kOk) {
        Bytes record;
        Status walk = Get(e, op::kGetFirst, pos, record);
        // The file held 2000 records, so the limit of 3000 is never reached by a proper walk; it
        // stops the test from running forever should damaged pages lead in a circle.
        for (int i = 0; walk == Status::kOk && i < 3000; ++i)
            walk = Get(e, op::kGetNext, pos, record);
        s = walk;
        e.Close(pos);
    }
    EXPECT_EQ(s, Status::kIoError);
    // Meeting damage must change nothing: no repair and no write on Close.
    EXPECT_EQ(ReadFile(file), bytes);
}

// A file with two names (hard links) is never open under both at once: SQLite would keep a log
// beside each name, and the two would lose each other's records. The same name twice, or a
// symbolic link (followed to the name it points at), is one name.
TEST_P(SqliteFileTest, AFileIsNeverOpenUnderTwoOfItsNamesAtOnce) {
    Engine e = MakeEngine();
    ASSERT_EQ(Create(e, file, CustomerSpec()), Status::kOk);
    const std::string linked = dir.File("LINKED.MAS"), pointing = dir.File("POINTING.MAS");
    ASSERT_EQ(link(file.c_str(), linked.c_str()), 0);
    ASSERT_EQ(symlink(file.c_str(), pointing.c_str()), 0);
    ASSERT_EQ(Open(e, file, pos), Status::kOk);
    ASSERT_EQ(Insert(e, pos, Customer("ADAMS")), Status::kOk);
    Engine other = MakeEngine();
    std::array<uint8_t, 128> theirs{};
    EXPECT_EQ(Open(other, linked, theirs), Status::kFileInUse);
    // The file is still open through e. The symbolic link leads to the same name and so to the
    // same log, which is why both turns of the loop succeed where the hard link was refused.
    for (const std::string& same : {file, pointing}) {
        ASSERT_EQ(Open(other, same, theirs), Status::kOk) << same;
        EXPECT_EQ(Insert(other, theirs, Customer(same == file ? "BAKER" : "CLARK")), Status::kOk);
        ASSERT_EQ(other.Close(theirs), Status::kOk);
    }
    ASSERT_EQ(e.Close(pos), Status::kOk);
    // Closed under its first name, it opens under the second, and then not under the first.
    ASSERT_EQ(Open(other, linked, theirs), Status::kOk);
    // ADAMS, BAKER and CLARK were written under the first name. All three are seen under the
    // second because the last Close put the log into the file that both names share.
    EXPECT_EQ(StatRecords(other, theirs), 3u);
    EXPECT_EQ(Open(e, file, pos), Status::kFileInUse);
    // The symbolic link points at the first name, so it is refused along with it while the second
    // name is open.
    EXPECT_EQ(Open(e, pointing, pos), Status::kFileInUse);
    ASSERT_EQ(other.Close(theirs), Status::kOk);
    ASSERT_EQ(Open(e, file, pos), Status::kOk);
    EXPECT_EQ(StatRecords(e, pos), 3u);
    ASSERT_EQ(e.Close(pos), Status::kOk);
}

// The connection's own writes go without the records table's CHECK, but the storage check still
// reads every row against it: a row of the wrong length that another writer left is found, and
// the connection writes and refuses as before afterwards.
TEST_P(SqliteFileTest, TheStorageCheckFindsARowTheTableCheckRefuses) {
    Engine e = MakeEngine();
    ASSERT_EQ(Create(e, file, CustomerSpec()), Status::kOk);
    ASSERT_EQ(Open(e, file, pos), Status::kOk);
    ASSERT_EQ(Insert(e, pos, Customer("ADAMS")), Status::kOk);
    std::string findings;
    EXPECT_EQ(e.CheckStorage(pos, findings), Status::kOk);
    // A storage check without findings gives the single word "ok", and not an empty text.
    EXPECT_EQ(findings, "ok");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db,
                               "PRAGMA ignore_check_constraints=1;"
                               "UPDATE records SET rest = x'00'",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    EXPECT_EQ(e.CheckStorage(pos, findings), Status::kIoError);
    EXPECT_NE(findings.find("CHECK"), std::string::npos) << findings;
    EXPECT_EQ(Insert(e, pos, Customer("BAKER")), Status::kOk);
    Bytes key(255, ' ');
    // Key and length checks belong to the engine and do not need the table's CHECK: 47 bytes are
    // still refused after the storage check has run.
    EXPECT_EQ(e.Insert(pos, Bytes(47, 'X'), key, 0), Status::kDataBufferLength);
    // ADAMS, though its row is damaged, still counts as a record; with BAKER that makes 2, and the
    // refused insert added nothing.
    EXPECT_EQ(StatRecords(e, pos), 2u);
    EXPECT_EQ(e.Close(pos), Status::kOk);
}

// A TEST_P body belongs to the suite it names, so the derived fixtures do not repeat EngineTest's
// tests. Each suite needs its own instantiation, or its tests would not run.
INSTANTIATE_TEST_SUITE_P(Storages, EngineTest, ::testing::Values(Backend::kSqlite, Backend::kPgsql),
                         BackendName);
INSTANTIATE_TEST_SUITE_P(Storages, KeyOrderTest,
                         ::testing::Values(Backend::kSqlite, Backend::kPgsql), BackendName);
INSTANTIATE_TEST_SUITE_P(Storages, SqliteFileTest, ::testing::Values(Backend::kSqlite),
                         BackendName);

// Descriptions that keep records alike, whatever their page size, file flags or preallocation;
// any other difference of the record length or of a key segment makes them unlike.
TEST(FileSpecTest, SameRecordsAndKeysLooksAtTheRecordAndEverySegment) {
    FileSpec base;
    ASSERT_EQ(ParseFileSpec(CustomerSpec(), base), Status::kOk);
    // The changes below reach into keys[0] and its first segment, so an empty list would be an
    // access out of bounds.
    ASSERT_FALSE(base.keys.empty());
    // The order matters: the first three changes keep the records alike, the others do not, and
    // the loop tells them apart by index. A further harmless change has to go in front, and the
    // bound of 3 has to grow with it.
    const std::vector<std::pair<const char*, void (*)(FileSpec&)>> cases = {
        {"page size", [](FileSpec& s) { s.page_size = static_cast<uint16_t>(s.page_size * 2); }},
        {"file flags", [](FileSpec& s) { s.file_flags ^= 1; }},
        {"preallocate", [](FileSpec& s) { s.preallocate = 7; }},
        {"record length", [](FileSpec& s) { ++s.record_length; }},
        {"a key more", [](FileSpec& s) { s.keys.push_back(s.keys.front()); }},
        {"a segment more", [](FileSpec& s) { s.keys[0].segments.push_back({}); }},
        {"position", [](FileSpec& s) { ++s.keys[0].segments[0].position; }},
        {"length", [](FileSpec& s) { --s.keys[0].segments[0].length; }},
        {"flags", [](FileSpec& s) { s.keys[0].segments[0].flags ^= key_flag::kDuplicates; }},
        {"extended type", [](FileSpec& s) { s.keys[0].segments[0].extended_type = 11; }},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // Every change is made to a fresh copy, so a case differs from base in one point only.
        FileSpec other = base;
        cases[i].second(other);
        EXPECT_EQ(SameRecordsAndKeys(base, other), i < 3) << cases[i].first;
        // Compared in both directions, so that an extra key or segment is noticed whichever of the
        // two descriptions has it.
        EXPECT_EQ(SameRecordsAndKeys(other, base), i < 3) << cases[i].first;
    }
}

}  // namespace
}  // namespace vex::recmgr
