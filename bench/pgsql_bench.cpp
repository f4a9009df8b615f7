// The record manager on a PostgreSQL server against a plain libpq program with the same
// durability (synchronous_commit on, one open connection, one transaction per change) on the
// best plain layout: a table keyed by the 30-byte key, the other 18 bytes of the 48-byte record
// beside it:
//   - durable inserts, one at a time;
//   - Get Equal on a file of 100,000 records, keys in random order;
//   - eight processes inserting 500 records each into one file at once (both sides).
// The record-manager side goes the whole way a program goes: BtrieveCall builds the parameter
// block in emulated memory and issues interrupt 7Bh, the engine runs the operation on the
// PostgreSQL storage.
//
// The server is RECMGR_SERVER or else RECMGR_TEST_SERVER; without either the benchmarks are
// skipped. Use a private server (tools/pg-test-server.sh run build/bench/pgsql_bench): the
// benchmark makes and removes files named PGBENCH-<pid>-... and tables bench_raw_<pid>_...
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/customer_program.h"
#include "vex/recmgr/pg_storage.h"

namespace {

using namespace vex;
using bench::CustomerProgram;
using bench::InProcesses;
using bench::Name;
using bench::ShuffledNames;
constexpr int kRecords = 100000;

std::string Server() {
    for (const char* name : {"RECMGR_SERVER", "RECMGR_TEST_SERVER"})
        if (const char* v = std::getenv(name); v && *v) return v;
    return "";
}

std::string Prefix() {
    static const std::string prefix = "PGBENCH-" + std::to_string(getpid()) + "-";
    return prefix;
}

// A program whose record manager keeps its files on the server.
class ProgramSide : public CustomerProgram {
  public:
    ProgramSide()
        : CustomerProgram(
              std::make_unique<recmgr::PgStorage>(recmgr::PgOptions{.server = Server()})) {}
};

// The baseline: a table keyed by the key, the same durability, straight through libpq.
class RawLibpq {
  public:
    explicit RawLibpq(const std::string& table) : conn_(PQconnectdb(Server().c_str())) {
        PQsetNoticeProcessor(
            conn_, [](void*, const char*) {}, nullptr);
        Exec("SET synchronous_commit = on");
        Exec("CREATE TABLE IF NOT EXISTS " + table + " (k bytea PRIMARY KEY, rest bytea NOT NULL)");
        const Oid bytea[2] = {17, 17};
        PQclear(PQprepare(conn_, "ins",
                          ("INSERT INTO " + table + " (k, rest) VALUES ($1, $2)").c_str(), 2,
                          bytea));
        PQclear(PQprepare(conn_, "get", ("SELECT k, rest FROM " + table + " WHERE k = $1").c_str(),
                          1, bytea));
    }
    ~RawLibpq() { PQfinish(conn_); }
    bool ok() const { return PQstatus(conn_) == CONNECTION_OK; }
    void Exec(const std::string& sql) { PQclear(PQexec(conn_, sql.c_str())); }
    int Insert(const std::string& record) {
        const char* values[2] = {record.data(), record.data() + 30};
        const int lengths[2] = {30, 18}, formats[2] = {1, 1};
        PGresult* r = PQexecPrepared(conn_, "ins", 2, values, lengths, formats, 1);
        int bad = PQresultStatus(r) != PGRES_COMMAND_OK;
        PQclear(r);
        return bad;
    }
    int GetEqual(const std::string& record) {
        const char* value = record.data();
        const int length = 30, format = 1;
        PGresult* r = PQexecPrepared(conn_, "get", 1, &value, &length, &format, 1);
        int bad = PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != 1;
        PQclear(r);
        return bad;
    }
    PGconn* conn_;
};

// Fills a baseline table (`ours` false) or a record-manager file's records table (through its
// own insert, its counting trigger included) with names 0 .. kRecords-1.
void Fill(const std::string& table, bool ours) {
    PGconn* c = PQconnectdb(Server().c_str());
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    const std::string names = "convert_to(rpad('CUSTOMER ' || i, 48), 'LATIN1')";
    if (!ours)
        PQclear(PQexec(c, ("CREATE TABLE IF NOT EXISTS " + table +
                           " (k bytea PRIMARY KEY, rest bytea NOT NULL)")
                              .c_str()));
    PQclear(PQexec(c, ("INSERT INTO " + table +
                       (ours ? " (rec) SELECT " + names
                             : " (k, rest) SELECT substring(n from 1 for 30),"
                               " substring(n from 31) FROM (SELECT " +
                                   names + " AS n") +
                       " FROM generate_series(0, " + std::to_string(kRecords - 1) + ") AS i" +
                       (ours ? "" : ") AS s"))
                          .c_str()));
    // Set every row's hint bits and the statistics now, so that neither side pays for them (or
    // for autovacuum) while it is measured.
    PQclear(PQexec(c, ("VACUUM (FREEZE, ANALYZE) " + table).c_str()));
    PQfinish(c);
}

// The records table of a record-manager file, for filling it the fast way.
std::string TableOf(const std::string& file) {
    PGconn* c = PQconnectdb(Server().c_str());
    const char* v = file.c_str();
    PGresult* r = PQexecParams(c, "SELECT id FROM recmgr_files WHERE name = $1", 1, nullptr, &v,
                               nullptr, nullptr, 0);
    std::string table =
        PQntuples(r) == 1 ? "recmgr_records_" + std::string(PQgetvalue(r, 0, 0)) : "";
    PQclear(r);
    PQfinish(c);
    return table;
}

int serial = 0;

void BM_Insert_RecordManager(benchmark::State& state) {
    std::string file = Prefix() + "INSERT" + std::to_string(++serial);
    ProgramSide program;
    if (program.Create(file) != 0 || program.Open(file) != 0) state.SkipWithError("open failed");
    int i = 0, failures = 0;
    for (auto _ : state)
        failures += program.Insert(Name(i++)) != 0;
    program.Close();
    state.SetItemsProcessed(state.iterations());
    state.counters["non_zero_statuses"] = failures;
}

void BM_Insert_LibpqBaseline(benchmark::State& state) {
    RawLibpq db("bench_raw_" + std::to_string(getpid()) + "_" + std::to_string(++serial));
    int i = 0, failures = 0;
    for (auto _ : state)
        failures += db.Insert(Name(i++));
    state.SetItemsProcessed(state.iterations());
    state.counters["non_zero_statuses"] = failures;
}

// The two files of 100,000 records, filled before anything is measured.
const std::string& LookupFile() {
    static const std::string file = [] {
        std::string f = Prefix() + "LOOKUP";
        ProgramSide().Create(f);
        Fill(TableOf(f), true);
        return f;
    }();
    return file;
}
const std::string& LookupTable() {
    static const std::string table = [] {
        std::string t = "bench_raw_" + std::to_string(getpid()) + "_lookup";
        Fill(t, false);
        return t;
    }();
    return table;
}

void BM_GetEqual_RecordManager(benchmark::State& state) {
    const std::string& file = LookupFile();
    static const std::vector<std::string> keys = ShuffledNames(kRecords);
    ProgramSide program;
    if (program.Open(file) != 0) state.SkipWithError("open failed");
    size_t i = 0;
    int failures = 0;
    for (auto _ : state)
        failures += program.GetEqual(keys[i++ % keys.size()]) != 0;
    program.Close();
    state.SetItemsProcessed(state.iterations());
    state.counters["non_zero_statuses"] = failures;
}

void BM_GetEqual_LibpqBaseline(benchmark::State& state) {
    const std::string& table = LookupTable();
    static const std::vector<std::string> keys = ShuffledNames(kRecords);
    RawLibpq db(table);
    size_t i = 0;
    int failures = 0;
    for (auto _ : state)
        failures += db.GetEqual(keys[i++ % keys.size()]);
    state.SetItemsProcessed(state.iterations());
    state.counters["non_zero_statuses"] = failures;
}

// Eight processes insert 500 records each into one file (one table) at once.
void BM_EightProcesses_RecordManager(benchmark::State& state) {
    int failures = 0;
    for (auto _ : state) {
        std::string file = Prefix() + "SHARED" + std::to_string(++serial);
        ProgramSide().Create(file);
        failures += InProcesses(8, 500, [&](int p) {
            ProgramSide program;
            int bad = program.Open(file) != 0;
            for (int i = 0; i < 500; ++i)
                bad += program.Insert(Name(p * 500 + i)) != 0;
            program.Close();
            return bad;
        });
    }
    state.SetItemsProcessed(state.iterations() * 4000);
    state.counters["non_zero_statuses"] = failures;
}

void BM_EightProcesses_LibpqBaseline(benchmark::State& state) {
    int failures = 0;
    for (auto _ : state) {
        std::string table =
            "bench_raw_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
        RawLibpq{table};
        failures += InProcesses(8, 500, [&](int p) {
            RawLibpq db(table);
            int bad = !db.ok();
            for (int i = 0; i < 500; ++i)
                bad += db.Insert(Name(p * 500 + i));
            return bad;
        });
    }
    state.SetItemsProcessed(state.iterations() * 4000);
    state.counters["non_zero_statuses"] = failures;
}

BENCHMARK(BM_Insert_LibpqBaseline)->UseRealTime()->MinTime(0.5)->Repetitions(6);
BENCHMARK(BM_Insert_RecordManager)->UseRealTime()->MinTime(0.5)->Repetitions(6);
BENCHMARK(BM_GetEqual_LibpqBaseline)->UseRealTime()->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_GetEqual_RecordManager)->UseRealTime()->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_EightProcesses_LibpqBaseline)->UseRealTime()->Iterations(3)->Repetitions(5);
BENCHMARK(BM_EightProcesses_RecordManager)->UseRealTime()->Iterations(3)->Repetitions(5);

// Removes what the run made on the server.
void CleanUp() {
    PGconn* c = PQconnectdb(Server().c_str());
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    const std::string like = Prefix() + "%";
    const char* v = like.c_str();
    PGresult* r = PQexecParams(c, "SELECT id FROM recmgr_files WHERE name LIKE $1", 1, nullptr, &v,
                               nullptr, nullptr, 0);
    for (int i = 0; i < PQntuples(r); ++i)
        PQclear(PQexec(
            c,
            ("DROP TABLE IF EXISTS recmgr_records_" + std::string(PQgetvalue(r, i, 0))).c_str()));
    PQclear(r);
    PQclear(PQexecParams(c, "DELETE FROM recmgr_files WHERE name LIKE $1", 1, nullptr, &v, nullptr,
                         nullptr, 0));
    const std::string raw = "bench_raw_" + std::to_string(getpid()) + "\\_%";
    v = raw.c_str();
    r = PQexecParams(c, "SELECT tablename FROM pg_tables WHERE tablename LIKE $1", 1, nullptr, &v,
                     nullptr, nullptr, 0);
    for (int i = 0; i < PQntuples(r); ++i)
        PQclear(PQexec(c, ("DROP TABLE IF EXISTS " + std::string(PQgetvalue(r, i, 0))).c_str()));
    PQclear(r);
    PQfinish(c);
}

}  // namespace

int main(int argc, char** argv) {
    if (Server().empty()) {
        std::printf(
            "pgsql_bench: skipped, no server (set RECMGR_SERVER or run it through"
            " tools/pg-test-server.sh run)\n");
        return 0;
    }
    vex::bench::InitializeInterleaved(argc, argv);
    LookupFile();
    LookupTable();
    vex::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    reporter.Ratio("Insert (durable)", "BM_Insert_RecordManager", "BM_Insert_LibpqBaseline");
    reporter.Ratio("Get Equal (100,000 records)", "BM_GetEqual_RecordManager",
                   "BM_GetEqual_LibpqBaseline");
    reporter.Ratio("Eight processes x 500 inserts", "BM_EightProcesses_RecordManager",
                   "BM_EightProcesses_LibpqBaseline");
    reporter.Failures();
    CleanUp();
    return 0;
}
