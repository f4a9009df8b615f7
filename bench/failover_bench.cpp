// How long a workstation is without its customer file when the primary server is lost: one
// program inserting one record after another while tools/pg-test-pair.sh stops the primary as
// by a crash and promotes the standby. Measured per round: the promotion itself (the script's
// figure, from the primary's stop to the new primary taking changes) and the time from the
// stop to the program's first insert answered 0 on the new primary (reconnecting, settling the
// insert under way, and the next). The lost primary is rewound as the standby between rounds.
//
//   tools/pg-test-pair.sh run build/bench/failover_bench [ROUNDS]
//
// Without VEX_PG_PAIR (the pair's folder) it is skipped.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/customer_program.h"
#include "vex/recmgr/pg_storage.h"

namespace {

using vex::bench::CustomerProgram;
using vex::bench::Name;

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Runs a command of the pair's script: false when it failed; `said` gets its output.
bool Pair(const std::string& command, const std::string& folder, std::string& said) {
    const std::string line = std::string(VEX_PG_PAIR_SCRIPT) + " " + command + " '" + folder + "'";
    said.clear();
    FILE* out = popen(line.c_str(), "r");
    if (!out) return false;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, out))
        said += buffer;
    return pclose(out) == 0;
}

void Summary(const char* what, std::vector<int64_t> v) {
    std::sort(v.begin(), v.end());
    std::printf("%-56s median %5lld ms  (min %lld, max %lld, %zu rounds)\n", what,
                static_cast<long long>(v[v.size() / 2]), static_cast<long long>(v.front()),
                static_cast<long long>(v.back()), v.size());
}

}  // namespace

int main(int argc, char** argv) {
    const char* folder = std::getenv("VEX_PG_PAIR");
    const char* server = std::getenv("RECMGR_TEST_SERVER");
    if (!folder || !*folder || !server || !*server) {
        std::printf(
            "failover_bench: skipped, no pair (run it through tools/pg-test-pair.sh run)\n");
        return 0;
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    CustomerProgram program(
        std::make_unique<vex::recmgr::PgStorage>(vex::recmgr::PgOptions{.server = server}));
    const std::string file = "FAILOVER-" + std::to_string(getpid());
    if (program.Create(file) != 0 || program.Open(file) != 0) {
        std::fprintf(stderr, "failover_bench: the file could not be made\n");
        return 1;
    }
    std::vector<int64_t> promote, first, first_new;
    int i = 0, twos = 0;
    for (int round = 0; round < rounds; ++round) {
        // The failover starts once 200 inserts have answered 0 in this round.
        std::mutex mutex;
        std::condition_variable go;
        int stored = 0;
        bool done = false, ok = false;
        std::string said;
        std::thread failover([&] {
            {
                std::unique_lock lock(mutex);
                go.wait(lock, [&] { return stored >= 200; });
            }
            std::string out;
            const bool worked = Pair("failover", folder, out);
            std::lock_guard lock(mutex);
            said = out;
            ok = worked;
            done = true;
        });
        // Inserts until one answered 0 after the primary's stop (known once the script ends:
        // the times of the answers 0 are kept till then).
        int64_t stopped = 0, answered = 0;
        std::vector<int64_t> zeros, starts;  // of the inserts answered 0
        for (;;) {
            const int64_t began = NowMs();
            const int status = program.Insert(Name(i++));
            const int64_t now = NowMs();
            twos += status == 2;
            if (status != 0) continue;
            zeros.push_back(now);
            starts.push_back(began);
            std::unique_lock lock(mutex);
            if (++stored == 200) go.notify_one();
            if (!done) continue;
            if (stopped == 0) {
                const size_t at = said.find("stopped at ");
                if (!ok || at == std::string::npos) break;
                stopped = std::atoll(said.c_str() + at + 11);
                promote.push_back(std::atoll(said.c_str() + said.find("in ") + 3));
                answered = *std::lower_bound(zeros.begin(), zeros.end(), stopped);
            }
            // The first insert begun after the stop that answered 0 (not the one settled);
            // the next one is, at the latest.
            const auto fresh = std::lower_bound(starts.begin(), starts.end(), stopped);
            if (fresh == starts.end()) continue;
            first_new.push_back(zeros[static_cast<size_t>(fresh - starts.begin())] - stopped);
            break;
        }
        failover.join();
        if (answered == 0) {
            std::fprintf(stderr, "failover_bench: the failover failed: %s\n", said.c_str());
            return 1;
        }
        first.push_back(answered - stopped);
        std::string out;
        if (!Pair("rewind", folder, out)) {
            std::fprintf(stderr, "failover_bench: the rewind failed: %s\n", out.c_str());
            return 1;
        }
    }
    program.Close();
    std::printf("failover with a synchronous standby, one program inserting (%d answered 2):\n",
                twos);
    Summary("promotion (stop to the server ready)", promote);
    Summary("primary stopped -> first insert answered 0", first);
    Summary("primary stopped -> first insert begun after it answered 0", first_new);
    return 0;
}
