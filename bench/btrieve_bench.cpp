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
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "btrieve/btrieve_call.h"
#include "btrieve/customer_file.h"
#include "dos/int21.h"
#include "pc/headless.h"
#include "recmgr/record_manager.h"

namespace {

using namespace vex;
constexpr int kRecords = 100000;

std::filesystem::path BenchDir() {
    static const std::filesystem::path dir = [] {
        std::string templ =
            (std::filesystem::temp_directory_path() / "btrieve-bench-XXXXXX").string();
        return std::filesystem::path(mkdtemp(templ.data()));
    }();
    return dir;
}

std::string Name(int i) {
    std::string name = "CUSTOMER " + std::to_string(i);
    name.resize(48, ' ');
    return name;
}

std::vector<std::string> ShuffledNames(int n) {
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i)
        names.push_back(Name(i));
    std::shuffle(names.begin(), names.end(), std::mt19937(42));
    return names;
}

// A program with the record manager loaded, calling it through BtrieveCall with the customer
// file's layouts in its 185-byte work area.
class Program {
  public:
    Program() {
        manager_.Install(machine_);
        b_.BtrPosBlock = std::string(btrieve::kPositionBlockSize, ' ');
    }
    ~Program() { machine_.Free(work_); }

    int16_t Create(const std::string& file) {
        btrieve::CustomerFileSpec(machine_.memory(), work_).Fill();
        return Call(btrieve::op::kCreate, btrieve::kWorkAreaSize, file, -1);
    }
    int16_t Open(const std::string& file) {
        return Call(btrieve::op::kOpen, btrieve::kWorkAreaSize, file + std::string(10, ' '), 0);
    }
    int16_t Insert(const std::string& record) {
        record_.CustName.Put(record);
        record_.CustPhone.Put(record.substr(30));
        record_.CustRefNo.Put(record.substr(40));
        return Call(btrieve::op::kInsert, btrieve::kCustomerRecordSize, std::string(30, ' '), 0);
    }
    int16_t GetEqual(const std::string& record) {
        return Call(5, btrieve::kCustomerRecordSize, record.substr(0, 30), 0);
    }
    int16_t Close() { return Call(btrieve::op::kClose, 0, std::string(30, ' '), 0); }

  private:
    int16_t Call(int16_t op, int16_t length, const std::string& key, int16_t key_num) {
        b_.BtrOp = op;
        b_.BtrStatus = 0;
        b_.BtrDataLen = length;
        b_.BtrKeyBuf = key;
        b_.BtrKeyNum = key_num;
        b_.BtrieveCall(b_.BtrOp, b_.BtrStatus, b_.BtrPosBlock, work_, b_.BtrDataLen, b_.BtrKeyBuf,
                       b_.BtrKeyNum);
        return b_.BtrStatus;
    }

    pc::TestMachine machine_;
    dos::DosServices dos_{machine_};
    recmgr::RecordManager manager_;
    btrieve::Btrieve b_{machine_};
    pc::Address work_ = machine_.Allocate(btrieve::kWorkAreaSize);
    btrieve::CustomerRecord record_{machine_.memory(), work_};
};

// The baseline, straight through SQLite's interface, on the record manager's own table shape.
class RawSqlite {
  public:
    explicit RawSqlite(const std::string& file) {
        sqlite3_open(file.c_str(), &db_);
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=FULL");
        Exec(
            "CREATE TABLE IF NOT EXISTS records(id INTEGER PRIMARY KEY AUTOINCREMENT,"
            " rec BLOB NOT NULL CHECK(typeof(rec)='blob' AND length(rec)=48))");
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
    Program program;
    if (program.Create(file) != 0 || program.Open(file) != 0) state.SkipWithError("open failed");
    int i = 0, failures = 0;
    for (auto _ : state)
        failures += program.Insert(Name(i++)) != 0;
    program.Close();
    state.SetItemsProcessed(state.iterations());
    state.counters["non_zero_statuses"] = failures;
}

void BM_Insert_SqliteBaseline(benchmark::State& state) {
    RawSqlite db(NewFile("RAW"));
    int i = 0, failures = 0;
    for (auto _ : state)
        failures += db.Insert(Name(i++)) != 0;
    state.SetItemsProcessed(state.iterations());
    state.counters["non_zero_statuses"] = failures;
}

// One file of 100,000 records for each side, made once.
const std::string& LookupFile(bool through_call) {
    static std::string call_file, raw_file;
    std::string& file = through_call ? call_file : raw_file;
    if (file.empty()) {
        file = NewFile(through_call ? "LOOKUP" : "LOOKRAW");
        if (through_call) Program().Create(file);
        RawSqlite(file).Fill(kRecords);
    }
    return file;
}

void BM_GetEqual_BtrieveCall(benchmark::State& state) {
    static const std::vector<std::string> keys = ShuffledNames(kRecords);
    Program program;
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
        Program().Create(file);
        std::vector<pid_t> children;
        for (int p = 0; p < 4; ++p) {
            pid_t pid = fork();
            if (pid == 0) {
                int bad = 0;
                {
                    Program program;
                    bad += program.Open(file) != 0;
                    for (int i = 0; i < 1000; ++i)
                        bad += program.Insert(Name(p * 1000 + i)) != 0;
                    bad += program.Close() != 0;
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

// Durable rates drift with the disk; many short repetitions, interleaved (see main), give both
// sides the same conditions.
BENCHMARK(BM_Insert_SqliteBaseline)->UseRealTime()->MinTime(0.5)->Repetitions(8);
BENCHMARK(BM_Insert_BtrieveCall)->UseRealTime()->MinTime(0.5)->Repetitions(8);
BENCHMARK(BM_GetEqual_SqliteBaseline)->UseRealTime()->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_GetEqual_BtrieveCall)->UseRealTime()->MinTime(0.5)->Repetitions(5);
BENCHMARK(BM_FourProcesses_BtrieveCall)->UseRealTime()->Iterations(3)->Repetitions(1);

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
            auto bad = run.counters.find("non_zero_statuses");
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean" &&
                bad != run.counters.end() && bad->second.value > 0)
                failures[run.run_name.function_name] = bad->second.value;
        }
    }
    std::map<std::string, double> rates, failures;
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
        std::printf("%-32s %10.0f/s vs baseline %10.0f/s = %5.1f %%\n", what, reporter.rates[ours],
                    reporter.rates[base], 100.0 * reporter.rates[ours] / reporter.rates[base]);
    };
    std::printf("\n");
    ratio("Insert through BtrieveCall", "BM_Insert_BtrieveCall", "BM_Insert_SqliteBaseline");
    ratio("Get Equal through BtrieveCall", "BM_GetEqual_BtrieveCall", "BM_GetEqual_SqliteBaseline");
    if (reporter.rates.count("BM_FourProcesses_BtrieveCall"))
        std::printf("%-32s %10.0f/s in total\n", "Four processes x 1,000",
                    reporter.rates["BM_FourProcesses_BtrieveCall"]);
    for (const auto& [name, n] : reporter.failures)
        std::printf("%s: %.0f calls answered a status other than 0\n", name.c_str(), n);
    std::filesystem::remove_all(BenchDir());
    return 0;
}
