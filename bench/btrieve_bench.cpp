// The library's record-manager call, the whole way a program goes (BtrieveCall builds the
// parameter block in emulated memory, saves and restores the critical-error vector, tests for
// the record manager, issues interrupt 7Bh; the engine runs the operation on SQLite), against
// raw SQLite with the same durability: WAL, synchronous=FULL, one open connection, 48-byte
// records, a unique index on the first 30 bytes.
//   - durable inserts, one at a time;
//   - Get Equal on a file of 100,000 records, keys in random order;
//   - four processes inserting 1,000 records each into one file at once.
// Files go to the system's temporary folder (TMPDIR), which must be on a real disk for the
// durable figures to mean anything. The ratios are printed after the table.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/customer_program.h"

namespace {

using namespace vex;
using bench::CustomerProgram;
using bench::InProcesses;
using bench::Name;
using bench::ShuffledNames;
constexpr int kRecords = 100000;

std::filesystem::path BenchDir() {
    static const std::filesystem::path dir = [] {
        std::string templ =
            (std::filesystem::temp_directory_path() / "btrieve-bench-XXXXXX").string();
        return std::filesystem::path(mkdtemp(templ.data()));
    }();
    return dir;
}

// The baseline, straight through SQLite's interface. `same_table` gives it the record manager's
// table (AUTOINCREMENT addresses, the CHECK on the blob); without it, a plain rowid table, which
// shows what those two cost.
class RawSqlite {
  public:
    explicit RawSqlite(const std::string& file, bool same_table = true) {
        sqlite3_open(file.c_str(), &db_);
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=FULL");
        Exec(same_table ? "CREATE TABLE IF NOT EXISTS records(id INTEGER PRIMARY KEY AUTOINCREMENT,"
                          " rec BLOB NOT NULL CHECK(typeof(rec)='blob' AND length(rec)=48))"
                        : "CREATE TABLE IF NOT EXISTS records(id INTEGER PRIMARY KEY,"
                          " rec BLOB NOT NULL)");
        Exec("CREATE UNIQUE INDEX IF NOT EXISTS key_0 ON records(substr(rec, 1, 30))");
        sqlite3_prepare_v2(db_, "INSERT INTO records(rec) VALUES(?1)", -1, &insert_, nullptr);
        sqlite3_prepare_v2(db_, "SELECT id, rec FROM records WHERE substr(rec, 1, 30) = ?1", -1,
                           &select_, nullptr);
    }
    ~RawSqlite() {
        sqlite3_finalize(insert_);
        sqlite3_finalize(select_);
        sqlite3_close(db_);
    }
    void Exec(const char* sql) { sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
    int Insert(const std::string& record) {
        sqlite3_bind_blob(insert_, 1, record.data(), 48, SQLITE_STATIC);
        int rc = sqlite3_step(insert_);
        sqlite3_reset(insert_);
        return rc == SQLITE_DONE ? 0 : rc;
    }
    int GetEqual(const std::string& record, std::string& out) {
        sqlite3_bind_blob(select_, 1, record.data(), 30, SQLITE_STATIC);
        int rc = sqlite3_step(select_);
        if (rc == SQLITE_ROW)
            out.assign(static_cast<const char*>(sqlite3_column_blob(select_, 1)), 48);
        sqlite3_reset(select_);
        return rc == SQLITE_ROW ? 0 : rc;
    }
    // Names 0 .. n-1 in one transaction.
    void Fill(int n) {
        Exec("BEGIN");
        for (int i = 0; i < n; ++i)
            Insert(Name(i));
        Exec("COMMIT");
    }

  private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* select_ = nullptr;
};

int serial = 0;  // keeps file names apart between runs

std::string NewFile(const char* stem) {
    return (BenchDir() / (stem + std::to_string(++serial) + ".MAS")).string();
}

void BM_Insert_BtrieveCall(benchmark::State& state) {
    std::string file = NewFile("INS");
    CustomerProgram program;
    if (program.Create(file) != 0 || program.Open(file) != 0) state.SkipWithError("open failed");
    int i = 0, failures = 0;
    for (auto _ : state)
        failures += program.Insert(Name(i++)) != 0;
    program.Close();
    state.SetItemsProcessed(state.iterations());
    state.counters["non_zero_statuses"] = failures;
}

void InsertRaw(benchmark::State& state, bool same_table) {
    RawSqlite db(NewFile("RAW"), same_table);
    int i = 0, failures = 0;
    for (auto _ : state)
        failures += db.Insert(Name(i++)) != 0;
    state.SetItemsProcessed(state.iterations());
    state.counters["non_zero_statuses"] = failures;
}

void BM_Insert_SqliteBaseline(benchmark::State& state) {
    InsertRaw(state, true);
}
void BM_Insert_SqlitePlainTable(benchmark::State& state) {
    InsertRaw(state, false);
}

// One file of 100,000 records for each side, made once.
const std::string& LookupFile(bool through_call) {
    static std::string call_file, raw_file;
    std::string& file = through_call ? call_file : raw_file;
    if (file.empty()) {
        file = NewFile(through_call ? "LOOKUP" : "LOOKRAW");
        if (through_call) CustomerProgram().Create(file);
        RawSqlite(file).Fill(kRecords);
    }
    return file;
}

void BM_GetEqual_BtrieveCall(benchmark::State& state) {
    static const std::vector<std::string> keys = ShuffledNames(kRecords);
    CustomerProgram program;
    if (program.Open(LookupFile(true)) != 0) state.SkipWithError("open failed");
    size_t i = 0;
    int failures = 0;
    for (auto _ : state)
        failures += program.GetEqual(keys[i++ % keys.size()]) != 0;
    program.Close();
    state.SetItemsProcessed(state.iterations());
    state.counters["non_zero_statuses"] = failures;
}

void BM_GetEqual_SqliteBaseline(benchmark::State& state) {
    static const std::vector<std::string> keys = ShuffledNames(kRecords);
    RawSqlite db(LookupFile(false));
    size_t i = 0;
    int failures = 0;
    std::string out;
    for (auto _ : state)
        failures += db.GetEqual(keys[i++ % keys.size()], out) != 0;
    state.SetItemsProcessed(state.iterations());
    state.counters["non_zero_statuses"] = failures;
}

// Four processes, each a program with its own record manager, insert 1,000 records each into
// one file at once.
void BM_FourProcesses_BtrieveCall(benchmark::State& state) {
    int failures = 0;
    for (auto _ : state) {
        std::string file = NewFile("SHARED");
        CustomerProgram().Create(file);
        failures += InProcesses(4, 1000, [&](int p) {
            CustomerProgram program;
            int bad = program.Open(file) != 0;
            for (int i = 0; i < 1000; ++i)
                bad += program.Insert(Name(p * 1000 + i)) != 0;
            return bad + (program.Close() != 0);
        });
    }
    state.SetItemsProcessed(state.iterations() * 4000);
    state.counters["non_zero_statuses"] = failures;
}

// Durable rates drift with the disk; many short repetitions, interleaved (see main), give both
// sides the same conditions.
BENCHMARK(BM_Insert_SqliteBaseline)->UseRealTime()->MinTime(0.5)->Repetitions(8);
BENCHMARK(BM_Insert_SqlitePlainTable)->UseRealTime()->MinTime(0.5)->Repetitions(8);
BENCHMARK(BM_Insert_BtrieveCall)->UseRealTime()->MinTime(0.5)->Repetitions(8);
BENCHMARK(BM_GetEqual_SqliteBaseline)->UseRealTime()->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_GetEqual_BtrieveCall)->UseRealTime()->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_FourProcesses_BtrieveCall)->UseRealTime()->Iterations(3)->Repetitions(1);

}  // namespace

int main(int argc, char** argv) {
    vex::bench::InitializeInterleaved(argc, argv);
    vex::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    reporter.Ratio("Insert through BtrieveCall", "BM_Insert_BtrieveCall",
                   "BM_Insert_SqliteBaseline");
    reporter.Ratio("Insert vs a plain table", "BM_Insert_BtrieveCall",
                   "BM_Insert_SqlitePlainTable");
    reporter.Ratio("Get Equal through BtrieveCall", "BM_GetEqual_BtrieveCall",
                   "BM_GetEqual_SqliteBaseline");
    reporter.Total("Four processes x 1,000", "BM_FourProcesses_BtrieveCall");
    reporter.Failures();
    std::filesystem::remove_all(BenchDir());
    return 0;
}
