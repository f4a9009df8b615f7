// What the record-manager benchmarks share: the customer names they store, a program that
// calls the record manager the whole way a program goes (BtrieveCall builds the parameter block
// in emulated memory and issues interrupt 7Bh; the engine runs the operation on its storage),
// and the reporting of each benchmark's median rate with the ratios against a baseline.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "vex/btrieve/btrieve_call.h"
#include "vex/btrieve/customer_file.h"
#include "vex/dos/int21.h"
#include "vex/pc/headless.h"
#include "vex/recmgr/record_manager.h"
#include "vex/recmgr/storage.h"

namespace vex::bench {

// A 48-byte customer record whose 30-byte key is unique to i.
inline std::string Name(int i) {
    std::string name = "CUSTOMER " + std::to_string(i);
    name.resize(48, ' ');
    return name;
}

inline std::vector<std::string> ShuffledNames(int n) {
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i)
        names.push_back(Name(i));
    std::shuffle(names.begin(), names.end(), std::mt19937(42));
    return names;
}

// A program with the record manager loaded on the given storage, calling it through
// BtrieveCall with the customer file's layouts in its 185-byte work area.
class CustomerProgram {
  public:
    explicit CustomerProgram(std::unique_ptr<recmgr::Storage> storage = recmgr::MakeStorage())
        : manager_(std::move(storage)) {
        manager_.Install(machine_);
        b_.BtrPosBlock = std::string(btrieve::kPositionBlockSize, ' ');
    }
    ~CustomerProgram() { machine_.Free(work_); }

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
        return Call(recmgr::op::kGetEqual, btrieve::kCustomerRecordSize, record.substr(0, 30), 0);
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

// Keeps the median rate of every benchmark (or its one run) and the calls that answered a
// status other than 0, for the lines printed after the table.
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
            // The coefficient of variation of the rate over the repetitions.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "cv" &&
                it != run.counters.end())
                spread[run.run_name.function_name] = it->second.value;
            auto bad = run.counters.find("non_zero_statuses");
            if ((run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean") || single)
                if (bad != run.counters.end() && bad->second.value > 0)
                    failures[run.run_name.function_name] = bad->second.value;
        }
    }

    // The ratio of the medians, with the spread that the two sides' coefficients of variation
    // over their repetitions give it.
    void Ratio(const char* what, const std::string& ours, const std::string& base) {
        if (!rates.count(ours) || !rates.count(base)) return;
        const double ratio = rates[ours] / rates[base];
        const double cv = std::sqrt(spread[ours] * spread[ours] + spread[base] * spread[base]);
        std::printf("%-34s %10.0f/s vs baseline %10.0f/s = %5.1f %% (+/- %.1f)\n", what,
                    rates[ours], rates[base], 100.0 * ratio, 100.0 * ratio * cv);
    }
    void Total(const char* what, const std::string& ours) {
        if (rates.count(ours)) std::printf("%-32s %10.0f/s in total\n", what, rates[ours]);
    }
    void Failures() {
        for (const auto& [name, n] : failures)
            std::printf("%s: %.0f calls answered a status other than 0\n", name.c_str(), n);
    }

    std::map<std::string, double> rates, spread, failures;
};

// Runs `work(p)` for p = 0 .. processes-1, each in a process of its own, all at once; gives
// the sum of what they returned (the statuses other than 0 each saw), a process that ended
// otherwise counting as `per_process` (all of its records).
template <class Work>
int InProcesses(int processes, int per_process, Work&& work) {
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p) {
        pid_t pid = fork();
        if (pid == 0) _exit(std::min(work(p), 255));
        children.push_back(pid);
    }
    int failures = 0;
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        failures += WIFEXITED(status) ? WEXITSTATUS(status) : per_process;
    }
    return failures;
}

// Sets the benchmarks to run interleaved, many short repetitions reported as aggregates, so
// that both sides of a ratio meet the same conditions of the disk; the command line may
// override.
inline void InitializeInterleaved(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {interleave, aggregates});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
}

}  // namespace vex::bench
