// The work of one durable insert and of one Get Equal, for counting under callgrind: ours the
// whole way a program goes (BtrieveCall, interrupt 7Bh, the engine, SQLite) against the plain
// SQLite programs of bench/raw_sqlite.h. Only the calls themselves are collected: the loop of
// N calls runs in MeasuredCalls, which bench/btrieve_instructions.py names to callgrind's
// --toggle-collect; the file is made, opened and warmed before it.
//
//   btrieve_instructions make DIR RECORDS        the three lookup files of RECORDS names
//   btrieve_instructions SIDE insert DIR N       N inserts into a new file of SIDE
//   btrieve_instructions SIDE append DIR N       N inserts into SIDE's lookup file (after the
//                                                 gets: the names follow the file's)
//   btrieve_instructions SIDE get DIR N          N Get Equals, keys in random order
// SIDE: ours, rowid or norowid. Prints the statuses other than 0 that the calls answered.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/customer_program.h"
#include "bench/raw_sqlite.h"

namespace {

using namespace vex;
using bench::Layout;
using bench::Name;
using bench::RawSqlite;

constexpr int kWarmUp = 20;

std::string LookupFile(const std::string& dir, const std::string& side) {
    return dir + "/LOOKUP-" + side + ".MAS";
}

// The calls counted; kept out of line so that callgrind can name it.
__attribute__((noinline)) int MeasuredCalls(const std::function<int(int)>& call, int n) {
    int failures = 0;
    for (int i = 0; i < n; ++i)
        failures += call(i) != 0;
    return failures;
}

enum class Op { kInsert, kAppend, kGet };

int Run(const std::string& side, Op op, const std::string& dir, int n) {
    // The lookup files' records, which `make` noted beside them.
    int records = 0;
    if (op != Op::kInsert) {
        if (FILE* f = std::fopen((dir + "/records").c_str(), "r")) {
            if (std::fscanf(f, "%d", &records) != 1) records = 0;
            std::fclose(f);
        }
        if (records <= 0) return 2;
    }
    const bool insert = op != Op::kGet;
    std::vector<std::string> names;
    if (insert) {
        for (int i = 0; i < kWarmUp + n; ++i)
            names.push_back(Name(records + i));
    } else {
        // Keys spread at random over the file's records.
        std::mt19937 random(42);
        std::uniform_int_distribution<int> pick(0, records - 1);
        for (int i = 0; i < kWarmUp + n; ++i)
            names.push_back(Name(pick(random)));
    }
    const std::string file = op == Op::kInsert
                                 ? dir + "/NEW-" + side + "-" + std::to_string(getpid()) + ".MAS"
                                 : LookupFile(dir, side);
    std::function<int(int)> call;
    std::unique_ptr<bench::CustomerProgram> ours;
    std::unique_ptr<RawSqlite> raw;
    std::string out;
    if (side == "ours") {
        ours = std::make_unique<bench::CustomerProgram>();
        if (op == Op::kInsert && ours->Create(file) != 0) return 2;
        if (ours->Open(file) != 0) return 2;
        call = insert ? std::function<int(int)>([&](int i) { return ours->Insert(names[i]); })
                      : [&](int i) { return ours->GetEqual(names[i]); };
    } else {
        raw = std::make_unique<RawSqlite>(file,
                                          side == "rowid" ? Layout::kRowid : Layout::kWithoutRowid);
        call = insert ? std::function<int(int)>([&](int i) { return raw->Insert(names[i]); })
                      : [&](int i) { return raw->GetEqual(names[i], out); };
    }
    int failures = 0;
    for (int i = 0; i < kWarmUp; ++i)
        failures += call(i) != 0;
    failures += MeasuredCalls([&](int i) { return call(kWarmUp + i); }, n);
    if (ours) ours->Close();
    std::printf("%d\n", failures);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "make") {
        const int n = std::atoi(args[2].c_str());
        bench::MakeOurFile(LookupFile(args[1], "ours"), n);
        RawSqlite(LookupFile(args[1], "rowid"), Layout::kRowid).Fill(n);
        RawSqlite(LookupFile(args[1], "norowid"), Layout::kWithoutRowid).Fill(n);
        FILE* f = std::fopen((args[1] + "/records").c_str(), "w");
        if (!f) return 2;
        std::fprintf(f, "%d\n", n);
        return std::fclose(f) == 0 ? 0 : 2;
    }
    if (args.size() == 4 && (args[0] == "ours" || args[0] == "rowid" || args[0] == "norowid") &&
        (args[1] == "insert" || args[1] == "append" || args[1] == "get"))
        return Run(args[0],
                   args[1] == "insert"   ? Op::kInsert
                   : args[1] == "append" ? Op::kAppend
                                         : Op::kGet,
                   args[2], std::atoi(args[3].c_str()));
    std::fprintf(stderr,
                 "usage: btrieve_instructions make DIR RECORDS | {ours|rowid|norowid} "
                 "{insert|append|get} DIR N\n");
    return 2;
}
