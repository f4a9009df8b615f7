// What the layout of the records must keep, against every storage (the order of duplicates
// across deletes and inserts, a place held across the delete of its record, the ends of a run
// of duplicates, Stat's counts after changes of a key), and the SQLite files themselves: a file
// of the first layout opened and worked on, the plans of the finds, and Open's check of the
// whole schema on files that do not match it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "vex/recmgr/engine.h"
#include "vex/recmgr/tests/fixture.h"
#include "vex/recmgr/tests/storages.h"

namespace vex::recmgr {
namespace {

using namespace testing;
using V = std::vector<std::string>;

// A file of 12-byte records: key 0 bytes 1-4 with duplicates, key 1 bytes 3-6 with duplicates
// (half of it inside key 0's bytes), key 2 bytes 7-12 unique. A record is its name (4 bytes),
// "--" and its unique tag, so that key 1 is the name's last two letters and "--".
class DuplicatesTest : public ::testing::TestWithParam<Backend>, public EngineCalls {
  protected:
    void SetUp() override {
        if (GetParam() == Backend::kPgsql && TestServer().empty()) GTEST_SKIP() << kNoServer;
        record_length = 12;
        ASSERT_EQ(
            Create(e, file, SpecBuffer(12, 512, 3, {{1, 4, 1 | 2}, {3, 4, 1 | 2}, {7, 6, 2}})),
            Status::kOk);
        ASSERT_EQ(Open(e, file, pos), Status::kOk);
    }
    static Bytes Record(const std::string& name, const std::string& tag) {
        Bytes r = ToBytes(name + "--" + tag);
        r.resize(12, ' ');
        return r;
    }
    Status Add(const std::string& name, const std::string& tag) {
        return Insert(e, pos, Record(name, tag));
    }
    // The tags of the whole file in the order of `key`, forwards or backwards.
    V Walk(int key, bool forwards = true) {
        V tags;
        Bytes r;
        Status s = Get(e, forwards ? op::kGetFirst : op::kGetLast, pos, r, key);
        while (s == Status::kOk) {
            tags.push_back(Tag(r));
            s = Get(e, forwards ? op::kGetNext : op::kGetPrevious, pos, r, key);
        }
        EXPECT_EQ(s, Status::kEndOfFile);
        return tags;
    }
    static std::string Tag(const Bytes& r) {
        std::string t = Text(r).substr(6);
        return t.substr(0, t.find(' '));
    }
    Status Equal(const std::string& tag) {
        Bytes r, key = ToBytes(tag);
        key.resize(255, ' ');
        return Get(e, op::kGetEqual, pos, r, 2, key);
    }
    // Records, then the distinct values of keys 0, 1 and 2, as Stat reports them.
    std::vector<uint32_t> Counts() {
        Bytes stat(80);
        uint16_t length = 80;
        EXPECT_EQ(e.Stat(pos, stat, length), Status::kOk);
        auto at = [&stat](size_t i) {
            return stat[i] | (stat[i + 1] << 8) | (stat[i + 2] << 16) |
                   (uint32_t{stat[i + 3]} << 24);
        };
        return {at(6), at(16 + 6), at(32 + 6), at(48 + 6)};
    }

    Engine e{MakeTestStorage(GetParam())};
    TempDir dir;
    std::string file = dir.File("DUPS.DAT");
    std::array<uint8_t, 128> pos{};
};

TEST_P(DuplicatesTest, DuplicatesStayInInsertionOrderAcrossDeletesAndInserts) {
    for (const char* t : {"a1", "a2", "a3"})
        ASSERT_EQ(Add("SAME", t), Status::kOk);
    ASSERT_EQ(Add("LESS", "b1"), Status::kOk);
    EXPECT_EQ(Walk(0), (V{"b1", "a1", "a2", "a3"}));

    // Delete the middle one and the last one; new duplicates go after the survivors, and a new
    // record never takes the place (nor the address) of the one deleted at the end.
    ASSERT_EQ(Equal("a2"), Status::kOk);
    ASSERT_EQ(e.Delete(pos, 0), Status::kOk);
    ASSERT_EQ(Equal("a3"), Status::kOk);
    ASSERT_EQ(e.Delete(pos, 0), Status::kOk);
    ASSERT_EQ(Add("SAME", "a4"), Status::kOk);
    ASSERT_EQ(Add("SAME", "a5"), Status::kOk);
    EXPECT_EQ(Walk(0), (V{"b1", "a1", "a4", "a5"}));
    EXPECT_EQ(Walk(0, false), (V{"a5", "a4", "a1", "b1"}));
    // An update that moves a record into a run puts it by its address: b1 is older than a4.
    ASSERT_EQ(Equal("b1"), Status::kOk);
    Bytes key(255);
    ASSERT_EQ(e.Update(pos, Record("SAME", "b1"), key, 0), Status::kOk);
    EXPECT_EQ(Walk(0), (V{"a1", "b1", "a4", "a5"}));
}

TEST_P(DuplicatesTest, APlaceIsHeldAcrossTheDeleteOfItsRecord) {
    for (const char* t : {"a1", "a2", "a3"})
        ASSERT_EQ(Add("SAME", t), Status::kOk);
    ASSERT_EQ(Equal("a2"), Status::kOk);
    ASSERT_EQ(e.Delete(pos, 0), Status::kOk);
    // Another program adds a duplicate meanwhile: it comes after the deleted place, at the end.
    Engine other(MakeTestStorage(GetParam()));
    std::array<uint8_t, 128> theirs{};
    ASSERT_EQ(Open(other, file, theirs), Status::kOk);
    Bytes key(255), r;
    ASSERT_EQ(other.Insert(theirs, Record("SAME", "n1"), key, 0), Status::kOk);
    ASSERT_EQ(Get(e, op::kGetNext, pos, r, 0), Status::kOk);
    EXPECT_EQ(Tag(r), "a3");
    ASSERT_EQ(e.Delete(pos, 0), Status::kOk);
    ASSERT_EQ(Get(e, op::kGetPrevious, pos, r, 0), Status::kOk);
    EXPECT_EQ(Tag(r), "a1");
    ASSERT_EQ(Get(e, op::kGetNext, pos, r, 0), Status::kOk);
    EXPECT_EQ(Tag(r), "n1");
    // The same on key 1, whose value ("ME--") the two share too.
    ASSERT_EQ(Get(e, op::kGetPrevious, pos, r, 1), Status::kOk);
    EXPECT_EQ(Tag(r), "a1");
    ASSERT_EQ(e.Delete(pos, 1), Status::kOk);
    EXPECT_EQ(Get(e, op::kGetPrevious, pos, r, 1), Status::kEndOfFile);
    ASSERT_EQ(Get(e, op::kGetNext, pos, r, 1), Status::kOk);
    EXPECT_EQ(Tag(r), "n1");
    EXPECT_EQ(Walk(0), (V{"n1"}));
}

TEST_P(DuplicatesTest, NextAndPreviousCrossTheEndsOfARunOfDuplicates) {
    const char* names[] = {"BBBB", "CCCC", "BBBB", "AAAA", "CCCC", "BBBB"};
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(Add(names[i], "t" + std::to_string(i)), Status::kOk);
    EXPECT_EQ(Walk(0), (V{"t3", "t0", "t2", "t5", "t1", "t4"}));
    EXPECT_EQ(Walk(0, false), (V{"t4", "t1", "t5", "t2", "t0", "t3"}));
    // Key 1 (bytes 3-6: the name's last two letters and the tag's first two bytes).
    EXPECT_EQ(Walk(1), (V{"t3", "t0", "t2", "t5", "t1", "t4"}));
    Bytes r;
    ASSERT_EQ(Equal("t5"), Status::kOk);  // the last of the run of BBBB
    ASSERT_EQ(Get(e, op::kGetNext, pos, r, 0), Status::kOk);
    EXPECT_EQ(Tag(r), "t1");
    ASSERT_EQ(Get(e, op::kGetPrevious, pos, r, 0), Status::kOk);
    EXPECT_EQ(Tag(r), "t5");
    ASSERT_EQ(Equal("t0"), Status::kOk);  // the first of the run
    ASSERT_EQ(Get(e, op::kGetPrevious, pos, r, 0), Status::kOk);
    EXPECT_EQ(Tag(r), "t3");
    EXPECT_EQ(Get(e, op::kGetPrevious, pos, r, 0), Status::kEndOfFile);
    ASSERT_EQ(Equal("t4"), Status::kOk);
    EXPECT_EQ(Get(e, op::kGetNext, pos, r, 0), Status::kEndOfFile);
    // Get Equal finds the first of a run.
    Bytes key = ToBytes("CCCC");
    key.resize(255, ' ');
    ASSERT_EQ(Get(e, op::kGetEqual, pos, r, 0, key), Status::kOk);
    EXPECT_EQ(Tag(r), "t1");
}

TEST_P(DuplicatesTest, StatCountsFollowChangesOfAKey) {
    using C = std::vector<uint32_t>;  // records, distinct values of keys 0, 1, 2
    EXPECT_EQ(Counts(), (C{0, 0, 0, 0}));
    ASSERT_EQ(Add("AAAA", "1xA"), Status::kOk);
    ASSERT_EQ(Add("AAAA", "1xB"), Status::kOk);
    ASSERT_EQ(Add("BBBB", "2xC"), Status::kOk);
    EXPECT_EQ(Counts(), (C{3, 2, 2, 3}));
    Bytes key(255);
    // Key 0 gains a value, key 1 keeps its value ("AA--").
    ASSERT_EQ(Equal("1xB"), Status::kOk);
    ASSERT_EQ(e.Update(pos, Record("CCAA", "1xB"), key, 0), Status::kOk);
    EXPECT_EQ(Counts(), (C{3, 3, 2, 3}));
    // The last AAAA goes to a value that is there already, on both keys.
    ASSERT_EQ(Equal("1xA"), Status::kOk);
    ASSERT_EQ(e.Update(pos, Record("BBBB", "1xA"), key, 0), Status::kOk);
    EXPECT_EQ(Counts(), (C{3, 2, 2, 3}));
    // An update that keeps every key value changes no count, nor does one refused.
    ASSERT_EQ(e.Update(pos, Record("BBBB", "1xA"), key, 0), Status::kOk);
    EXPECT_EQ(e.Update(pos, Record("BBBB", "2xC"), key, 0), Status::kDuplicateKey);
    EXPECT_EQ(Add("EEEE", "2xC"), Status::kDuplicateKey);
    EXPECT_EQ(Counts(), (C{3, 2, 2, 3}));
    ASSERT_EQ(Add("DDDD", "4xD"), Status::kOk);
    EXPECT_EQ(Counts(), (C{4, 3, 3, 4}));
    // Both keys lose a value and gain one.
    ASSERT_EQ(e.Update(pos, Record("DDEE", "4xD"), key, 0), Status::kOk);
    EXPECT_EQ(Counts(), (C{4, 3, 3, 4}));
    for (const char* t : {"2xC", "1xA"}) {
        ASSERT_EQ(Equal(t), Status::kOk);
        ASSERT_EQ(e.Delete(pos, 0), Status::kOk);
    }
    EXPECT_EQ(Counts(), (C{2, 2, 2, 2}));
}

INSTANTIATE_TEST_SUITE_P(Storages, DuplicatesTest,
                         ::testing::Values(Backend::kSqlite, Backend::kPgsql), BackendName);

// --- SQLite files -----------------------------------------------------------------------------

int Sql(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open(path.c_str(), &db);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc;
}

// The rows of column `column` of a query, joined with "|".
std::string SqlText(const std::string& path, const std::string& sql, int column = 0) {
    sqlite3* db = nullptr;
    sqlite3_stmt* s = nullptr;
    std::string out;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK) {
        while (sqlite3_step(s) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(s, column);
            out +=
                (out.empty() ? "" : "|") + std::string(t ? reinterpret_cast<const char*>(t) : "");
        }
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return out;
}

// A file of the first layout, written as the record manager wrote its files before layout 2:
// the same statements, then `records` inserted one by one. `keys` are (position, length,
// flags) of one-segment keys.
void WriteFirstLayout(const std::string& path, uint16_t record_length,
                      const std::vector<Segment>& keys, const std::vector<std::string>& records) {
    std::string sql =
        "PRAGMA journal_mode=WAL;BEGIN EXCLUSIVE;PRAGMA application_id=1448628806;"
        "PRAGMA user_version=1"
        ";CREATE TABLE file_spec(record_length INTEGER NOT NULL, page_size INTEGER NOT NULL,"
        " file_flags INTEGER NOT NULL, preallocate INTEGER NOT NULL)"
        ";CREATE TABLE key_segments(key_number INTEGER NOT NULL, segment INTEGER NOT NULL,"
        " position INTEGER NOT NULL, length INTEGER NOT NULL, flags INTEGER NOT NULL,"
        " extended_type INTEGER NOT NULL, null_value INTEGER NOT NULL,"
        " PRIMARY KEY(key_number, segment))"
        ";CREATE TABLE records(id INTEGER PRIMARY KEY AUTOINCREMENT, rec BLOB NOT NULL"
        " CHECK(typeof(rec)='blob' AND length(rec)=" +
        std::to_string(record_length) + "))";
    for (size_t k = 0; k < keys.size(); ++k)
        sql += std::string(";CREATE ") + (keys[k].flags & 1 ? "" : "UNIQUE ") + "INDEX key_" +
               std::to_string(k) + " ON records(substr(rec, " + std::to_string(keys[k].position) +
               ", " + std::to_string(keys[k].length) + "))";
    sql += ";INSERT INTO file_spec VALUES(" + std::to_string(record_length) + ", 512, 0, 0)";
    for (size_t k = 0; k < keys.size(); ++k)
        sql += ";INSERT INTO key_segments VALUES(" + std::to_string(k) + ", 0, " +
               std::to_string(keys[k].position) + ", " + std::to_string(keys[k].length) + ", " +
               std::to_string(keys[k].flags) + ", 0, 0)";
    sql += ";COMMIT";
    ASSERT_EQ(Sql(path, sql), SQLITE_OK);
    for (const std::string& r : records)
        ASSERT_EQ(Sql(path, "INSERT INTO records(rec) VALUES(CAST('" + r + "' AS BLOB))"),
                  SQLITE_OK);
}

class SqliteLayoutTest : public ::testing::Test, public EngineCalls {
  protected:
    Engine e{std::make_unique<SqliteStorage>()};
    TempDir dir;
    std::array<uint8_t, 128> pos{};
};

TEST_F(SqliteLayoutTest, AFileOfTheFirstLayoutAnswersEveryOperationAndKeepsItsLayout) {
    // Customers (name key unique, 1-30) with a city key that has duplicates (31-34).
    const std::string file = dir.File("CUSTOMER.MAS");
    std::vector<std::string> customers;
    for (const char* c : {"CARL|OSLO", "ANNA|ROME", "BERT|OSLO", "DORA|BERN"}) {
        std::string name(c, 4), city(c + 5, 4);
        name.resize(30, ' ');
        customers.push_back(name + city + std::string(14, ' '));
    }
    WriteFirstLayout(file, 48, {{1, 30, 2}, {31, 4, 1 | 2}}, customers);
    const std::string schema = SqlText(file, "SELECT sql FROM sqlite_schema ORDER BY name");

    ASSERT_EQ(Open(e, file, pos), Status::kOk);
    auto walk = [this](int key, uint16_t first, uint16_t step) {
        V names;
        Bytes r;
        for (Status s = Get(e, first, pos, r, key); s == Status::kOk; s = Get(e, step, pos, r, key))
            names.push_back(Text(r).substr(0, 4));
        return names;
    };
    EXPECT_EQ(walk(0, op::kGetFirst, op::kGetNext), (V{"ANNA", "BERT", "CARL", "DORA"}));
    EXPECT_EQ(walk(1, op::kGetLast, op::kGetPrevious), (V{"ANNA", "BERT", "CARL", "DORA"}));
    Bytes r, key(255, ' ');
    std::copy_n("OSLO", 4, key.begin());
    ASSERT_EQ(Get(e, op::kGetEqual, pos, r, 1, key), Status::kOk);
    EXPECT_EQ(Text(r).substr(0, 4), "CARL");
    ASSERT_EQ(Get(e, op::kGetNext, pos, r, 1), Status::kOk);
    EXPECT_EQ(Text(r).substr(0, 4), "BERT");
    // Changes: the last record deleted, its address not given again; a duplicate inserted.
    ASSERT_EQ(e.Delete(pos, 1), Status::kOk);
    Bytes eva = ToBytes(std::string("EVA") + std::string(27, ' ') + "OSLO" + std::string(14, ' '));
    ASSERT_EQ(Insert(e, pos, eva), Status::kOk);
    EXPECT_EQ(Insert(e, pos, eva), Status::kDuplicateKey);
    ASSERT_EQ(Get(e, op::kGetEqual, pos, r, 0, eva), Status::kOk);
    Bytes moved = eva;
    std::copy_n("ROME", 4, moved.begin() + 30);
    ASSERT_EQ(e.Update(pos, moved, key, 1), Status::kOk);
    EXPECT_EQ(walk(1, op::kGetFirst, op::kGetNext), (V{"DORA", "CARL", "ANNA", "EVA "}));
    Bytes stat(64);
    uint16_t length = 64;
    ASSERT_EQ(e.Stat(pos, stat, length), Status::kOk);
    EXPECT_EQ(stat[6], 4);       // records
    EXPECT_EQ(stat[16 + 6], 4);  // names
    EXPECT_EQ(stat[32 + 6], 3);  // cities
    ASSERT_EQ(e.Close(pos), Status::kOk);

    EXPECT_EQ(SqlText(file, "SELECT id FROM records ORDER BY id"), "1|2|4|5");
    EXPECT_EQ(SqlText(file, "PRAGMA user_version"), "1");
    EXPECT_EQ(SqlText(file, "SELECT sql FROM sqlite_schema ORDER BY name"), schema);
    EXPECT_EQ(SqlText(file, "PRAGMA integrity_check"), "ok");
}

// A file of layout 2, as the record manager made them before key 0's segments were named in
// the schema and before the insert trigger's two updates: it opens, answers, counts and stays
// of layout 2, its schema as it was.
TEST_F(SqliteLayoutTest, AFileOfLayoutTwoOpensAndKeepsItsLayout) {
    const std::string file = dir.File("TWO.DAT");
    ASSERT_EQ(Create(e, file, SpecBuffer(20, 512, 2, {{1, 10, 2}, {11, 5, 1 | 2}})), Status::kOk);
    EXPECT_EQ(SqlText(file, "PRAGMA user_version"), "3");
    ASSERT_EQ(Sql(file,
                  "PRAGMA writable_schema=ON; UPDATE sqlite_schema SET sql ="
                  " replace(sql, 'CONSTRAINT key0_1_10 ', '') WHERE name = 'records';"
                  " UPDATE sqlite_schema SET sql = replace(sql,"
                  " 'UPDATE counts SET n = n + 1 WHERE item = 0;"
                  " UPDATE counts SET n = max(n, NEW.id) WHERE item = -1;',"
                  " 'UPDATE counts SET n = CASE item WHEN 0 THEN n + 1 ELSE max(n, NEW.id) END"
                  " WHERE item IN (-1, 0);') WHERE name = 'counts_insert';"
                  " PRAGMA writable_schema=OFF; PRAGMA user_version=2"),
              SQLITE_OK);
    const std::string schema = SqlText(file, "SELECT sql FROM sqlite_schema ORDER BY name");
    ASSERT_EQ(schema.find("CONSTRAINT"), std::string::npos);
    ASSERT_NE(schema.find("IN (-1, 0)"), std::string::npos);
    ASSERT_EQ(Open(e, file, pos), Status::kOk);
    record_length = 20;
    ASSERT_EQ(Insert(e, pos, ToBytes("ANNA      ROME 22222")), Status::kOk);
    ASSERT_EQ(Insert(e, pos, ToBytes("BERT      ROME 33333")), Status::kOk);
    Bytes r;
    ASSERT_EQ(Get(e, op::kGetLast, pos, r, 0), Status::kOk);
    EXPECT_EQ(Text(r), "BERT      ROME 33333");
    ASSERT_EQ(e.Close(pos), Status::kOk);
    EXPECT_EQ(SqlText(file, "PRAGMA user_version"), "2");
    // The last id, the records and key 1's one value (ROME), as the old trigger kept them.
    EXPECT_EQ(SqlText(file, "SELECT n FROM counts ORDER BY item"), "2|2|1");
    // A load into the file held alone drops the triggers and makes them again with their text.
    {
        SqliteStorage storage;
        std::unique_ptr<StoredFile> f;
        ASSERT_EQ(storage.Open(file, OpenMode::kExclusive, f), Status::kOk);
        const std::string more = "CARL      OSLO 44444";
        bool given = false;
        uint64_t count = 0;
        ASSERT_EQ(f->InsertAll(
                      [&](std::span<const uint8_t>& out) {
                          if (given) return Status::kEndOfFile;
                          given = true;
                          out = {reinterpret_cast<const uint8_t*>(more.data()), more.size()};
                          return Status::kOk;
                      },
                      count),
                  Status::kOk);
        EXPECT_EQ(count, 1u);
    }
    EXPECT_EQ(SqlText(file, "SELECT n FROM counts ORDER BY item"), "3|3|2");
    EXPECT_EQ(SqlText(file, "SELECT sql FROM sqlite_schema ORDER BY name"), schema);
    EXPECT_EQ(SqlText(file, "PRAGMA integrity_check"), "ok");
}

// The plans of every find, in both layouts, on a file with a unique key, a key with duplicates
// that lies half in key 0 and a segmented unique key: each is a seek or a walk of an index in
// its order, never a scan of the records nor a sort.
TEST_F(SqliteLayoutTest, EveryFindIsASeekInItsIndex) {
    const Bytes spec_buffer =
        SpecBuffer(20, 512, 3, {{1, 6, 2}, {4, 6, 1 | 2}, {15, 2, 2 | 16}, {11, 3, 2}});
    FileSpec spec;
    ASSERT_EQ(ParseFileSpec(spec_buffer, spec), Status::kOk);
    const std::string old_file = dir.File("OLD.DAT"), new_file = dir.File("NEW.DAT");
    WriteFirstLayout(old_file, 20, {{1, 6, 2}, {4, 6, 1 | 2}}, {});
    ASSERT_EQ(Create(e, new_file, spec_buffer), Status::kOk);
    FileSpec two_keys = spec;
    two_keys.keys.resize(2);
    for (auto [path, version, s] : {std::tuple{old_file, 1, two_keys}, {new_file, 2, spec}}) {
        const std::vector<std::string> queries = SqliteStorage::FindQueries(s, version);
        ASSERT_EQ(queries.size(), s.keys.size() * 5 + 2);  // and two more for key 1
        for (const std::string& q : queries) {
            const std::string plan = SqlText(path, "EXPLAIN QUERY PLAN " + q, 3);
            SCOPED_TRACE(q + "\n" + plan);
            ASSERT_FALSE(plan.empty());
            EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos);
            if (q.find("WHERE") != std::string::npos)
                EXPECT_EQ(plan.find("SCAN"), std::string::npos);
            else
                EXPECT_TRUE(plan.find("USING INDEX") != std::string::npos || version == 2);
        }
    }
}

// An insert takes the id after the last one given out, kept in counts; when another connection
// has taken that row away since the open, the insert answers 2 and adds nothing.
TEST_F(SqliteLayoutTest, AnInsertTakesTheIdAfterTheLastAndWithoutItAddsNothing) {
    const std::string file = dir.File("IDS.DAT");
    ASSERT_EQ(Create(e, file, SpecBuffer(20, 512, 1, {{1, 10, 2}})), Status::kOk);
    ASSERT_EQ(Open(e, file, pos), Status::kOk);
    record_length = 20;
    ASSERT_EQ(Insert(e, pos, ToBytes("ANNA      ROME 11111")), Status::kOk);
    ASSERT_EQ(Sql(file, "UPDATE counts SET n = 41 WHERE item = -1"), SQLITE_OK);
    ASSERT_EQ(Insert(e, pos, ToBytes("BERT      ROME 22222")), Status::kOk);
    EXPECT_EQ(SqlText(file, "SELECT id FROM records ORDER BY id"), "1|42");
    EXPECT_EQ(SqlText(file, "SELECT n FROM counts WHERE item = -1"), "42");
    ASSERT_EQ(Sql(file, "DELETE FROM counts WHERE item = -1"), SQLITE_OK);
    EXPECT_EQ(Insert(e, pos, ToBytes("CARL      ROME 33333")), Status::kIoError);
    EXPECT_EQ(SqlText(file, "SELECT count(*) FROM records"), "2");
    EXPECT_EQ(e.Close(pos), Status::kOk);
}

// Files that carry the record manager's mark but not the schema their layout and description
// call for, or a description that Create could not have been given or that no longer says how
// the records are kept: Open answers 2 (or 30 for a layout it does not know) in every mode,
// says what it found, and changes not a byte.
TEST_F(SqliteLayoutTest, OpenChecksTheWholeSchemaBeforeItChangesAnything) {
    const Bytes two_keys = SpecBuffer(20, 512, 2, {{1, 10, 2}, {11, 5, 1 | 2}});
    const Bytes one_key = SpecBuffer(20, 512, 1, {{1, 10, 2}});
    struct Case {
        const char* what;
        int layout;  // 0: no tables, 1: first layout (customer file), 2: new layout (two keys),
                     // 3: new layout (one key)
        const char* sql;
        Status status;
    } cases[] = {
        {"the mark and nothing else", 0, "PRAGMA application_id=1448628806", Status::kIoError},
        {"first layout, key index dropped", 1, "DROP INDEX key_0", Status::kIoError},
        {"first layout, key index not unique", 1,
         "DROP INDEX key_0; CREATE INDEX key_0 ON records(substr(rec, 1, 30))", Status::kIoError},
        {"key index dropped", 2, "DROP INDEX key_1", Status::kIoError},
        {"key index over other bytes", 2,
         "DROP INDEX key_1; CREATE INDEX key_1 ON records(substr(rest, 1, 4), id)",
         Status::kIoError},
        {"key index made unique", 2,
         "DROP INDEX key_1; CREATE UNIQUE INDEX key_1 ON records(substr(rest, 1, 5), id)",
         Status::kIoError},
        {"a trigger dropped", 2, "DROP TRIGGER counts_delete", Status::kIoError},
        {"a count gone", 2, "DELETE FROM counts WHERE item = 0", Status::kIoError},
        {"a key's description gone", 2, "DELETE FROM key_segments WHERE key_number = 1",
         Status::kIoError},
        {"another record length", 2, "UPDATE file_spec SET record_length = 21", Status::kIoError},
        {"the description gone", 2, "DROP TABLE file_spec", Status::kIoError},
        {"an index of someone else's", 2, "CREATE INDEX extra ON records(id)", Status::kIoError},
        {"first layout, key 0 moved one byte", 1,
         "UPDATE key_segments SET position = 2 WHERE key_number = 0", Status::kIoError},
        {"first layout, key 0 a byte shorter", 1,
         "UPDATE key_segments SET length = 29 WHERE key_number = 0", Status::kIoError},
        {"first layout, a flag Create refuses", 1,
         "UPDATE key_segments SET flags = flags | 64 WHERE key_number = 0", Status::kIoError},
        {"key 0 moved one byte", 2, "UPDATE key_segments SET position = 2 WHERE key_number = 0",
         Status::kIoError},
        {"key 0 a byte longer", 2, "UPDATE key_segments SET length = 11 WHERE key_number = 0",
         Status::kIoError},
        {"the only key moved one byte", 3, "UPDATE key_segments SET position = 2",
         Status::kIoError},
        {"the only key a byte shorter", 3, "UPDATE key_segments SET length = 9", Status::kIoError},
        {"key 1 moved one byte", 2, "UPDATE key_segments SET position = 12 WHERE key_number = 1",
         Status::kIoError},
        {"an extended type out of range", 2,
         "UPDATE key_segments SET extended_type = 300 WHERE key_number = 1", Status::kIoError},
        {"flags out of range", 2, "UPDATE key_segments SET flags = 70000 WHERE key_number = 1",
         Status::kIoError},
        {"a single segment said to be followed by another", 2,
         "UPDATE key_segments SET flags = flags | 16 WHERE key_number = 1", Status::kIoError},
        {"a key number skipped", 2, "UPDATE key_segments SET key_number = 2 WHERE key_number = 1",
         Status::kIoError},
        {"a page size Create refuses", 2, "UPDATE file_spec SET page_size = 100", Status::kIoError},
        {"a value that is not a number", 2, "UPDATE file_spec SET preallocate = 'x'",
         Status::kIoError},
        {"no layout version", 2, "PRAGMA user_version=0", Status::kIoError},
        {"a later layout", 2, "PRAGMA user_version=4", Status::kNotRecordManagerFile},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = dir.File("F" + std::to_string(++n) + ".DAT");
        if (c.layout == 1)
            WriteFirstLayout(file, 48, {{1, 30, 2}}, {std::string(48, 'A'), std::string(48, 'B')});
        if (c.layout >= 2) {
            ASSERT_EQ(Create(e, file, c.layout == 2 ? two_keys : one_key), Status::kOk);
            ASSERT_EQ(Open(e, file, pos), Status::kOk);
            record_length = 20;
            ASSERT_EQ(Insert(e, pos, ToBytes("ANNA      ROME 22222")), Status::kOk);
            ASSERT_EQ(e.Close(pos), Status::kOk);
        }
        ASSERT_EQ(Sql(file, c.sql), SQLITE_OK);
        const Bytes before = ReadFile(file);
        ASSERT_FALSE(before.empty());
        for (int mode : {0, -2, -4}) {
            EXPECT_EQ(Open(e, file, pos, mode), c.status) << "mode " << mode;
            EXPECT_EQ(ReadFile(file), before) << "mode " << mode;
        }
        // The storage says what it found.
        if (c.status == Status::kIoError) {
            EXPECT_NE(e.storage().OpenFault(), "");
        }
        EXPECT_EQ(e.open_files(), 0u);
    }
}

}  // namespace
}  // namespace vex::recmgr
