// The PostgreSQL storage's own behaviour: its tables, locks held by other sessions, lost
// connections, names that look like SQL, and several workstations (processes) at once.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "vex/recmgr/tests/storages.h"
#include "vex/recmgr/tests/worker_process.h"

namespace vex::recmgr {
namespace {

using namespace testing;
using std::chrono::milliseconds;

// The fixture keeps two views of the server: the engine or storage under test with sessions of its
// own, and `raw`, a plain session that checks what was stored and plays the other workstation by
// holding locks or cutting sessions. Googletest builds a new fixture object for each test, so
// `raw`, the folder and the position block start fresh, while the database itself is shared.
class PgTest : public ::testing::Test {
  protected:
    // GTEST_SKIP returns from SetUp and keeps the test body from running. It has to come before
    // the check of `raw`, which cannot be connected when no server is configured.
    void SetUp() override {
        if (TestServer().empty()) GTEST_SKIP() << kNoServer;
        ASSERT_TRUE(raw.ok());
    }

    // Takes the raw specification buffer an application would pass to Create and parses it for the
    // tests that call PgStorage directly. A parse failure is recorded with EXPECT, since ASSERT
    // cannot be used in a function that returns a value.
    static FileSpec Spec(const Bytes& buffer) {
        FileSpec spec;
        EXPECT_EQ(ParseFileSpec(buffer, spec), Status::kOk);
        return spec;
    }
    // The ids (values of `id`) and records of a file, through a session of its own.
    std::string Table(const std::string& name) { return "recmgr_records_" + raw.FileId(name); }
    // Ends this test process's storage sessions as a server restart would, and waits until
    // they are gone.
    int TerminateOurSessions() {
        // The second argument makes pg_terminate_backend wait up to 10 seconds for each session to
        // end, so the next call of a test meets a dead connection and not one still dying. The
        // sessions are found by application name; excluding pg_backend_pid() keeps `raw`, which
        // runs this query, alive. The result is the number of sessions found, which callers
        // require to be at least 1, as otherwise nothing was cut.
        return std::stoi(
            raw.Query("SELECT count(pg_terminate_backend(pid, 10000)) FROM pg_stat_activity"
                      " WHERE application_name = $1 AND pid <> pg_backend_pid()",
                      {TestPgOptions().application_name}));
    }

    // Statements through this session commit by themselves unless a test sends BEGIN; a test that
    // does so holds its locks until its own COMMIT or ROLLBACK.
    RawSession raw;
    TempDir dir;
    // Initialised from `dir`, so it must stay declared after it: members are initialised in the
    // order of declaration.
    std::string file = dir.File("CUSTOMER.MAS");
    // The position block that Open fills and later Engine calls take, carrying the open file and
    // its current record between them. A second opening of the file needs a block of its own.
    std::array<uint8_t, 128> pos{};
};

// The specification reads as record length 20, page size 512 and two keys, each segment given as
// position (from 1), length and flags. Key 0 is bytes 1 to 10; key 1 is bytes 11 to 15 and has
// flag 1, which allows duplicates.
TEST_F(PgTest, TheSchemaCarriesAVersionAndEachFileItsOwnCheckedTable) {
    PgStorage storage(TestPgOptions());
    ASSERT_EQ(storage.Create(file, Spec(SpecBuffer(20, 512, 2, {{1, 10, 2}, {11, 5, 3}})), false),
              Status::kOk);
    EXPECT_EQ(raw.Query("SELECT version FROM recmgr_schema"), "1");
    const std::string id = raw.FileId(file);
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(raw.Query("SELECT record_length FROM recmgr_files WHERE id = $1", {id}), "20");
    EXPECT_EQ(raw.Query("SELECT count(*) FROM recmgr_key_segments WHERE file_id = $1", {id}), "2");
    const std::string table = Table(file);
    EXPECT_EQ(raw.Query("SELECT format_type(atttypid, atttypmod) FROM pg_attribute"
                        " WHERE attrelid = $1::regclass AND attname = 'rec'",
                        {table}),
              "bytea");
    // The length is the table's own rule, not only the engine's.
    raw.Query("INSERT INTO " + table + " (rec) VALUES ('\\x00'::bytea)");
    // 23514 is the SQLSTATE of a failed CHECK: the value is one byte where the table demands 20.
    EXPECT_EQ(raw.last_state, "23514");
    // Forty hex digits are 20 bytes, the right length, so the refusal can come only from the
    // explicit id. 428C9 is the SQLSTATE for writing to a GENERATED ALWAYS column.
    raw.Query("INSERT INTO " + table + " (id, rec) VALUES (1, '\\x" + std::string(40, '4') + "')");
    EXPECT_EQ(raw.last_state, "428C9");  // addresses are the identity's alone
    // Key 0 is unique; key 1 (duplicates) is ordered by value and address.
    EXPECT_EQ(raw.Query("SELECT indisunique FROM pg_index WHERE indexrelid = $1::regclass",
                        {table + "_key_0"}),
              "t");
    // The definition is compared as text because the planner matches an index on an expression
    // only when the query uses the same expression. The trailing id fixes the order among equal
    // values, which lets a walk continue after a given duplicate.
    EXPECT_EQ(raw.Query("SELECT pg_get_indexdef($1::regclass)", {table + "_key_1"}),
              "CREATE INDEX " + table + "_key_1 ON public." + table +
                  " USING btree (SUBSTRING(rec FROM 11 FOR 5), id)");
}

// Four segments make three keys: flag 16 on the third joins it to the fourth, so key 2 is bytes 16
// and 17 followed by bytes 1 to 3. This covers a unique key, a key with duplicates and a key of
// two segments.
TEST_F(PgTest, EveryFindUsesItsKeyIndexWithoutSorting) {
    PgStorage storage(TestPgOptions());
    const Bytes spec = SpecBuffer(20, 512, 3, {{1, 10, 2}, {11, 5, 3}, {16, 2, 2 | 16}, {1, 3, 2}});
    ASSERT_EQ(storage.Create(file, Spec(spec), false), Status::kOk);
    const std::string table = Table(file);
    // The table is empty, and for so small a table the planner would favour a sequential scan
    // whatever indexes exist. With that priced out, the plan shows whether the statement can use
    // the index at all.
    raw.Query("SET enable_seqscan = off");
    const FileSpec parsed = Spec(spec);
    for (int k = 0; k < 3; ++k) {
        for (Seek seek : {Seek::kEqual, Seek::kFirst, Seek::kLast, Seek::kAfter, Seek::kBefore}) {
            const std::string sql = PgStorage::FindStatement(parsed.keys[k], seek, table);
            // A prepared name can be taken only once in a session, so `q` is freed before each
            // PREPARE. With nothing prepared yet this does nothing.
            raw.Query("DEALLOCATE ALL");
            raw.Query("PREPARE q AS " + sql);
            ASSERT_EQ(raw.last_state, "") << sql;
            // The arguments must match the parameters of each statement: an equal find takes the
            // key value, a step to the next or previous record takes the value and the address it
            // starts from, and first and last take none.
            std::string args = seek == Seek::kEqual                            ? "('\\x41')"
                               : seek == Seek::kAfter || seek == Seek::kBefore ? "('\\x41', 7)"
                                                                               : "";
            PGresult* r = PQexec(raw.get(), ("EXPLAIN EXECUTE q" + args).c_str());
            std::string plan;
            for (int i = 0; i < PQntuples(r); ++i)
                plan += std::string(PQgetvalue(r, i, 0)) + "\n";
            PQclear(r);
            // All three checks are needed: the plan reads through an index, the index is the one
            // of key k, and no Sort step follows. A Sort would mean fetching and ordering the
            // remaining records for a single step of a walk.
            EXPECT_NE(plan.find("Index Scan"), std::string::npos) << sql << "\n" << plan;
            EXPECT_NE(plan.find(table + "_key_" + std::to_string(k)), std::string::npos) << plan;
            EXPECT_EQ(plan.find("Sort"), std::string::npos) << sql << "\n" << plan;
        }
    }
}

// A file of the first layout, as the storage made them before files had layouts (an id that is
// the primary key, no counts), opened and worked on.
TEST_F(PgTest, AFileOfTheFirstLayoutAnswersEveryOperationAndKeepsItsLayout) {
    // Creating an unrelated file first makes the shared recmgr_ tables, which the hand-written
    // rows below need. The file under test is then built by SQL alone, and no row is added for it
    // to recmgr_layouts, which marks it as one of the first layout.
    PgStorage storage(TestPgOptions());
    ASSERT_EQ(storage.Create(dir.File("OTHER.DAT"), Spec(CustomerSpec()), false), Status::kOk);
    const std::string id = raw.Query(
        "INSERT INTO recmgr_files (name, record_length, page_size, file_flags, preallocate)"
        " VALUES ($1, 20, 512, 0, 0) RETURNING id",
        {file});
    ASSERT_FALSE(id.empty());
    const std::string table = "recmgr_records_" + id;
    // The records are 20 bytes: a name of 10, a town of 5 and a number of 5. The identity gives
    // CARL id 1, ANNA id 2 and BERT id 3, and the expectations below rest on these ids.
    for (const std::string& sql : {
             "CREATE TABLE " + table +
                 " (id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
                 " rec bytea NOT NULL CHECK (octet_length(rec) = 20))",
             "CREATE UNIQUE INDEX " + table + "_key_0 ON " + table +
                 " ((substring(rec from 1 for 10)))",
             "CREATE INDEX " + table + "_key_1 ON " + table +
                 " ((substring(rec from 11 for 5)), id)",
             "INSERT INTO recmgr_key_segments VALUES (" + id + ", 0, 0, 1, 10, 2, 0, 0), (" + id +
                 ", 1, 0, 11, 5, 3, 0, 0)",
             "INSERT INTO " + table +
                 " (rec) VALUES ('CARL      OSLO 11111'::bytea), ('ANNA      ROME 22222'::bytea),"
                 " ('BERT      OSLO 33333'::bytea)",
         }) {
        raw.Query(sql);
        ASSERT_EQ(raw.last_state, "") << sql;
    }
    Engine e(std::make_unique<PgStorage>(TestPgOptions()));
    std::array<uint8_t, 128> p{};
    ASSERT_EQ(e.Open(p, ToBytes(file + " "), 0), Status::kOk);
    // Walks the whole file in the order of one key and returns the first four letters of each
    // record. Any status other than kOk ends the walk, so an error shows as a list that is too
    // short.
    auto walk = [&](int key) {
        std::vector<std::string> names;
        Bytes data(20), k(255, ' ');
        uint16_t length = 20;
        for (Status s = e.GetFirst(p, data, length, k, key); s == Status::kOk;
             s = e.GetNext(p, data, length, k, key))
            names.push_back(Text(data).substr(0, 4));
        return names;
    };
    using V = std::vector<std::string>;
    // Key 1 is the town. CARL (id 1) and BERT (id 3) share OSLO and come in the order of their
    // ids, then ANNA in ROME.
    EXPECT_EQ(walk(1), (V{"CARL", "BERT", "ANNA"}));
    Bytes data(20), key(255, ' ');
    uint16_t length = 20;
    ASSERT_EQ(e.GetLast(p, data, length, key, 0), Status::kOk);  // CARL, the first id
    // The name stays and the town changes, so the record moves within key 1 but not within key 0.
    // It must keep id 1, which the list of ids at the end confirms.
    ASSERT_EQ(e.Update(p, ToBytes("CARL      ROME 11111"), key, 1), Status::kOk);
    ASSERT_EQ(e.GetFirst(p, data, length, key, 0), Status::kOk);  // ANNA
    ASSERT_EQ(e.Delete(p, 0), Status::kOk);
    ASSERT_EQ(e.Insert(p, ToBytes("DORA      OSLO 44444"), key, 0), Status::kOk);
    // After the three changes OSLO holds BERT (3) and DORA (4), and ROME holds CARL (1). DORA gets
    // id 4 and not the freed 2, since an identity does not hand out a number again.
    EXPECT_EQ(walk(1), (V{"BERT", "DORA", "CARL"}));
    Bytes stat(64);
    length = 64;
    ASSERT_EQ(e.Stat(p, stat, length), Status::kOk);
    // Low bytes of three counts: 3 records in the file, then 3 different values of key 0 and 2 of
    // key 1 (OSLO and ROME). The file's part of the buffer takes 16 bytes and each key segment
    // another 16, hence the offsets.
    EXPECT_EQ(stat[6], 3);
    EXPECT_EQ(stat[16 + 6], 3);
    EXPECT_EQ(stat[32 + 6], 2);
    ASSERT_EQ(e.Close(p), Status::kOk);
    EXPECT_EQ(raw.Query("SELECT string_agg(id::text, ',' ORDER BY id) FROM " + table), "1,3,4");
    // Opening and changing the file must not have turned it into a newer layout: it still has no
    // layout row.
    EXPECT_EQ(raw.Query("SELECT count(*) FROM recmgr_layouts WHERE file_id = $1", {id}), "0");
}

TEST_F(PgTest, ALockHeldByAnotherWorkstationPastTheWaitIsAStatusNotAHang) {
    // The short wait of 50 ms keeps the test quick, as several of the calls below wait it out in
    // full.
    Engine e(std::make_unique<PgStorage>(TestPgOptions(milliseconds(50))));
    ASSERT_EQ(e.Create(ToBytes(file), CustomerSpec(), -1), Status::kOk);
    ASSERT_EQ(e.Open(pos, ToBytes(file), 0), Status::kOk);
    Bytes key(30), data(48), first = Customer("FIRST");
    uint16_t length = 48;
    ASSERT_EQ(e.Insert(pos, first, key, 0), Status::kOk);
    const std::string table = Table(file);

    // Another workstation has the record locked: reading goes on, changing it waits and ends.
    raw.Query("BEGIN");
    // FOR UPDATE locks the rows that exist now, here just FIRST. PostgreSQL lets plain reads pass
    // such a lock, so the GetEqual below succeeds and makes FIRST current for the Update and
    // Delete that have to wait.
    raw.Query("SELECT id FROM " + table + " FOR UPDATE");
    ASSERT_EQ(raw.last_state, "");
    ASSERT_EQ(e.GetEqual(pos, data, length, first, 0), Status::kOk);
    EXPECT_EQ(e.Update(pos, Customer("FIRST", "1"), key, 0), Status::kRecordInUse);
    EXPECT_EQ(e.Delete(pos, 0), Status::kRecordInUse);
    EXPECT_EQ(e.Insert(pos, Customer("SECOND"), key, 0), Status::kOk);  // other rows are free
    raw.Query("COMMIT");
    // FIRST is read again so that the Update has it as its current record, whatever the Insert of
    // SECOND left as the position.
    ASSERT_EQ(e.GetEqual(pos, data, length, first, 0), Status::kOk);
    EXPECT_EQ(e.Update(pos, Customer("FIRST", "1"), key, 0), Status::kOk);

    // The whole table locked: reads 85, changes 84.
    raw.Query("BEGIN");
    // ACCESS EXCLUSIVE is the one table lock that conflicts even with a plain SELECT, so reads are
    // held up too.
    raw.Query("LOCK TABLE " + table + " IN ACCESS EXCLUSIVE MODE");
    ASSERT_EQ(raw.last_state, "");
    EXPECT_EQ(e.GetEqual(pos, data, length, first, 0), Status::kFileInUse);
    EXPECT_EQ(e.Insert(pos, Customer("THIRD"), key, 0), Status::kRecordInUse);
    std::array<uint8_t, 128> other{};
    raw.Query("ROLLBACK");
    ASSERT_EQ(e.Open(other, ToBytes(file), 0), Status::kOk);
    Bytes stat(64);
    length = 64;
    ASSERT_EQ(e.Stat(other, stat, length), Status::kOk);
    // FIRST and SECOND are there; the refused THIRD left nothing behind. The count is read through
    // a second opening, made after the lock was released.
    EXPECT_EQ(stat[6], 2);
}

TEST_F(PgTest, ALostConnectionIsMadeAgainOnceAndTheFileStaysWhole) {
    Engine e(std::make_unique<PgStorage>(TestPgOptions()));
    ASSERT_EQ(e.Create(ToBytes(file), CustomerSpec(), -1), Status::kOk);
    ASSERT_EQ(e.Open(pos, ToBytes(file), 0), Status::kOk);
    Bytes key(30), data(48);
    uint16_t length = 48;
    ASSERT_EQ(e.Insert(pos, Customer("BEFORE"), key, 0), Status::kOk);
    // Each cut comes before a different kind of call, first an insert, then a find, then an
    // update, because each must notice the dead connection and connect again by itself.
    ASSERT_GE(TerminateOurSessions(), 1);
    EXPECT_EQ(e.Insert(pos, Customer("AFTER"), key, 0), Status::kOk);
    ASSERT_GE(TerminateOurSessions(), 1);
    Bytes before = Customer("BEFORE");
    ASSERT_EQ(e.GetEqual(pos, data, length, before, 0), Status::kOk);
    // The current record is still the one read: Update goes on from it.
    ASSERT_GE(TerminateOurSessions(), 1);
    // The session that read the record is gone, so this passes only if the current record is
    // remembered on the client's side and not in server state such as a cursor.
    EXPECT_EQ(e.Update(pos, Customer("BEFORE", "2"), key, 0), Status::kOk);
    // The file is still held open: replacing it is refused.
    PgStorage other(TestPgOptions(milliseconds(20)));
    // The engine's session was replaced three times, so whatever marks the file as open must have
    // been taken again on the new connection. The short wait makes the refusal quick, and the
    // count of 2 shows that no insert was repeated.
    EXPECT_EQ(other.Create(file, Spec(CustomerSpec()), true), Status::kFileInUse);
    EXPECT_EQ(raw.Query("SELECT count(*) FROM " + Table(file)), "2");
}

// The connection drops at each step of a change in turn (the 1st, 2nd, ... statement sent,
// just after it went and before its answer came), once with a drop that passes and once with
// one that lasts for the rest of the call, until a run meets no drop. A drop after the commit
// went is the case of a commit done whose answer was lost. Each answer is true: 0 for a change
// that is stored (once), any other status for one that is not; only a server that cannot be
// reached again may leave a commit that went unknown (2). A drop at a commit comes once the
// server has answered it: the commit is done and its answer lost.
TEST_F(PgTest, AConnectionDroppingAtEachStepOfAChangeLeavesEveryAnswerTrue) {
    // `at` is the number of the statement to cut, with 0 switching the hook off; `seen` counts
    // statements since it was set. `met` tells whether a cut took place, and `commit_went` whether
    // a commit was sent, which decides if an unknown outcome is allowed.
    struct Drop {
        int at = 0, seen = 0;
        bool lasting = false, met = false, commit_went = false;
    };
    // Shared ownership lets the hook stored in the options and the test body work on the same
    // object: the test resets it before a change and reads it afterwards.
    auto drop = std::make_shared<Drop>();
    PgOptions options = TestPgOptions();
    // Limits the time each run with a lasting drop spends trying to reconnect; there are many such
    // runs.
    options.connect_wait = std::chrono::seconds(2);
    options.sent = [drop](int socket, const std::string& sql) {
        if (drop->at == 0) return;
        ++drop->seen;
        // With `at` 3, a passing drop cuts statement 3 alone, so the reconnect succeeds; a lasting
        // one cuts 3, 4, 5 and so on, so each new connection dies at its first counted statement.
        const bool now = drop->seen == drop->at || (drop->lasting && drop->seen > drop->at);
        // A change is committed either by an explicit COMMIT or by a single statement starting
        // with "WITH r AS", which commits itself when run outside a transaction. Should the
        // storage word that statement differently, this test must follow, or the cut would come
        // before the server has committed.
        const bool commit = sql == "COMMIT" || sql.starts_with("WITH r AS");
        if (now) {
            drop->met = true;
            // A commit is let through first: its answer has come (so the server committed)
            // when the connection drops, the moment a server stop or a network gives.
            if (commit) {
                // Waits up to 10 seconds until the answer can be read, without reading it, so that
                // the server is known to have finished with the commit.
                pollfd answer{socket, POLLIN, 0};
                poll(&answer, 1, 10000);
            }
            // The connection is ended in both directions but the descriptor stays open, since it
            // belongs to libpq. Closing it here would let the system give its number to another
            // socket that libpq would then use by mistake.
            shutdown(socket, SHUT_RDWR);
        }
        if (commit) drop->commit_went = true;
    };
    Engine e(std::make_unique<PgStorage>(options));
    ASSERT_EQ(e.Create(ToBytes(file), CustomerSpec(), -1), Status::kOk);
    ASSERT_EQ(e.Open(pos, ToBytes(file), 0), Status::kOk);
    // The database is shared with the other tests and earlier runs: their tags stay a day.
    auto tags = [&] { return std::stoi(raw.Query("SELECT count(*) FROM recmgr_changes")); };
    const int tags_before = tags();
    Bytes key(30), data(48);
    uint16_t length = 48;
    // Writes the first n bytes in PostgreSQL's hex form for bytea, so "AB" becomes \x4142. Passed
    // as a parameter and cast, it compares bytes and leaves character sets out of it.
    auto hex = [](const Bytes& b, size_t n) {
        std::string h = "\\x";
        for (size_t i = 0; i < n; ++i) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", b[i]);
            h += two;
        }
        return h;
    };
    // How many records hold `name`, and the phone of one of them.
    auto stored = [&](const std::string& name) {
        return std::stoi(raw.Query("SELECT count(*) FROM " + Table(file) +
                                       " WHERE substring(rec from 1 for 30) = $1::bytea",
                                   {hex(Customer(name), 30)}));
    };
    auto phone = [&](const std::string& name) {
        return raw.Query("SELECT encode(substring(rec from 31 for 10), 'escape') FROM " +
                             Table(file) + " WHERE substring(rec from 1 for 30) = $1::bytea",
                         {hex(Customer(name), 30)});
    };
    // The one record that all the update runs change; each run writes its own number into the
    // phone field.
    ASSERT_EQ(e.Insert(pos, Customer("UPDATED"), key, 0), Status::kOk);
    // A file for the replacing Create, holding one record before each run.
    const std::string other = file + ".OTHER";
    // A second engine without the hook, so that preparing the other file is neither counted nor
    // cut.
    Engine plain(std::make_unique<PgStorage>(TestPgOptions()));
    ASSERT_EQ(plain.Create(ToBytes(other), CustomerSpec(), -1), Status::kOk);
    int refills = 0;
    // A replacing Create that went through leaves the file empty and one that failed leaves OLD in
    // it, so a record is added only when none is there. The file is closed again, as a Create
    // would be refused while it is open. `refills` feeds the limit on tags at the end.
    auto refill = [&]() {
        std::array<uint8_t, 128> p{};
        ASSERT_EQ(plain.Open(p, ToBytes(other), 0), Status::kOk);
        if (StatRecords(plain, p) == 0) {
            Bytes k(30);
            ASSERT_EQ(plain.Insert(p, Customer("OLD"), k, 0), Status::kOk);
            ++refills;
        }
        ASSERT_EQ(plain.Close(p), Status::kOk);
    };

    enum Op { kInsert, kUpdate, kDelete, kCreate, kReplace };
    int runs = 0;
    for (bool lasting : {false, true}) {
        for (Op op : {kInsert, kUpdate, kDelete, kCreate, kReplace}) {
            bool clean = false;
            // The cut moves one statement further each time until a run ends before reaching it. A
            // change of 4 statements is cut at 1, 2, 3 and 4, and the run with `at` 5 is the clean
            // one. The limit of 40 ends the loop if that never comes.
            for (int at = 1; !clean && at < 40; ++at, ++runs) {
                SCOPED_TRACE(::testing::Message() << "op " << op << " drop at statement " << at
                                                  << (lasting ? " lasting" : " passing"));
                // The statement number and the kind of drop make the name unique to this run, so
                // counting the records with that name tells what this one change did.
                const std::string name = Numbered(op == kInsert ? "INSERTED " : "DELETED ", at) +
                                         (lasting ? " L" : " P");
                const std::string number = std::to_string(at) + (lasting ? "L" : "P");
                if (op == kUpdate) {
                    Bytes updated = Customer("UPDATED");
                    ASSERT_EQ(e.GetEqual(pos, data, length, updated, 0), Status::kOk);
                }
                if (op == kDelete) {
                    // Done before the hook is armed. The Insert leaves its record current, which
                    // is what the Delete below removes.
                    ASSERT_EQ(e.Insert(pos, Customer(name), key, 0), Status::kOk);
                }
                if (op == kReplace) refill();
                const std::string made = file + ".MADE" + number;
                const std::string phone_before = phone("UPDATED");
                *drop = Drop{.at = at, .lasting = lasting};
                // The single call under test. The hook is armed just before it and switched off
                // right after, so the preparation above and the checks below run undisturbed.
                Status s = op == kInsert   ? e.Insert(pos, Customer(name), key, 0)
                           : op == kUpdate ? e.Update(pos, Customer("UPDATED", number), key, 0)
                           : op == kDelete ? e.Delete(pos, 0)
                           : op == kCreate ? e.Create(ToBytes(made), CustomerSpec(), -1)
                                           : e.Create(ToBytes(other), CustomerSpec(), 0);
                // The state is copied before `at` is cleared, because the checks below also send
                // statements through this engine.
                const Drop seen = *drop;
                drop->at = 0;
                clean = !seen.met;
                bool happened = false;
                if (op == kInsert) {
                    const int n = stored(name);
                    EXPECT_LE(n, 1) << "stored twice";
                    happened = n == 1;
                } else if (op == kUpdate) {
                    const std::string now = phone("UPDATED");
                    // The phone field is padded with blanks, so the blank after the number makes
                    // this a match of the whole value. The number differs in each run, so an
                    // earlier update cannot pass for this one.
                    happened = now.starts_with(number + " ");
                    if (!happened) {
                        EXPECT_EQ(now, phone_before);
                    }
                } else if (op == kDelete) {
                    happened = stored(name) == 0;
                } else if (op == kCreate) {
                    happened = !raw.FileId(made).empty();
                } else {
                    // The table is looked up by name after the call, so the check holds whether or
                    // not the replacing Create gave the file a new id.
                    const std::string n = raw.Query("SELECT count(*) FROM " + Table(other));
                    happened = n == "0";
                    if (!happened) {
                        EXPECT_EQ(n, "1") << "a failed Create changed the old file";
                    }
                }
                // From here the answer is compared with what `raw` found, both ways: kOk must mean
                // stored, and stored must mean kOk except in the one case allowed below. A failure
                // with nothing stored is a true answer and needs no check.
                if (s == Status::kOk) {
                    EXPECT_TRUE(happened) << "answered 0 but not stored";
                } else if (happened) {
                    // Stored though it answered otherwise: only when the commit went and the
                    // server could not be reached again to ask.
                    EXPECT_TRUE(lasting && seen.commit_went && s == Status::kIoError)
                        << "answered " << static_cast<int>(s) << " but stored";
                }
                if (op == kInsert && s == Status::kOk) {
                    // The engine knows the record's address even when the answer was lost.
                    Bytes read(48);
                    uint16_t n = 48;
                    Bytes k = Customer(name);
                    EXPECT_EQ(e.GetEqual(pos, read, n, k, 0), Status::kOk);
                }
                if (op == kDelete && !happened) {
                    // Leave no record for the next run to find.
                    Bytes k = Customer(name);
                    if (e.GetEqual(pos, data, length, k, 0) == Status::kOk) {
                        EXPECT_EQ(e.Delete(pos, 0), Status::kOk);
                    }
                }
            }
            // Fails if all 39 positions met a drop, which would mean the sweep stopped before the
            // end of the change.
            EXPECT_TRUE(clean) << "no run without a drop";
        }
    }
    // The tags of answered changes do not pile up: at most one stays per run (of a change whose
    // fate was settled, or of a Create), besides the other file's Create and its refills (each
    // the last change of its session).
    EXPECT_LE(tags() - tags_before, runs + 1 + refills);
}

// The new file has the same name but 20-byte records and another key, so working on it with the
// old 48-byte description would spoil it. On reconnecting, the storage has to notice that the name
// now stands for another file.
TEST_F(PgTest, AFileMadeAnewWhileTheSessionWasGoneIsNotWorkedOn) {
    Engine e(std::make_unique<PgStorage>(TestPgOptions()));
    ASSERT_EQ(e.Create(ToBytes(file), CustomerSpec(), -1), Status::kOk);
    ASSERT_EQ(e.Open(pos, ToBytes(file), 0), Status::kOk);
    Bytes key(30);
    ASSERT_EQ(e.Insert(pos, Customer("OLD"), key, 0), Status::kOk);
    ASSERT_GE(TerminateOurSessions(), 1);
    // Nobody holds the file now: another workstation makes it anew with other records.
    PgStorage other(TestPgOptions());
    ASSERT_EQ(other.Create(file, Spec(SpecBuffer(20, 512, 1, {{1, 4, 0}})), true), Status::kOk);
    // Refused with nothing written: the file made anew must still be empty, as the count below
    // checks.
    EXPECT_EQ(e.Insert(pos, Customer("NEW"), key, 0), Status::kIoError);
    EXPECT_EQ(raw.Query("SELECT count(*) FROM " + Table(file)), "0");
}

TEST_F(PgTest, AServerThatCannotBeReachedAgainAnswersTwoUntilItCanBe) {
    // Closing a database to connections affects all its users, so the test makes its own. The
    // process id keeps runs at the same time apart, and the DROP clears what an earlier run with
    // the same id left.
    const std::string db = "recmgr_lost_" + std::to_string(getpid());
    raw.Query("DROP DATABASE IF EXISTS " + db);
    raw.Query("CREATE DATABASE " + db);
    ASSERT_EQ(raw.last_state, "");
    {
        PgOptions options = TestPgOptions();
        // When a keyword occurs twice, libpq takes the last value, so the appended dbname wins
        // over one already in the string.
        options.server += " dbname=" + db;
        Engine e(std::make_unique<PgStorage>(options));
        ASSERT_EQ(e.Create(ToBytes(file), CustomerSpec(), -1), Status::kOk);
        ASSERT_EQ(e.Open(pos, ToBytes(file), 0), Status::kOk);
        Bytes key(30), data(48), one = Customer("ONE");
        uint16_t length = 48;
        ASSERT_EQ(e.Insert(pos, one, key, 0), Status::kOk);

        // This stops new connections but leaves existing ones alone, so the sessions are ended
        // after it. The other way round, the engine could reconnect in between. `raw` works in
        // another database and is not affected.
        raw.Query("ALTER DATABASE " + db + " ALLOW_CONNECTIONS false");
        ASSERT_GE(TerminateOurSessions(), 1);
        EXPECT_EQ(e.Insert(pos, Customer("TWO"), key, 0), Status::kIoError);
        EXPECT_EQ(e.GetEqual(pos, data, length, one, 0), Status::kIoError);
        std::array<uint8_t, 128> other{};
        EXPECT_EQ(e.Open(other, ToBytes(file), 0), Status::kIoError);

        raw.Query("ALTER DATABASE " + db + " ALLOW_CONNECTIONS true");
        // The position block from before the loss works again without a new Open, as soon as the
        // server lets the session in.
        EXPECT_EQ(e.GetEqual(pos, data, length, one, 0), Status::kOk);
        EXPECT_EQ(e.Insert(pos, Customer("TWO"), key, 0), Status::kOk);
        Bytes stat(64);
        length = 64;
        ASSERT_EQ(e.Stat(pos, stat, length), Status::kOk);
        // ONE and the second TWO. Had the TWO that answered kIoError been stored after all, this
        // would not come to 2 with every later Insert accepted.
        EXPECT_EQ(stat[6], 2);
    }
    // FORCE ends any sessions still connected, without which the database could not be dropped. It
    // is sent from `raw`, since a session cannot drop the database it is in.
    raw.Query("DROP DATABASE " + db + " WITH (FORCE)");
}

// A database made before changes were tagged (no recmgr_changes): a role that may change the
// records but not create tables works untagged and answers as before (its Create 46); the first
// Open by a role that may create tables makes the table, and its changes are tagged from then on.
TEST_F(PgTest, ADatabaseFromBeforeTagsGetsItsTableFromTheFirstRoleThatMayMakeIt) {
    const std::string db = "recmgr_old_" + std::to_string(getpid());
    const std::string clerk = "recmgr_clerk_" + std::to_string(getpid());
    // The database goes before the role, here and at the end: PostgreSQL refuses to drop a role
    // that still has privileges on objects in some database.
    raw.Query("DROP DATABASE IF EXISTS " + db);
    raw.Query("DROP ROLE IF EXISTS " + clerk);
    raw.Query("CREATE DATABASE " + db);
    ASSERT_EQ(raw.last_state, "");
    raw.Query("CREATE ROLE " + clerk + " LOGIN");
    ASSERT_EQ(raw.last_state, "");
    {
        PgOptions owner = TestPgOptions();
        owner.server += " dbname=" + db;
        PgOptions clerk_options = owner;
        clerk_options.server += " user=" + clerk;
        // `raw` is connected to another database and cannot see these tables, so the test needs a
        // plain session in the new one.
        RawSession in_db(owner.server);
        ASSERT_TRUE(in_db.ok());
        Bytes key(30), data(48);
        uint16_t length = 48;
        {
            Engine e(std::make_unique<PgStorage>(owner));
            ASSERT_EQ(e.Create(ToBytes(file), CustomerSpec(), -1), Status::kOk);
            ASSERT_EQ(e.Open(pos, ToBytes(file), 0), Status::kOk);
            ASSERT_EQ(e.Insert(pos, Customer("ONE"), key, 0), Status::kOk);
            ASSERT_EQ(e.Close(pos), Status::kOk);
        }
        // With the file closed and the engine gone, taking this table away leaves the database as
        // it was before changes were tagged.
        in_db.Query("DROP TABLE recmgr_changes");
        // On older servers each role may create tables in the public schema by default, so the
        // right is taken from PUBLIC to make the clerk one who cannot. The GRANT covers the tables
        // existing now; an identity column needs no separate right on its sequence.
        in_db.Query("REVOKE CREATE ON SCHEMA public FROM PUBLIC");
        in_db.Query("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO " +
                    clerk);
        ASSERT_EQ(in_db.last_state, "");
        // to_regclass gives null for a missing table instead of an error, so the answer is a plain
        // t or f.
        const std::string has_table = "SELECT to_regclass('recmgr_changes') IS NOT NULL";
        {
            Engine e(std::make_unique<PgStorage>(clerk_options));
            ASSERT_EQ(e.Open(pos, ToBytes(file), 0), Status::kOk);
            EXPECT_EQ(e.Insert(pos, Customer("TWO"), key, 0), Status::kOk);
            Bytes one = Customer("ONE");
            ASSERT_EQ(e.GetEqual(pos, data, length, one, 0), Status::kOk);
            EXPECT_EQ(e.Update(pos, Customer("ONE", "555"), key, 0), Status::kOk);
            EXPECT_EQ(e.Delete(pos, 0), Status::kOk);
            EXPECT_EQ(e.Create(ToBytes(file + ".NEW"), CustomerSpec(), -1), Status::kAccessDenied);
            ASSERT_EQ(e.Close(pos), Status::kOk);
            // The clerk's changes went through without the table, and neither they nor the refused
            // Create made it.
            EXPECT_EQ(in_db.Query(has_table), "f");
        }
        {
            Engine e(std::make_unique<PgStorage>(owner));
            ASSERT_EQ(e.Open(pos, ToBytes(file), 0), Status::kOk);
            EXPECT_EQ(in_db.Query(has_table), "t");
            EXPECT_EQ(e.Insert(pos, Customer("THREE"), key, 0), Status::kOk);
            // Just the tag of THREE: the clerk's three changes were untagged and leave no trace
            // here.
            EXPECT_EQ(in_db.Query("SELECT count(*) FROM recmgr_changes"), "1");
            ASSERT_EQ(e.Close(pos), Status::kOk);
        }
        // TWO and THREE. ONE was deleted by the clerk after its update.
        EXPECT_EQ(in_db.Query("SELECT count(*) FROM " + ("recmgr_records_" + in_db.FileId(file))),
                  "2");
    }
    raw.Query("DROP DATABASE " + db + " WITH (FORCE)");
    raw.Query("DROP ROLE " + clerk);
}

TEST_F(PgTest, ANameIsOnlyEverAValue) {
    Engine e(std::make_unique<PgStorage>(TestPgOptions()));
    // The names hold a quote, a statement that would end a quoted identifier, a parameter mark
    // with backslashes, and bytes that are not valid UTF-8. Pasted into SQL or sent as text
    // without conversion, each would fail or reach another table.
    const std::string names[] = {
        dir.File("O'BRIEN.DAT"), dir.File("X\");DROP_TABLE_recmgr_files;--"),
        dir.File("$1\\\\'.DAT"),
        dir.File("\x8E\xE1\xFF.DAT"),  // code page 437 letters
    };
    for (const std::string& name : names) {
        ASSERT_EQ(e.Create(ToBytes(name), CustomerSpec(), -1), Status::kOk) << name;
        // The second Create must find the name the first one stored, so this also shows that a
        // name comes back from the server as the same value.
        EXPECT_EQ(e.Create(ToBytes(name), CustomerSpec(), -1), Status::kFileAlreadyExists);
        ASSERT_EQ(e.Open(pos, ToBytes(name), 0), Status::kOk) << name;
        Bytes key(30);
        EXPECT_EQ(e.Insert(pos, Customer(name.substr(name.size() - 8)), key, 0), Status::kOk);
        ASSERT_EQ(e.Close(pos), Status::kOk);
    }
    EXPECT_EQ(raw.Query("SELECT count(*) FROM recmgr_files WHERE name LIKE $1", {dir.File("%")}),
              "4");
}

// A database with tables of another layout, or a file whose tables were tampered with.
class PgDamageTest : public PgTest {
  protected:
    // Each test gets a schema of its own, since damaging the shared tables would break the other
    // tests. The storage is led there by the search path in its connection options; `raw` stays on
    // its default path and therefore names the schema in its statements.
    void SetUp() override {
        PgTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so it must be checked here
        // before the statements that need a server.
        if (IsSkipped()) return;
        raw.Query("DROP SCHEMA IF EXISTS " + schema + " CASCADE");
        raw.Query("CREATE SCHEMA " + schema);
        ASSERT_EQ(raw.last_state, "");
        options.server += " options='-csearch_path=" + schema + "'";
    }
    // Googletest calls TearDown for a skipped test too, hence the check. It runs before the
    // members are destroyed, so `raw` is still connected.
    void TearDown() override {
        if (!IsSkipped()) raw.Query("DROP SCHEMA IF EXISTS " + schema + " CASCADE");
    }
    std::string schema = "recmgr_damage_" + std::to_string(getpid());
    PgOptions options = TestPgOptions();
};

TEST_F(PgDamageTest, OpeningInAnEmptyDatabaseFindsNothingAndMakesNothing) {
    PgStorage storage(options);
    std::unique_ptr<StoredFile> f;
    // A missing set of tables counts as a missing file. Only a Create may make them, so opening a
    // file in the wrong database leaves nothing behind.
    EXPECT_EQ(storage.Open(file, OpenMode::kNormal, f), Status::kFileNotFound);
    EXPECT_EQ(raw.Query("SELECT count(*) FROM pg_tables WHERE schemaname = $1", {schema}), "0");
    // The first Create makes the tables.
    EXPECT_EQ(storage.Create(file, Spec(CustomerSpec()), false), Status::kOk);
    EXPECT_EQ(raw.Query("SELECT version FROM " + schema + ".recmgr_schema"), "1");
    EXPECT_EQ(storage.Open(file, OpenMode::kNormal, f), Status::kOk);
}

TEST_F(PgDamageTest, TwoFirstCreatesAtOnceBothFindTheTablesMade) {
    // Whether the two collide depends on timing, so the race is run ten times, each in an emptied
    // schema where neither can find the tables made already.
    for (int round = 0; round < 10; ++round) {
        raw.Query("DROP SCHEMA " + schema + " CASCADE");
        raw.Query("CREATE SCHEMA " + schema);
        std::latch start(2);
        std::array<Status, 2> statuses{};
        // Each thread has its own storage, and so its own session, and waits at the latch until
        // both are ready. The file names differ, so the two compete for the shared tables and not
        // for a file. Each writes its own element of `statuses`, which is read after both joins.
        auto create = [&](int i) {
            PgStorage storage(options);
            start.arrive_and_wait();
            statuses[i] = storage.Create(dir.File(std::to_string(i)), Spec(CustomerSpec()), false);
        };
        std::thread a(create, 0), b(create, 1);
        a.join();
        b.join();
        ASSERT_EQ(statuses, (std::array<Status, 2>{Status::kOk, Status::kOk})) << round;
    }
}

// The version is 7 where this storage writes 1. Neither call may touch such tables: the final
// count of 1 is the table made here, with nothing added beside it.
TEST_F(PgDamageTest, TablesOfAnotherVersionAreNoRecordManagerFiles) {
    raw.Query("CREATE TABLE " + schema + ".recmgr_schema (version integer NOT NULL)");
    raw.Query("INSERT INTO " + schema + ".recmgr_schema VALUES (7)");
    PgStorage storage(options);
    EXPECT_EQ(storage.Create(file, Spec(CustomerSpec()), false), Status::kNotRecordManagerFile);
    std::unique_ptr<StoredFile> f;
    EXPECT_EQ(storage.Open(file, OpenMode::kNormal, f), Status::kNotRecordManagerFile);
    EXPECT_EQ(raw.Query("SELECT count(*) FROM pg_tables WHERE schemaname = $1", {schema}), "1");
}

TEST_F(PgDamageTest, AFileWithPartsMissingAnswersTwoAndIsLeftAsItIs) {
    PgStorage storage(options);
    const std::string no_records = dir.File("A.DAT"), no_keys = dir.File("B.DAT");
    const std::string no_counts = dir.File("C.DAT"), no_trigger = dir.File("D.DAT");
    // Four whole files, each of which then loses a different part: its records table, its key
    // segments, its table of counts, or the trigger on its records.
    for (const std::string& name : {no_records, no_keys, no_counts, no_trigger})
        ASSERT_EQ(storage.Create(name, Spec(CustomerSpec()), false), Status::kOk);
    auto id = [&](const std::string& name) {
        return raw.Query("SELECT id FROM " + schema + ".recmgr_files WHERE name = $1", {name});
    };
    raw.Query("DROP TABLE " + schema + ".recmgr_records_" + id(no_records));
    ASSERT_EQ(raw.last_state, "");
    raw.Query("DELETE FROM " + schema + ".recmgr_key_segments WHERE file_id = $1", {id(no_keys)});
    ASSERT_EQ(raw.last_state, "");
    raw.Query("DROP TABLE " + schema + ".recmgr_counts_" + id(no_counts));
    ASSERT_EQ(raw.last_state, "");
    raw.Query("DROP TRIGGER recmgr_count ON " + schema + ".recmgr_records_" + id(no_trigger));
    ASSERT_EQ(raw.last_state, "");
    for (const std::string& name : {no_records, no_keys, no_counts, no_trigger}) {
        std::unique_ptr<StoredFile> f;
        EXPECT_EQ(storage.Open(name, OpenMode::kNormal, f), Status::kIoError) << name;
        // The row in recmgr_files is enough for the name to be taken, so a plain Create does not
        // quietly replace a damaged file that may still hold records.
        EXPECT_EQ(storage.Create(name, Spec(CustomerSpec()), false), Status::kFileAlreadyExists);
    }
    // Create with replace makes such a file whole again.
    ASSERT_EQ(storage.Create(no_records, Spec(CustomerSpec()), true), Status::kOk);
    std::unique_ptr<StoredFile> f;
    EXPECT_EQ(storage.Open(no_records, OpenMode::kNormal, f), Status::kOk);
}

// Descriptions that no longer fit the file's records, or that Create could not have been
// given, in both layouts (the first read by taking the file's layout row away): Open answers 2
// in every mode, says what it found, and changes nothing.
TEST_F(PgDamageTest, ADescriptionThatDoesNotFitItsRecordsAnswersTwoAndChangesNothing) {
    PgStorage storage(options);
    // The sound description the cases start from: key 0 is unique on bytes 1 to 10, and key 1
    // allows duplicates (flags 1 | 2 = 3) on bytes 11 to 15. Both are single segments, so adding
    // flag 16 promises a segment that is not there.
    const Bytes two_keys = SpecBuffer(20, 512, 2, {{1, 10, 2}, {11, 5, 1 | 2}});
    // Some cases contradict the table or its indexes, such as a record length of 21 over a table
    // that checks for 20. Others hold values that would look valid if cut to a smaller type: flags
    // 70000 becomes 4464 in 16 bits, and type 300 becomes 44 in 8.
    struct Case {
        const char* what;
        const char* sql;  // $1: the file's id
    } cases[] = {
        {"key 0 moved one byte",
         "UPDATE recmgr_key_segments SET position = 2 WHERE file_id = $1 AND key_number = 0"},
        {"key 0 a byte shorter",
         "UPDATE recmgr_key_segments SET length = 9 WHERE file_id = $1 AND key_number = 0"},
        {"key 1 made unique",
         "UPDATE recmgr_key_segments SET flags = 2 WHERE file_id = $1 AND key_number = 1"},
        {"an extended type out of range",
         "UPDATE recmgr_key_segments SET extended_type = 300 WHERE file_id = $1"
         " AND key_number = 1"},
        {"flags out of range",
         "UPDATE recmgr_key_segments SET flags = 70000 WHERE file_id = $1 AND key_number = 1"},
        {"a single segment said to be followed by another",
         "UPDATE recmgr_key_segments SET flags = flags | 16 WHERE file_id = $1"
         " AND key_number = 1"},
        {"a key number skipped",
         "UPDATE recmgr_key_segments SET key_number = 2 WHERE file_id = $1 AND key_number = 1"},
        {"another record length", "UPDATE recmgr_files SET record_length = 21 WHERE id = $1"},
        {"a page size Create refuses", "UPDATE recmgr_files SET page_size = 100 WHERE id = $1"},
    };
    int n = 0;
    for (bool first_layout : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << (first_layout ? ", first layout" : ""));
            // The counter runs on through both passes, so each case damages a file of its own.
            const std::string name = dir.File("F" + std::to_string(++n) + ".DAT");
            ASSERT_EQ(storage.Create(name, Spec(two_keys), false), Status::kOk);
            {
                // Opening the file while it is sound shows that the later refusal comes from the
                // damage. The scope closes it before its description is changed.
                std::unique_ptr<StoredFile> f;
                ASSERT_EQ(storage.Open(name, OpenMode::kNormal, f), Status::kOk);
                int64_t id = 0;
                ASSERT_EQ(f->Insert(ToBytes("ANNA      ROME 22222"), id), Status::kOk);
            }
            const std::string id =
                raw.Query("SELECT id FROM " + schema + ".recmgr_files WHERE name = $1", {name});
            if (first_layout) {
                raw.Query("DELETE FROM " + schema + ".recmgr_layouts WHERE file_id = $1", {id});
                ASSERT_EQ(raw.last_state, "");
            }
            // The statements of the cases and the snapshot name their tables without a schema, so
            // `raw` is moved to the test's schema for them and back to public afterwards.
            raw.Query("SET search_path = " + schema);
            raw.Query(c.sql, {id});
            ASSERT_EQ(raw.last_state, "");
            // One string of the records, the key segments and the file's own row, taken before and
            // after the refused opens. In SQL a null in any of the parts makes the whole null, so
            // requiring it not to be empty shows that all three were read.
            const std::string everything =
                "SELECT (SELECT string_agg(id || ':' || encode(rec, 'hex'), ',') FROM "
                "recmgr_records_" +
                id +
                ") || (SELECT string_agg(concat_ws(' ', key_number, segment, position, length,"
                " flags, extended_type, null_value), ',' ORDER BY key_number, segment)"
                " FROM recmgr_key_segments WHERE file_id = $1) || (SELECT concat_ws(' ',"
                " record_length, page_size) FROM recmgr_files WHERE id = $1)";
            const std::string before = raw.Query(everything, {id});
            ASSERT_NE(before, "");
            for (OpenMode mode : {OpenMode::kNormal, OpenMode::kReadOnly, OpenMode::kExclusive}) {
                std::unique_ptr<StoredFile> f;
                EXPECT_EQ(storage.Open(name, mode, f), Status::kIoError);
                // Status 2 alone does not tell a damaged description from a lost server, so the
                // storage must also give a reason.
                EXPECT_NE(storage.OpenFault(), "");
            }
            EXPECT_EQ(raw.Query(everything, {id}), before);
            raw.Query("SET search_path = public");
        }
    }
}

// The server stopped as a crash stops it (every session cut) and started again 0.2 to 3 s
// later, five times (each after 20 changes that answered 0 since the last), while a
// workstation inserts and deletes records of a key that allows duplicates: every change answers 0
// or 2, every record whose Insert answered 0 is there once, every one whose Insert answered 2 is
// not, and a Delete's answer is as true. Needs the private server of tools/pg-test-server.sh, which
// this test restarts (so it runs alone).
TEST_F(PgTest, AServerThatRestartsDuringChangesLeavesEveryAnswerTrue) {
    const char* folder = std::getenv("VEX_PG_DIR");
    if (!folder || !*folder) GTEST_SKIP() << "needs the private server of tools/pg-test-server.sh";
    // Flag 1 allows duplicates on purpose: a change sent twice after a lost answer would then be
    // stored twice and counted, where a unique key would hide it by refusing the second.
    const Bytes spec = SpecBuffer(48, 1536, 1, {{1, 30, 1 | 2}});
    Engine e(std::make_unique<PgStorage>(TestPgOptions()));
    ASSERT_EQ(e.Create(ToBytes(file), spec, -1), Status::kOk);
    ASSERT_EQ(e.Open(pos, ToBytes(file), 0), Status::kOk);
    // Shown with any failure, so that the same pauses can be used again.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    // Each restart waits for 20 changes that answered 0 since the last one, so that the
    // server is down for one pause at a time (well within the connect wait).
    std::mutex mutex;
    std::condition_variable changed;
    int stored_since = 0;
    std::atomic<bool> done{false};
    std::atomic<int> restarted{0};
    // The restarts run beside the loop of changes below. They wait for its answers, and it goes on
    // until `done` is set, so neither can leave the other waiting while changes succeed.
    std::thread restarts([&] {
        std::mt19937 random(seed);
        for (int i = 0; i < 5; ++i) {
            {
                std::unique_lock lock(mutex);
                // The predicate is checked under the lock before sleeping and after each wake-up,
                // so changes noted before the wait began count as well.
                changed.wait(lock, [&] { return stored_since >= 20; });
                stored_since = 0;
            }
            // 200 plus 0 to 2800, that is 0.2 to 3 seconds. The three-digit padding below matters:
            // 1050 becomes "1.050", which without it would read "1.50".
            const int pause = 200 + static_cast<int>(random() % 2801);  // milliseconds
            char seconds[16];
            std::snprintf(seconds, sizeof seconds, "%d.%03d", pause / 1000, pause % 1000);
            const std::string command = std::string(RECMGR_PG_SCRIPT) + " restart '" + folder +
                                        "' " + seconds + " >/dev/null 2>&1";
            restarted += std::system(command.c_str()) == 0;
        }
        done = true;
    });
    // Each name's number of records as the answers say it must be.
    std::map<std::string, int> expected;
    // answers[0] counts the changes that answered 0 and answers[1] those that answered 2; `others`
    // counts any further status and must stay 0.
    int answers[2] = {0, 0}, others = 0;
    auto note = [&] {
        std::lock_guard lock(mutex);
        ++stored_since;
        changed.notify_one();
    };
    // Every third round deletes if the name has a record, and the rest insert. As 400 is not a
    // multiple of 3, a name's turn changes: R2 comes up at 2, 402, 802 and 1202, and is due for
    // deletion at 2 and 1202. At 2 it has no record yet, so it is inserted.
    for (int n = 0; !done; ++n) {
        const std::string name = "R" + std::to_string(n % 400);
        Bytes key(255, ' '), data(48);
        uint16_t length = 48;
        if (n % 3 == 2 && expected[name] > 0) {
            // Delete one record of the name (found first; a failed find changes nothing).
            Bytes wanted = Customer(name);
            if (e.GetEqual(pos, data, length, wanted, 0) != Status::kOk) continue;
            const Status s = e.Delete(pos, 0);
            // The expected number changes only on an answer of 0. A change that answered 2 is
            // taken as not done, so one that was stored after all shows up as a difference at the
            // end.
            if (s == Status::kOk) --expected[name];
            if (s == Status::kOk) note();
            answers[s == Status::kOk ? 0 : 1] += s == Status::kOk || s == Status::kIoError;
            others += s != Status::kOk && s != Status::kIoError;
            continue;
        }
        const Status s = e.Insert(pos, Customer(name, std::to_string(n)), key, 0);
        if (s == Status::kOk) ++expected[name];
        if (s == Status::kOk) note();
        answers[s == Status::kOk ? 0 : 1] += s == Status::kOk || s == Status::kIoError;
        others += s != Status::kOk && s != Status::kIoError;
    }
    restarts.join();
    EXPECT_EQ(restarted, 5);
    EXPECT_EQ(others, 0);
    EXPECT_GT(answers[0], 0);
    e.Close(pos);
    // The restarts cut the fixture's own session as well, so the result is read through a new one.
    RawSession after;
    ASSERT_TRUE(after.ok());
    const std::string table = "recmgr_records_" + after.FileId(file);
    for (const auto& [name, count] : expected) {
        // The name field is 30 bytes filled up with blanks, and the comparison is on bytes, so the
        // name is padded before it is converted.
        std::string padded = name;
        padded.resize(30, ' ');
        EXPECT_EQ(after.Query("SELECT count(*) FROM " + table +
                                  " WHERE substring(rec from 1 for 30) = convert_to($1, 'LATIN1')",
                              {padded}),
                  std::to_string(count))
            << name;
    }
    // The checks by name cannot see a record under a name that was not expected; the total can.
    EXPECT_EQ(after.Query("SELECT count(*) FROM " + table), [&] {
        int total = 0;
        for (const auto& [name, count] : expected)
            total += count;
        return std::to_string(total);
    }());
}

TEST_F(PgTest, TheConnectionStringAndTheServersWordsAreNeverShown) {
    PgOptions options;
    // A host that starts with a slash is a folder for libpq, where it looks for a Unix socket.
    // None is there, so connecting fails at once and without a network.
    options.server = "host=" + dir.File("nowhere") + " user=secret-user password=secret-word";
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    {
        Engine e(std::make_unique<PgStorage>(options));
        EXPECT_EQ(e.Create(ToBytes(file), CustomerSpec(), -1), Status::kIoError);
        EXPECT_EQ(e.Open(pos, ToBytes(file), 0), Status::kIoError);
    }
    // A CREATE ... IF NOT EXISTS or a lock notice from the server would go to standard error.
    {
        Engine e(std::make_unique<PgStorage>(TestPgOptions()));
        ASSERT_EQ(e.Create(ToBytes(file), CustomerSpec(), -1), Status::kOk);
        // The last argument 0 replaces the file where -1 refuses to. The second Create therefore
        // meets existing tables and drops the old ones, which are occasions for a server notice.
        ASSERT_EQ(e.Create(ToBytes(file), CustomerSpec(), 0), Status::kOk);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(PgTest, VersionReachesTheServerAndSaysWhyItCouldNot) {
    {
        Engine e(std::make_unique<PgStorage>(TestPgOptions()));
        // The answer is two entries of 5 bytes, each with its version number first, low byte
        // first, and a letter last: V at offset 4 and S at offset 9. The server's version is thus
        // in bytes 5 and 6.
        std::array<uint8_t, 10> data{};
        uint16_t length = 0;
        ASSERT_EQ(e.Version(data, length), Status::kOk);
        EXPECT_EQ(length, 10);
        EXPECT_EQ(data[4], 'V');
        EXPECT_EQ(data[9], 'S');
        EXPECT_GE(data[5] | (data[6] << 8), 10);  // the server's major version
        EXPECT_EQ(e.storage().Problem(), "");
    }
    PgOptions options;
    options.server = "host=" + dir.File("nowhere") + " user=secret-user password=secret-word";
    Engine e(std::make_unique<PgStorage>(options));
    uint16_t length = 0;
    // The empty buffer does not matter here, as the server is asked first and cannot be reached.
    EXPECT_EQ(e.Version({}, length), Status::kIoError);
    const std::string problem = e.storage().Problem();
    // The reason must help the user, so it names the place that was tried. It must also stay on
    // one line, although libpq's own messages can run over several.
    EXPECT_NE(problem.find(dir.File("nowhere")), std::string::npos) << problem;
    EXPECT_EQ(problem.find("secret-word"), std::string::npos) << problem;
    EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
}

TEST(PgSetting, TheServerSettingChoosesTheStorage) {
    struct Case {
        const char* setting;
        std::string connection;
    } cases[] = {
        {"host=/tmp dbname=shop", "host=/tmp dbname=shop"},
        {"postgresql://clerk@db.example/shop", "postgresql://clerk@db.example/shop"},
        {"shop", "service='shop'"},
        {"o'shop\\", "service='o\\'shop\\\\'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PgStorage::ConnectionString(c.setting), c.connection) << c.setting;

    const char* before = std::getenv(kServerVariable);
    // Copied before the first setenv, which may make the pointer from getenv invalid.
    std::string saved = before ? before : "";
    setenv(kServerVariable, "service=nowhere", 1);
    // The service need not exist: the storage is chosen from the setting alone, without a
    // connection. An empty setting counts as none, as the next check shows.
    EXPECT_NE(dynamic_cast<PgStorage*>(MakeStorage().get()), nullptr);
    setenv(kServerVariable, "", 1);
    EXPECT_NE(dynamic_cast<SqliteStorage*>(MakeStorage().get()), nullptr);
    unsetenv(kServerVariable);
    EXPECT_NE(dynamic_cast<SqliteStorage*>(MakeStorage().get()), nullptr);
    if (before) setenv(kServerVariable, saved.c_str(), 1);
}

TEST(PgSetting, WhyTheServerWasNotReachedNeverShowsThePassword) {
    // Strings libpq cannot read (it quotes pieces of them, a URI whole) and strings it reads
    // whose server is not there; each holds the password "pw-s3cr3t" in some form.
    const std::string nowhere = "/nonexistent-vex-socket-folder";
    const std::string cases[] = {
        "host=" + nowhere + " password=pw-s3cr3t word",
        "host=" + nowhere + " password='pw-s3cr3t",
        "host=" + nowhere + " password=pw-s3cr3t bogus=1",
        "postgresql://clerk:pw-s3cr3t@[::1/shop",
        "postgresql://clerk:pw-s3cr3t@/shop?host=" + nowhere + "&bogus=1",
        "postgresql://clerk:pw-s3cr%zz@/shop?host=" + nowhere,
        "host=" + nowhere + " user=clerk password='pw-s3cr3t'",
        "postgresql://clerk:pw-s3cr3t@/shop?host=" + nowhere,
        "postgresql:///shop?host=" + nowhere + "&password=pw-s3cr3t",
    };
    for (const std::string& server : cases) {
        SCOPED_TRACE(server);
        PgOptions options;
        options.server = server;
        Engine e(std::make_unique<PgStorage>(options));
        uint16_t length = 0;
        EXPECT_EQ(e.Version({}, length), Status::kIoError);
        const std::string problem = e.storage().Problem();
        EXPECT_NE(problem, "");
        // The middle of the password is searched for because it occurs in each form above,
        // including the one with a broken percent code.
        EXPECT_EQ(problem.find("s3cr"), std::string::npos) << problem;
        // In the first string the password has a blank in it, so libpq takes "word" for a keyword
        // of its own and quotes it in its complaint. That tail is a piece of the password too.
        EXPECT_EQ(problem.find("word\""), std::string::npos) << problem;
    }
}

// --- Several workstations: processes with their own record manager ---------------------------

// A workstation process whose record manager is pointed at the test server.
class Workstation : public WorkerProcess {
  public:
    // The setting is handed over in the worker's environment, so the worker picks its storage from
    // it as a real program would.
    explicit Workstation(std::vector<std::string> args)
        : WorkerProcess(std::move(args), {std::string(kServerVariable) + "=" + TestServer()}) {}
};

class PgWorkstationsTest : public PgTest {
  protected:
    // Counts through a new engine, and so a new session, which sees what the workers committed and
    // nothing remembered in this process.
    uint32_t Records() {
        Engine e(std::make_unique<PgStorage>(TestPgOptions()));
        return RecordCount(e, file);
    }
};

TEST_F(PgWorkstationsTest, EightWorkstationsInsertingFiveHundredEachStoreExactly4000) {
    PgStorage storage(TestPgOptions());
    ASSERT_EQ(storage.Create(file, Spec(CustomerSpec()), false), Status::kOk);
    std::vector<std::unique_ptr<Workstation>> stations;
    // All eight are started before any output is read, so that their inserts overlap. The letter
    // goes into the names and keeps the workers' keys apart.
    for (char p : std::string("ABCDEFGH"))
        stations.push_back(std::make_unique<Workstation>(
            std::vector<std::string>{"insert", file, std::string(1, p), "500"}));
    for (auto& w : stations) {
        // A worker prints the number of each insert, from 0 up, and an empty line means its output
        // has ended. The last line must therefore be 499 for 500 inserts.
        std::string line, last;
        while (!(line = w->Line()).empty())
            last = line;
        int status = w->Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "last line " << last;
        EXPECT_EQ(last, "499");
    }
    EXPECT_EQ(Records(), 4000u);
    // 4000 different names rule out a total that is right by chance, with one record lost and
    // another stored twice.
    EXPECT_EQ(raw.Query("SELECT count(DISTINCT substring(rec from 1 for 30)) FROM " + Table(file)),
              "4000");
}

TEST_F(PgWorkstationsTest, TwoWorkstationsCreatingOneFileAtOnceGetZeroAndFiftyNine) {
    Workstation a({"create", file}), b({"create", file});
    // Both are known to be up and waiting before either is told to go, so that process start-up
    // does not decide the race.
    ASSERT_EQ(a.Line(), "ready");
    ASSERT_EQ(b.Line(), "ready");
    a.Send("go");
    b.Send("go");
    // Either may win, so the answers are compared without regard to order: one creates the file
    // and the other is told that it exists.
    std::multiset<std::string> statuses = {a.Line(), b.Line()};
    EXPECT_EQ(statuses, (std::multiset<std::string>{"status 0", "status 59"}));
    EXPECT_EQ(raw.Query("SELECT count(*) FROM recmgr_files WHERE name = $1", {file}), "1");
    EXPECT_EQ(raw.Query("SELECT count(*) FROM " + Table(file)), "0");
}

TEST_F(PgWorkstationsTest, AKilledWorkstationLosesNoInsertThatAnsweredZero) {
    PgStorage storage(TestPgOptions());
    ASSERT_EQ(storage.Create(file, Spec(CustomerSpec()), false), Status::kOk);
    std::set<int> acknowledged;
    {
        // A million inserts are far more than it gets to do, so the worker is still busy when it
        // is killed after 300 answers.
        Workstation w({"insert", file, "K", "1000000"});
        for (int i = 0; i < 300; ++i)
            acknowledged.insert(std::stoi(w.Line()));
        w.Kill();
        // Lines printed before the kill may still be waiting in the pipe. They are answers as well
        // and must be counted, or the upper limit at the end would be too low.
        for (std::string line; !(line = w.Line()).empty();)
            if (line.find_first_not_of("0123456789") == std::string::npos)
                acknowledged.insert(std::stoi(line));
        // Confirms that the worker ended by the signal and had not finished or failed by itself.
        ASSERT_TRUE(WIFSIGNALED(w.Wait()));
    }
    Engine e(std::make_unique<PgStorage>(TestPgOptions()));
    ASSERT_EQ(e.Open(pos, ToBytes(file), 0), Status::kOk);
    Bytes data(48);
    for (int i : acknowledged) {
        Bytes key = Customer("K" + std::to_string(i));
        uint16_t length = 48;
        ASSERT_EQ(e.GetEqual(pos, data, length, key, 0), Status::kOk) << i;
    }
    EXPECT_GE(Records(), acknowledged.size());
    // An insert can be committed just before its number is printed, so one record more than was
    // acknowledged is right; two would mean an insert was stored twice or went unanswered.
    EXPECT_LE(Records(), acknowledged.size() + 1);  // at most the one in flight
}

}  // namespace
}  // namespace vex::recmgr
