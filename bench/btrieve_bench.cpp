// The library's record-manager call, the whole way a program goes (BtrieveCall builds the
// parameter block in emulated memory, saves and restores the critical-error vector, tests for
// the record manager, issues interrupt 7Bh; the engine runs the operation on SQLite), against
// plain SQLite programs on the best plain layouts, with the same durability (WAL,
// synchronous=FULL, one open connection, one transaction per change, 48-byte records keyed on
// their first 30 bytes):
//   - "rowid": a plain rowid table and a unique index on the 30 bytes;
//   - "without rowid": one WITHOUT ROWID table keyed on the 30 bytes, the other 18 beside them.
// Measured: durable inserts, one at a time, into files of 20,000 records and into files of
// 1,000,000; Get Equal on files of 1,000,000 records, keys in random order; the bytes on disk per
// record of those files; four processes inserting 1,000 records each into one file at once. The
// files are built once per run in one transaction each (ours with the record manager's own insert
// statement). Files go to the system's temporary folder (TMPDIR), which must be on a real disk for
// the durable figures to mean anything. The ratios are printed after the table.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/customer_program.h"
#include "bench/raw_sqlite.h"

namespace {

using namespace vex;
using bench::CustomerProgram;
using bench::InProcesses;
using bench::Layout;
using bench::Name;
using bench::RawSqlite;
using bench::ShuffledNames;
constexpr int kRecords = 1000000, kInsertFile = 20000;

std::filesystem::path BenchDir() {
    static const std::filesystem::path dir = [] {
        std::string templ =
            (std::filesystem::temp_directory_path() / "btrieve-bench-XXXXXX").string();
        return std::filesystem::path(mkdtemp(templ.data()));
    }();
    return dir;
}

int serial = 0;  // keeps file names apart between runs

std::string NewFile(const char* stem) {
    return (BenchDir() / (stem + std::to_string(++serial) + ".MAS")).string();
}

// A customer file made by the record manager, filled with names 0 .. n-1.
std::string OurFile(const char* stem, int n) {
    std::string file = NewFile(stem);
    bench::MakeOurFile(file, n);
    return file;
}

std::string RawFile(const char* stem, Layout layout, int n) {
    std::string file = NewFile(stem);
    RawSqlite(file, layout).Fill(n);
    return file;
}

// Inserts go on into one 20,000-record file per side, built at the first repetition; the
// names inserted follow the ones there.
void BM_Insert_BtrieveCall(benchmark::State& state) {
    static const std::string file = OurFile("INS", kInsertFile);
    static int next = kInsertFile;
    CustomerProgram program;
    if (program.Open(file) != 0) state.SkipWithError("open failed");
    int failures = 0;
    for (auto _ : state)
        failures += program.Insert(Name(next++)) != 0;
    program.Close();
    state.SetItemsProcessed(state.iterations());
    state.counters["non_zero_statuses"] = failures;
}

void InsertRaw(benchmark::State& state, Layout layout, const std::string& file, int& next) {
    RawSqlite db(file, layout);
    int failures = 0;
    for (auto _ : state)
        failures += db.Insert(Name(next++)) != 0;
    state.SetItemsProcessed(state.iterations());
    state.counters["non_zero_statuses"] = failures;
}

void BM_Insert_Rowid(benchmark::State& state) {
    static const std::string file = RawFile("ROWID", Layout::kRowid, kInsertFile);
    static int next = kInsertFile;
    InsertRaw(state, Layout::kRowid, file, next);
}
void BM_Insert_WithoutRowid(benchmark::State& state) {
    static const std::string file = RawFile("NOROWID", Layout::kWithoutRowid, kInsertFile);
    static int next = kInsertFile;
    InsertRaw(state, Layout::kWithoutRowid, file, next);
}

// One file of 1,000,000 records for each side, made once, and its size then (before the
// inserts into it).
std::string lookup_files[3];
uintmax_t lookup_bytes[3];
const std::string& LookupFile(int side) {
    std::string* files = lookup_files;
    if (files[side].empty()) {
        files[side] = side == 0
                          ? OurFile("LOOKUP", kRecords)
                          : RawFile(side == 1 ? "LOOKROWID" : "LOOKNOROWID",
                                    side == 1 ? Layout::kRowid : Layout::kWithoutRowid, kRecords);
        lookup_bytes[side] = std::filesystem::file_size(files[side]);
    }
    return files[side];
}

// Durable inserts into the files of 1,000,000 records; the names follow the file's.
void BM_InsertLarge_BtrieveCall(benchmark::State& state) {
    static int next = kRecords;
    CustomerProgram program;
    if (program.Open(LookupFile(0)) != 0) state.SkipWithError("open failed");
    int failures = 0;
    for (auto _ : state)
        failures += program.Insert(Name(next++)) != 0;
    program.Close();
    state.SetItemsProcessed(state.iterations());
    state.counters["non_zero_statuses"] = failures;
}
void BM_InsertLarge_Rowid(benchmark::State& state) {
    static int next = kRecords;
    InsertRaw(state, Layout::kRowid, LookupFile(1), next);
}
void BM_InsertLarge_WithoutRowid(benchmark::State& state) {
    static int next = kRecords;
    InsertRaw(state, Layout::kWithoutRowid, LookupFile(2), next);
}

void BM_GetEqual_BtrieveCall(benchmark::State& state) {
    static const std::vector<std::string> keys = ShuffledNames(kRecords);
    CustomerProgram program;
    if (program.Open(LookupFile(0)) != 0) state.SkipWithError("open failed");
    static size_t i = 0;
    int failures = 0;
    for (auto _ : state)
        failures += program.GetEqual(keys[i++ % keys.size()]) != 0;
    program.Close();
    state.SetItemsProcessed(state.iterations());
    state.counters["non_zero_statuses"] = failures;
}

void GetEqualRaw(benchmark::State& state, int side) {
    static const std::vector<std::string> keys = ShuffledNames(kRecords);
    RawSqlite db(LookupFile(side), side == 1 ? Layout::kRowid : Layout::kWithoutRowid);
    static size_t i = 0;
    int failures = 0;
    std::string out;
    for (auto _ : state)
        failures += db.GetEqual(keys[i++ % keys.size()], out) != 0;
    state.SetItemsProcessed(state.iterations());
    state.counters["non_zero_statuses"] = failures;
}
void BM_GetEqual_Rowid(benchmark::State& state) {
    GetEqualRaw(state, 1);
}
void BM_GetEqual_WithoutRowid(benchmark::State& state) {
    GetEqualRaw(state, 2);
}

// The pages (WAL frames) one durable insert writes, from `n` inserts into a file of 20,000
// records whose log was emptied first: what the layout costs the disk, which the rates above
// show only through the noise of a shared disk.
double PagesPerInsert(const std::string& file, const std::function<int(int)>& insert, int n) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    for (int i = 0; i < n; ++i)
        insert(kInsertFile + 100000 + i);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA wal_checkpoint(PASSIVE)", -1, &s, nullptr);
    const double frames = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 1) : 0;
    sqlite3_finalize(s);
    sqlite3_close(db);
    return frames / n;
}

void PrintPagesPerInsert() {
    const int n = 200;
    {
        const std::string file = OurFile("PAGES", kInsertFile);
        CustomerProgram program;
        program.Open(file);
        std::printf("pages written per durable insert, ours          %5.2f\n",
                    PagesPerInsert(
                        file, [&](int i) { return program.Insert(Name(i)); }, n));
        program.Close();
    }
    for (Layout layout : {Layout::kRowid, Layout::kWithoutRowid}) {
        const std::string file = RawFile("PAGESRAW", layout, kInsertFile);
        RawSqlite db(file, layout);
        std::printf("pages written per durable insert, %-14s %5.2f\n",
                    layout == Layout::kRowid ? "rowid" : "without rowid",
                    PagesPerInsert(
                        file, [&](int i) { return db.Insert(Name(i)); }, n));
    }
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
BENCHMARK(BM_Insert_Rowid)->UseRealTime()->MinTime(0.5)->Repetitions(8);
BENCHMARK(BM_Insert_WithoutRowid)->UseRealTime()->MinTime(0.5)->Repetitions(8);
BENCHMARK(BM_Insert_BtrieveCall)->UseRealTime()->MinTime(0.5)->Repetitions(8);
BENCHMARK(BM_InsertLarge_Rowid)->UseRealTime()->MinTime(0.5)->Repetitions(8);
BENCHMARK(BM_InsertLarge_WithoutRowid)->UseRealTime()->MinTime(0.5)->Repetitions(8);
BENCHMARK(BM_InsertLarge_BtrieveCall)->UseRealTime()->MinTime(0.5)->Repetitions(8);
BENCHMARK(BM_GetEqual_Rowid)->UseRealTime()->MinTime(0.5)->Repetitions(6);
BENCHMARK(BM_GetEqual_WithoutRowid)->UseRealTime()->MinTime(0.5)->Repetitions(6);
BENCHMARK(BM_GetEqual_BtrieveCall)->UseRealTime()->MinTime(0.5)->Repetitions(6);
BENCHMARK(BM_FourProcesses_BtrieveCall)->UseRealTime()->Iterations(3)->Repetitions(1);

}  // namespace

int main(int argc, char** argv) {
    vex::bench::InitializeInterleaved(argc, argv);
    vex::bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    reporter.Ratio("Insert, 20,000 records, vs rowid", "BM_Insert_BtrieveCall", "BM_Insert_Rowid");
    reporter.Ratio("Insert, vs without rowid", "BM_Insert_BtrieveCall", "BM_Insert_WithoutRowid");
    reporter.Ratio("Insert, 1e6 records, vs rowid", "BM_InsertLarge_BtrieveCall",
                   "BM_InsertLarge_Rowid");
    reporter.Ratio("Insert, 1e6, vs without rowid", "BM_InsertLarge_BtrieveCall",
                   "BM_InsertLarge_WithoutRowid");
    reporter.Ratio("Get Equal, 1e6 records, vs rowid", "BM_GetEqual_BtrieveCall",
                   "BM_GetEqual_Rowid");
    reporter.Ratio("Get Equal, vs without rowid", "BM_GetEqual_BtrieveCall",
                   "BM_GetEqual_WithoutRowid");
    const char* sides[] = {"ours", "rowid", "without rowid"};
    for (int side = 0; side < 3; ++side)
        if (!lookup_files[side].empty())
            std::printf("bytes on disk per record, %-13s %6.1f\n", sides[side],
                        static_cast<double>(lookup_bytes[side]) / kRecords);
    PrintPagesPerInsert();
    reporter.Total("Four processes x 1,000", "BM_FourProcesses_BtrieveCall");
    reporter.Failures();
    std::filesystem::remove_all(BenchDir());
    return 0;
}
