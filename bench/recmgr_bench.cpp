// The record manager against raw SQLite with the same durability (WAL, synchronous=FULL, one
// open connection, 48-byte records, a unique index on the first 30 bytes):
//   - durable inserts, one at a time;
//   - Get Equal on a file of 100,000 records, keys in random order;
//   - four processes inserting 1,000 records each into one file at once.
// The record-manager side goes the whole way a program goes: a parameter block in emulated
// memory, interrupt 7Bh, the engine, SQLite. ProgramSide is the one place to change to measure
// through the library's record-manager call instead of the bare interrupt.
//
// Files go to the system's temporary folder (TMPDIR); it must be on a real disk for the
// durable figures to mean anything. The ratios are printed after the table.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "pc/headless.h"
#include "recmgr/record_manager.h"
#include "recmgr/sqlite_storage.h"
#include "recmgr/tests/caller.h"

namespace {

using namespace vex;
constexpr int kRecords = 100000;

std::filesystem::path BenchDir() {
    static const std::filesystem::path dir = [] {
        std::string templ =
            (std::filesystem::temp_directory_path() / "recmgr-bench-XXXXXX").string();
        return std::filesystem::path(mkdtemp(templ.data()));
    }();
    return dir;
}

std::string Name(int i) {
    std::string name = "CUSTOMER " + std::to_string(i);
    name.resize(48, ' ');
    return name;
}

std::span<const uint8_t> Span(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::vector<int> Shuffled(int n) {
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(42));
    return order;
}

// A program with the record manager loaded: its buffers in emulated memory.
class ProgramSide {
  public:
    ProgramSide() { manager_.Install(machine_); }

    uint16_t Create(const std::string& file) {
        std::vector<uint8_t> spec(32, ' ');
        const uint16_t words[] = {48, 1536, 1};
        for (int i = 0; i < 3; ++i)
            spec[2 * i] = words[i] & 0xFF, spec[2 * i + 1] = words[i] >> 8;
        const uint16_t key[] = {1, 30, 2};
        for (int i = 0; i < 3; ++i)
            spec[16 + 2 * i] = key[i] & 0xFF, spec[17 + 2 * i] = key[i] >> 8;
        spec[26] = 0;
        caller_.Put(caller_.data_, spec);
        caller_.Put(caller_.key_, Span(file));
        uint16_t length = 32;
        return caller_.Call(recmgr::op::kCreate, length, static_cast<uint8_t>(file.size()), -1);
    }
    uint16_t Open(const std::string& file) {
        caller_.Put(caller_.key_, Span(file));
        uint16_t length = 0;
        return caller_.Call(recmgr::op::kOpen, length, static_cast<uint8_t>(file.size()), 0);
    }
    uint16_t Insert(const std::string& record) {
        caller_.Put(caller_.data_, Span(record));
        uint16_t length = 48;
        return caller_.Call(recmgr::op::kInsert, length, 30, 0);
    }
    uint16_t GetEqual(const std::string& record) {
        caller_.Put(caller_.key_, Span(record).first(30));
        uint16_t length = 48;
        return caller_.Call(recmgr::op::kGetEqual, length, 30, 0);
    }
    uint16_t Close() {
        uint16_t length = 0;
        return caller_.Call(recmgr::op::kClose, length, 30, 0);
    }

  private:
    pc::TestMachine machine_;
    recmgr::RecordManager manager_{std::make_unique<recmgr::SqliteStorage>()};
    recmgr::testing::BlockCaller caller_{machine_};
};

// The baseline: the same durability, straight through SQLite's interface. `same_table` gives it
// the record manager's table (AUTOINCREMENT addresses, the CHECK on the blob); without it, a
// plain rowid table, which shows what those two cost.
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

  private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* select_ = nullptr;
};

// Fills a file's records table with names 0 .. n-1 in one transaction.
void Fill(const std::string& file, int n) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO records(rec) VALUES(?1)", -1, &s, nullptr);
    for (int i = 0; i < n; ++i) {
        std::string r = Name(i);
        sqlite3_bind_blob(s, 1, r.data(), 48, SQLITE_TRANSIENT);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

int serial = 0;  // keeps file names and record names apart between runs

void BM_Insert_RecordManager(benchmark::State& state) {
    std::string file = (BenchDir() / ("INSERT" + std::to_string(++serial) + ".MAS")).string();
    ProgramSide program;
    if (program.Create(file) != 0 || program.Open(file) != 0) state.SkipWithError("open failed");
    int i = 0, failures = 0;
    for (auto _ : state)
        failures += program.Insert(Name(i++)) != 0;
    program.Close();
    state.SetItemsProcessed(state.iterations());
    state.counters["non_zero_statuses"] = failures;
}

void InsertRaw(benchmark::State& state, bool same_table) {
    std::string file = (BenchDir() / ("BASE" + std::to_string(++serial) + ".DB")).string();
    RawSqlite db(file, same_table);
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

const std::string& LookupFile(bool record_manager) {
    static std::string rm, raw;
    std::string& file = record_manager ? rm : raw;
    if (file.empty()) {
        file = (BenchDir() / (record_manager ? "LOOKUP.MAS" : "LOOKUP.DB")).string();
        if (record_manager) {
            ProgramSide().Create(file);
        } else {
            RawSqlite{file, true};
        }
        Fill(file, kRecords);
    }
    return file;
}

void BM_GetEqual_RecordManager(benchmark::State& state) {
    const std::string& file = LookupFile(true);
    static const std::vector<int> order = Shuffled(kRecords);
    ProgramSide program;
    if (program.Open(file) != 0) state.SkipWithError("open failed");
    size_t i = 0;
    int failures = 0;
    std::vector<std::string> keys;
    for (int n : order)
        keys.push_back(Name(n));
    for (auto _ : state)
        failures += program.GetEqual(keys[i++ % keys.size()]) != 0;
    program.Close();
    state.SetItemsProcessed(state.iterations());
    state.counters["non_zero_statuses"] = failures;
}

void BM_GetEqual_SqliteBaseline(benchmark::State& state) {
    const std::string& file = LookupFile(false);
    static const std::vector<int> order = Shuffled(kRecords);
    RawSqlite db(file);
    std::vector<std::string> keys;
    for (int n : order)
        keys.push_back(Name(n));
    size_t i = 0;
    int failures = 0;
    std::string out;
    for (auto _ : state)
        failures += db.GetEqual(keys[i++ % keys.size()], out) != 0;
    state.SetItemsProcessed(state.iterations());
    state.counters["non_zero_statuses"] = failures;
}

// Four processes, each with its own record manager, insert 1,000 records each into one file.
void BM_FourProcesses_RecordManager(benchmark::State& state) {
    int failures = 0;
    for (auto _ : state) {
        std::string file = (BenchDir() / ("SHARED" + std::to_string(++serial) + ".MAS")).string();
        ProgramSide().Create(file);
        std::vector<pid_t> children;
        for (int p = 0; p < 4; ++p) {
            pid_t pid = fork();
            if (pid == 0) {
                int bad = 0;
                {
                    ProgramSide program;
                    bad += program.Open(file) != 0;
                    for (int i = 0; i < 1000; ++i)
                        bad += program.Insert(Name(p * 1000 + i)) != 0;
                    program.Close();
                }
                _exit(std::min(bad, 255));
            }
            children.push_back(pid);
        }
        for (pid_t pid : children) {
            int status = 0;
            waitpid(pid, &status, 0);
            failures += WIFEXITED(status) ? WEXITSTATUS(status) : 1000;
        }
    }
    state.SetItemsProcessed(state.iterations() * 4000);
    state.counters["non_zero_statuses"] = failures;
}

// Durable rates drift with the disk; many short repetitions, interleaved (see main), give
// both sides the same conditions.
BENCHMARK(BM_Insert_SqliteBaseline)->UseRealTime()->MinTime(0.5)->Repetitions(8);
BENCHMARK(BM_Insert_SqlitePlainTable)->UseRealTime()->MinTime(0.5)->Repetitions(8);
BENCHMARK(BM_Insert_RecordManager)->UseRealTime()->MinTime(0.5)->Repetitions(8);
BENCHMARK(BM_GetEqual_SqliteBaseline)->UseRealTime()->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_GetEqual_RecordManager)->UseRealTime()->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_FourProcesses_RecordManager)->UseRealTime()->Iterations(3)->Repetitions(1);

// Keeps the median rate of every benchmark for the ratios.
class RateReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            auto it = run.counters.find("items_per_second");
            if ((median || single) && it != run.counters.end())
                rates[run.run_name.function_name] = it->second.value;
        }
    }
    std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {interleave, aggregates});  // the command line may override
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* what, const std::string& ours, const std::string& base) {
        if (!reporter.rates.count(ours) || !reporter.rates.count(base)) return;
        std::printf("%-28s %10.0f/s vs baseline %10.0f/s = %5.1f %%\n", what, reporter.rates[ours],
                    reporter.rates[base], 100.0 * reporter.rates[ours] / reporter.rates[base]);
    };
    std::printf("\n");
    ratio("Insert (durable)", "BM_Insert_RecordManager", "BM_Insert_SqliteBaseline");
    ratio("Insert vs a plain table", "BM_Insert_RecordManager", "BM_Insert_SqlitePlainTable");
    ratio("Get Equal (100,000 records)", "BM_GetEqual_RecordManager", "BM_GetEqual_SqliteBaseline");
    if (reporter.rates.count("BM_FourProcesses_RecordManager"))
        std::printf("%-28s %10.0f/s in total\n", "Four processes x 1,000",
                    reporter.rates["BM_FourProcesses_RecordManager"]);
    std::filesystem::remove_all(BenchDir());
    return 0;
}
