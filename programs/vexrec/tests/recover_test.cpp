// vexrec recover on files damaged in many ways, each compared with what a plain read of the
// undamaged file gave: no record that was not there, every record of the pages still readable.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <span>

#include "programs/vexrec/tests/run_vexrec.h"

namespace vex::vexrec {
namespace {

using namespace vex::vexrec::testing;

struct Page {
    std::string name, type;
    int number = 0, cells = 0;
};

// The pages of a file (undamaged) as SQLite's dbstat sees them, and its page size.
std::vector<Page> Pages(const std::string& file, int& page_size) {
    std::vector<Page> pages;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(("file:" + file + "?immutable=1").c_str(), &db,
                              SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr),
              SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(
        sqlite3_prepare_v2(db, "SELECT name, pagetype, pageno, ncell FROM dbstat", -1, &s, nullptr),
        SQLITE_OK);
    while (sqlite3_step(s) == SQLITE_ROW)
        pages.push_back({reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                         reinterpret_cast<const char*>(sqlite3_column_text(s, 1)),
                         sqlite3_column_int(s, 2), sqlite3_column_int(s, 3)});
    sqlite3_finalize(s);
    EXPECT_EQ(sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &s, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(s), SQLITE_ROW);
    page_size = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return pages;
}

void Sql(const std::string& file, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

void Overwrite(std::string& bytes, int page, int page_size) {
    std::mt19937 random(page);
    for (int i = 0; i < page_size; ++i)
        bytes[static_cast<size_t>((page - 1) * page_size + i)] = static_cast<char>(random());
}

// The leaf pages of `table` in file order.
std::vector<Page> Leaves(const std::vector<Page>& pages, const std::string& table) {
    std::vector<Page> out;
    for (const Page& p : pages)
        if (p.name == table && p.type == "leaf") out.push_back(p);
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.number < b.number; });
    return out;
}

struct Damage {
    const char* name;
    // Changes the file's bytes (or the file itself); answers the fewest records a recovery
    // must give back.
    std::function<size_t(const std::string& file, std::string& bytes,
                         const std::vector<Page>& pages, int page_size, size_t total)>
        apply;
    bool needs_description = false;  // the file's own is lost: recovered with --like
};

const Damage kDamages[] = {
    {"a leaf of the records overwritten",
     [](const std::string&, std::string& bytes, const std::vector<Page>& pages, int size,
        size_t total) {
         const auto leaves = Leaves(pages, "records");
         const Page& hit = leaves[leaves.size() / 2];
         Overwrite(bytes, hit.number, size);
         return total - static_cast<size_t>(hit.cells);
     }},
    {"three leaves overwritten, the first and the last among them",
     [](const std::string&, std::string& bytes, const std::vector<Page>& pages, int size,
        size_t total) {
         const auto leaves = Leaves(pages, "records");
         size_t lost = 0;
         for (const Page* hit : {&leaves.front(), &leaves[leaves.size() / 3], &leaves.back()}) {
             Overwrite(bytes, hit->number, size);
             lost += static_cast<size_t>(hit->cells);
         }
         return total - lost;
     }},
    {"the table's inner page overwritten",
     [](const std::string&, std::string& bytes, const std::vector<Page>& pages, int size,
        size_t total) {
         // Its entries (layout 2 keeps rows in inner pages too) are lost with it; the leaves
         // below it are read from the pages.
         for (const Page& p : pages)
             if (p.name == "records" && p.type == "internal") {
                 Overwrite(bytes, p.number, size);
                 total -= static_cast<size_t>(p.cells);
             }
         return total;
     }},
    {"cut short",
     [](const std::string&, std::string& bytes, const std::vector<Page>& pages, int size, size_t) {
         const int keep = static_cast<int>(bytes.size() / static_cast<size_t>(size)) * 2 / 3;
         bytes.resize(static_cast<size_t>(keep * size));
         size_t readable = 0;
         for (const Page& p : Leaves(pages, "records"))
             if (p.number <= keep) readable += static_cast<size_t>(p.cells);
         return readable;
     }},
    {"the leaves of a key's index overwritten",
     [](const std::string&, std::string& bytes, const std::vector<Page>& pages, int size,
        size_t total) {
         for (const Page& p : Leaves(pages, "key_1"))
             Overwrite(bytes, p.number, size);
         return total;
     }},
    {"a key's index dropped",
     [](const std::string& file, std::string& bytes, const std::vector<Page>&, int, size_t total) {
         Sql(file, "DROP INDEX key_2");
         bytes = Slurp(file);
         return total;
     }},
    {"the description lost",
     [](const std::string& file, std::string& bytes, const std::vector<Page>&, int, size_t total) {
         Sql(file, "DROP TABLE key_segments");
         bytes = Slurp(file);
         return total;
     },
     true},
};

// Each damage done to a copy of `made`/GOOD.MAS (whose description is `json`) and recovered.
void RecoverEach(const TempFolder& made, const char* json, std::span<const Damage> damages) {
    const recmgr::FileSpec spec = Spec(json);
    const Contents good = Read(made / "GOOD.MAS");
    ASSERT_GE(good.records.size(), 1000u);
    const std::set<std::string> all(good.records.begin(), good.records.end());
    int page_size = 0;
    const std::vector<Page> pages = Pages(made / "GOOD.MAS", page_size);
    const std::string undamaged = Slurp(made / "GOOD.MAS");

    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        TempFolder folder;
        fs::create_directory(folder.path / "in");
        const std::string file = folder / "in/BAD.MAS";
        Write(file, undamaged);
        std::string bytes = undamaged;
        const size_t least = d.apply(file, bytes, pages, page_size, good.records.size());
        Write(file, bytes);
        ASSERT_NE(Vexrec(folder, {"check", "in/BAD.MAS"}).exit_status, 0)
            << "the damage went unnoticed";
        if (&d == &damages.front()) {
            // A copy stops at the damage with the record manager's status, and says what to do.
            Outcome copied = Vexrec(folder, {"copy", "in/BAD.MAS", "COPY.MAS"});
            EXPECT_EQ(copied.exit_status, 3) << copied.err;
            EXPECT_NE(copied.err.find("vexrec recover in/BAD.MAS NEW"), std::string::npos)
                << copied.err;
        }
        Write(file, bytes);  // as it was before check and copy looked

        if (d.needs_description) {
            Outcome alone = Vexrec(folder, {"recover", "in/BAD.MAS", "NEW.MAS"});
            EXPECT_EQ(alone.exit_status, 1);
            EXPECT_NE(alone.err.find("--like"), std::string::npos) << alone.err;
            EXPECT_FALSE(fs::exists(folder / "NEW.MAS"));
            Write(folder / "LIKE.JSON", json);
        }
        std::vector<std::string> args = {"recover", "in/BAD.MAS", "NEW.MAS"};
        if (d.needs_description) args.insert(args.end(), {"--from", "LIKE.JSON"});
        Outcome o = Vexrec(folder, args);
        ASSERT_EQ(o.exit_status, 0) << o.err;
        const Contents back = Read(folder / "NEW.MAS");
        ASSERT_EQ(back.opened, recmgr::Status::kOk);
        ASSERT_EQ(back.read, recmgr::Status::kOk);
        EXPECT_TRUE(recmgr::SameRecordsAndKeys(back.spec, spec));
        size_t invented = 0;
        for (const std::string& r : back.records)
            invented += all.count(r) == 0;
        EXPECT_EQ(invented, 0u);
        EXPECT_GE(back.records.size(), least) << o.out;
        EXPECT_NE(o.out.find("recovered " + std::to_string(back.records.size()) + " records"),
                  std::string::npos)
            << o.out;
        if (least == good.records.size()) {
            EXPECT_EQ(back.records, good.records);
        }
        // The damaged file only read: the same bytes, and nothing beside it.
        EXPECT_EQ(Slurp(file), bytes);
        std::vector<std::string> beside;
        for (const auto& entry : fs::directory_iterator(folder.path / "in"))
            beside.push_back(entry.path().filename().string());
        EXPECT_EQ(beside, std::vector<std::string>{"BAD.MAS"});

        // And the recovered file in the damaged one's place.
        Outcome replaced = Vexrec(folder, {"copy", "NEW.MAS", "in/BAD.MAS", "--replace"});
        ASSERT_EQ(replaced.exit_status, 0) << replaced.err;
        EXPECT_EQ(Read(file).records, back.records);
    }
}

TEST(Recover, EveryRecordOfTheReadablePagesAndNoneThatWasNotThere) {
    TempFolder made;
    const recmgr::FileSpec spec = Spec(kKeys);
    MakeFile(made / "GOOD.MAS", spec, Made(3000, spec.record_length));
    RecoverEach(made, kKeys, kDamages);
}

// Deleted records linger in the pages SQLite has put on its free list: none comes back.
TEST(Recover, DeletedRecordsStayDeleted) {
    TempFolder made;
    const recmgr::FileSpec spec = Spec(kKeys);
    MakeFile(made / "GOOD.MAS", spec, Made(3000, spec.record_length));
    // Records 0 to 1535 (key 0 begins with their number).
    Sql(made / "GOOD.MAS", "DELETE FROM records WHERE k0 < x'000600'");
    ASSERT_EQ(Read(made / "GOOD.MAS").records.size(), 3000u - 1536u);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((made / "GOOD.MAS").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA freelist_count", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_GT(sqlite3_column_int(s, 0), 10) << "no pages were freed";
    sqlite3_finalize(s);
    sqlite3_close(db);
    RecoverEach(made, kKeys, std::span(kDamages).first(3));
}

// A file of the first layout, records(id, rec), as the record manager wrote them before the
// records were kept in key 0's order.
TEST(Recover, AFileOfTheFirstLayout) {
    TempFolder made;
    const char* const kJson = R"({"record_length": 40, "page_size": 512, "keys": [
        {"segments": [{"position": 1, "length": 8, "flags": 0}]}]})";
    Sql(made / "GOOD.MAS",
        "PRAGMA journal_mode=WAL;BEGIN EXCLUSIVE;PRAGMA application_id=1448628806;"
        "PRAGMA user_version=1"
        ";CREATE TABLE file_spec(record_length INTEGER NOT NULL, page_size INTEGER NOT NULL,"
        " file_flags INTEGER NOT NULL, preallocate INTEGER NOT NULL)"
        ";CREATE TABLE key_segments(key_number INTEGER NOT NULL, segment INTEGER NOT NULL,"
        " position INTEGER NOT NULL, length INTEGER NOT NULL, flags INTEGER NOT NULL,"
        " extended_type INTEGER NOT NULL, null_value INTEGER NOT NULL,"
        " PRIMARY KEY(key_number, segment))"
        ";CREATE TABLE records(id INTEGER PRIMARY KEY AUTOINCREMENT, rec BLOB NOT NULL"
        " CHECK(typeof(rec)='blob' AND length(rec)=40))"
        ";CREATE UNIQUE INDEX key_0 ON records(substr(rec, 1, 8))"
        ";INSERT INTO file_spec VALUES(40, 512, 0, 0)"
        ";INSERT INTO key_segments VALUES(0, 0, 1, 8, 0, 0, 0)"
        ";WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 3000)"
        " INSERT INTO records(rec) SELECT CAST(printf('%08d%032d', (x * 7919) % 3001,"
        " abs(random()) % 100000000) AS BLOB) FROM n"
        ";COMMIT");
    RecoverEach(made, kJson, std::span(kDamages).first(4));
}

// Bytes changed here and there: pages that still look like pages, in the wrong order or with
// wrong pointers. recover ends (a walk that was led backwards once went round for ever), and
// gives back no more records than there were.
TEST(Recover, ScatteredChangesEndTheWalkAndGiveNoMoreThanThereWere) {
    TempFolder folder;
    const recmgr::FileSpec spec = Spec(R"({"record_length": 48, "page_size": 1024, "keys": [
        {"segments": [{"position": 1, "length": 30, "flags": 0}]},
        {"segments": [{"position": 31, "length": 10, "flags": 1}]},
        {"segments": [{"position": 41, "length": 8, "flags": 0}]}]})");
    Records records;
    for (int i = 0; i < 3000; ++i) {
        char name[8], number[8];
        std::snprintf(name, sizeof name, "n%05d", i);
        std::snprintf(number, sizeof number, "%d", i);
        records.push_back(name + std::string(30 - std::strlen(name), ' ') + number +
                          std::string(10 - std::strlen(number), ' ') +
                          std::string(8 - std::strlen(number), ' ') + number);
    }
    MakeFile(folder / "GOOD.MAS", spec, records);
    const std::string good = Slurp(folder / "GOOD.MAS");
    for (unsigned seed = 0; seed < 200; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        std::string bytes = good;
        for (int i = 0; i < (seed % 2 ? 400 : 50); ++i)
            bytes[random() % bytes.size()] = static_cast<char>(random());
        Write(folder / "BAD.MAS", bytes);
        fs::remove(folder / "NEW.MAS");
        Outcome o = Vexrec(folder, {"recover", "BAD.MAS", "NEW.MAS"});
        ASSERT_TRUE(o.exit_status == 0 || o.exit_status == 1) << o.err;
        if (o.exit_status == 0) {
            EXPECT_LE(Read(folder / "NEW.MAS").records.size(), 3000u);
        }
    }
}

TEST(Recover, RefusesATargetThatExistsOrIsTheDamagedFile) {
    TempFolder folder;
    MakeFile(folder / "A.MAS", Spec(kCustomer), Made(10, 48));
    MakeFile(folder / "B.MAS", Spec(kCustomer), {});
    for (const char* target : {"B.MAS", "A.MAS", "a.mas"}) {
        SCOPED_TRACE(target);
        Outcome o = Vexrec(folder, {"recover", "A.MAS", target});
        EXPECT_EQ(o.exit_status, 1);
        EXPECT_NE(o.err.find("nothing was changed"), std::string::npos) << o.err;
    }
    EXPECT_EQ(Read(folder / "A.MAS").records.size(), 10u);
    EXPECT_TRUE(Read(folder / "B.MAS").records.empty());
    // The damaged file named in any case, as the record manager finds it.
    Outcome whole = Vexrec(folder, {"recover", "a.mas", "C.MAS"});
    ASSERT_EQ(whole.exit_status, 0) << whole.err;
    EXPECT_NE(whole.out.find("lost: 0"), std::string::npos) << whole.out;
    EXPECT_EQ(Read(folder / "C.MAS").records, Read(folder / "A.MAS").records);
}

// Records a program committed into the file's write-ahead log are the file's too, by whatever
// name the file is given: the log is the one beside the file itself, not beside a link to it.
TEST(Recover, TheLogOfAFileGivenThroughASymbolicLink) {
    TempFolder folder;
    const recmgr::FileSpec spec = Spec(kCustomer);
    MakeFile(folder / "B.MAS", spec, Made(30, 48));
    ASSERT_EQ(Vexrec(folder, {"save", "B.MAS", "B.SAV"}).exit_status, 0);
    MakeFile(folder / "A.MAS", spec, {});
    // A connection held open keeps what the load commits in the log.
    sqlite3* held = nullptr;
    ASSERT_EQ(sqlite3_open_v2((folder / "A.MAS").c_str(), &held, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(held, "SELECT count(*) FROM records", nullptr, nullptr, nullptr),
              SQLITE_OK);
    const Outcome load = Vexrec(folder, {"load", "A.MAS", "B.SAV", "--append"});
    ASSERT_EQ(load.exit_status, 0) << load.err;
    ASSERT_GT(fs::file_size(folder / "A.MAS-wal"), 0u);
    fs::create_directory(folder.path / "sub");
    fs::create_symlink("../A.MAS", folder.path / "sub" / "LINK.MAS");
    const Outcome o = Vexrec(folder, {"recover", "sub/LINK.MAS", "NEW.MAS"});
    sqlite3_close(held);
    ASSERT_EQ(o.exit_status, 0) << o.err;
    EXPECT_EQ(Read(folder / "NEW.MAS").records, Read(folder / "B.MAS").records) << o.out;
}

}  // namespace
}  // namespace vex::vexrec
