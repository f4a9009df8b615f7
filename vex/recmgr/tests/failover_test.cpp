// The record manager across the loss of its primary server: workstations (processes) changing
// one file while the primary is stopped as by a crash and its standby promoted, on the private
// pair of tools/pg-test-pair.sh. Every workstation's log of answers is then held against the
// new primary.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "vex/recmgr/tests/storages.h"
#include "vex/recmgr/tests/worker_process.h"

namespace vex::recmgr {
namespace {

using namespace testing;

constexpr int kWorkstations = 8;

// A workstation and its answers as they come, read by a thread of its own.
class Workstation {
  public:
    Workstation(const std::string& file, int number, unsigned seed)
        : process_({"churn", file, "W" + std::to_string(number), std::to_string(seed)},
                   {"RECMGR_SERVER=" + TestServer()}),
          reader_([this] {
              for (std::string line; !(line = process_.Line()).empty();) {
                  std::lock_guard lock(mutex_);
                  lines_.push_back(line);
                  if (line.ends_with(" 0")) ++stored_;
                  grew_.notify_all();
              }
              std::lock_guard lock(mutex_);
              ended_ = true;
              grew_.notify_all();
          }) {}
    ~Workstation() { Stop(); }

    int stored() {
        std::lock_guard lock(mutex_);
        return stored_;
    }
    // Waits until the workstation has `count` answers 0 (or has ended); false after a minute.
    bool WaitForStored(int count) {
        std::unique_lock lock(mutex_);
        return grew_.wait_for(lock, std::chrono::minutes(1), [&] {
            return ended_ || stored_ >= count;
        }) && stored_ >= count;
    }
    // Ends the workstation (its input closed) and answers its log and exit status.
    std::vector<std::string> Stop() {
        if (reader_.joinable()) {
            process_.CloseInput();
            reader_.join();
            status_ = process_.Wait();
        }
        return lines_;
    }
    int status() const { return status_; }

  private:
    WorkerProcess process_;
    std::mutex mutex_;
    std::condition_variable grew_;
    std::vector<std::string> lines_;
    int stored_ = 0;
    bool ended_ = false;
    int status_ = -1;
    std::thread reader_;  // last: started once the rest is there
};

// What one workstation's answers say its records must be, and the faults its log shows.
struct Expected {
    std::map<std::string, std::string> present;  // name -> the rest of its record
    std::set<std::string> refused;               // names whose insert answered 2
    std::set<std::string> deleted;               // names whose delete answered 0
    std::vector<std::string> faults;
    int answered[2] = {0, 0};  // changes answered 0, and 2
};

void Apply(const std::string& line, Expected& e) {
    std::istringstream in(line);
    std::string op, name, value;
    int status = -1;
    in >> op >> name;
    if (op == "I" || op == "U") in >> value;
    in >> status;
    if (op == "G") {
        // A read that the loss of the server cut may answer 2; any other answer means a record
        // that the answers say is there is not.
        if (status != 2) e.faults.push_back(line);
        return;
    }
    if (status == 2) {
        ++e.answered[1];
        if (op == "I") e.refused.insert(name);
        return;
    }
    if (status != 0 || (op != "I" && !e.present.contains(name))) {
        e.faults.push_back(line);
        return;
    }
    ++e.answered[0];
    if (op == "D") {
        e.present.erase(name);
        e.deleted.insert(name);
    } else {
        e.present[name] = value;
    }
}

// The records of the file on the server the connection string finds writable now: name ->
// the rest of each record (blank-trimmed), in as many entries as there are records.
std::multimap<std::string, std::string> Records(RawSession& raw, const std::string& file) {
    std::multimap<std::string, std::string> records;
    const std::string sql =
        "SELECT rtrim(convert_from(substring(rec from 1 for 30), 'LATIN1')),"
        " rtrim(convert_from(substring(rec from 31 for 18), 'LATIN1'))"
        " FROM recmgr_records_" +
        raw.FileId(file);
    PGresult* r = PQexec(raw.get(), sql.c_str());
    EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << PQerrorMessage(raw.get());
    for (int row = 0; row < PQntuples(r); ++row)
        records.emplace(PQgetvalue(r, row, 0), PQgetvalue(r, row, 1));
    PQclear(r);
    return records;
}

class FailoverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* pair = std::getenv("VEX_PG_PAIR");
        if (!pair || !*pair || TestServer().empty())
            GTEST_SKIP() << "needs the private primary and standby of tools/pg-test-pair.sh";
        pair_ = pair;
    }
    // Runs one of tools/pg-test-pair.sh's commands on the pair; its first line of output.
    std::string Pair(const std::string& command) {
        const std::string line =
            std::string(RECMGR_PG_PAIR_SCRIPT) + " " + command + " '" + pair_ + "' 2>&1";
        FILE* out = popen(line.c_str(), "r");
        std::string said;
        char buffer[256];
        while (out && fgets(buffer, sizeof buffer, out))
            said += buffer;
        const int status = out ? pclose(out) : -1;
        EXPECT_EQ(status, 0) << command << ": " << said;
        return said.substr(0, said.find('\n'));
    }
    // Waits until every workstation has `more` answers 0 beyond `marks`.
    void WaitForEach(std::vector<std::unique_ptr<Workstation>>& ws, const std::vector<int>& marks,
                     int more) {
        for (size_t i = 0; i < ws.size(); ++i)
            EXPECT_TRUE(ws[i]->WaitForStored(marks[i] + more))
                << "workstation " << i << " stored nothing after the failover";
    }
    std::vector<int> Marks(std::vector<std::unique_ptr<Workstation>>& ws) {
        std::vector<int> marks;
        for (auto& w : ws)
            marks.push_back(w->stored());
        return marks;
    }
    // Waits for `count` more answers 0 in all from the workstations, then fails over.
    void FailOverAfter(std::vector<std::unique_ptr<Workstation>>& ws, int count) {
        const std::vector<int> marks = Marks(ws);
        for (size_t i = 0; i < ws.size(); ++i)
            ws[i]->WaitForStored(marks[i] + count / kWorkstations);
        std::cout << Pair("failover") << "\n";
    }

    TempDir dir;
    std::string file = dir.File("CUSTOMER.MAS");
    std::string pair_;
};

// Makes the file (duplicates allowed on the name, so that a change stored twice would show).
void MakeFile(const std::string& file) {
    PgStorage storage(TestPgOptions());
    FileSpec spec;
    ASSERT_EQ(ParseFileSpec(SpecBuffer(48, 1536, 1, {{1, 30, 1 | 2}}), spec), Status::kOk);
    ASSERT_EQ(storage.Create(file, spec, false), Status::kOk);
}

// Every workstation's log against the records on the primary now; the number of changes
// answered 0 that are not there (0 unless replication was asynchronous).
int Compare(const std::string& file, std::vector<std::unique_ptr<Workstation>>& ws,
            bool synchronous) {
    std::map<std::string, std::string> present;
    std::set<std::string> refused, deleted;
    int answered[2] = {0, 0};
    for (size_t i = 0; i < ws.size(); ++i) {
        Expected e;
        for (const std::string& line : ws[i]->Stop())
            Apply(line, e);
        EXPECT_EQ(ws[i]->status(), 0) << "workstation " << i;
        if (synchronous) {
            EXPECT_TRUE(e.faults.empty()) << "workstation " << i << ": " << e.faults[0];
        }
        present.merge(e.present);
        refused.merge(e.refused);
        deleted.merge(e.deleted);
        answered[0] += e.answered[0];
        answered[1] += e.answered[1];
    }
    std::cout << answered[0] << " changes answered 0, " << answered[1] << " answered 2\n";
    RawSession raw;
    EXPECT_TRUE(raw.ok());
    const auto records = Records(raw, file);
    int lost = 0;
    for (const auto& [name, value] : present) {
        const auto [from, to] = records.equal_range(name);
        const auto copies = std::distance(from, to);
        EXPECT_LE(copies, 1) << name << " is stored " << copies << " times";
        if (copies == 0 || from->second != value) ++lost;
    }
    for (const std::string& name : refused)
        EXPECT_FALSE(records.contains(name)) << name << " answered 2, yet stored";
    // A delete answered 0 that the new primary lacks is a change lost as well.
    for (const std::string& name : deleted) {
        if (!records.contains(name)) continue;
        EXPECT_FALSE(synchronous) << name << " deleted with answer 0, yet stored";
        ++lost;
    }
    if (synchronous) {
        EXPECT_EQ(lost, 0) << "changes answered 0 that are not on the new primary";
    }
    // Stat's counts are the records': the counting trigger went over with every change.
    Engine e(std::make_unique<PgStorage>(TestPgOptions()));
    std::array<uint8_t, 128> pos{};
    EXPECT_EQ(e.Open(pos, ToBytes(file), 0), Status::kOk);
    Bytes stat(64);
    uint16_t length = 64;
    EXPECT_EQ(e.Stat(pos, stat, length), Status::kOk);
    auto count = [&](size_t at) {
        return stat[at] | stat[at + 1] << 8 | stat[at + 2] << 16 | stat[at + 3] << 24;
    };
    EXPECT_EQ(count(6), static_cast<int>(records.size()));
    std::set<std::string> names;
    for (const auto& [name, value] : records)
        names.insert(name);
    EXPECT_EQ(count(16 + 6), static_cast<int>(names.size()));  // the key's distinct values
    e.Close(pos);
    return lost;
}

std::vector<std::unique_ptr<Workstation>> Start(const std::string& file, unsigned seed) {
    std::vector<std::unique_ptr<Workstation>> ws;
    for (int i = 0; i < kWorkstations; ++i)
        ws.push_back(std::make_unique<Workstation>(file, i, seed + static_cast<unsigned>(i)));
    return ws;
}

// A standby is a server not reached, whatever the string says: nothing is written to it.
TEST_F(FailoverTest, AStandbyIsNeverTakenForTheServer) {
    const std::string standby = Pair("primary") == "a" ? "b" : "a";
    const std::string server = TestServer();
    const size_t user = server.find(" user="), target = server.find(" target_session_attrs");
    ASSERT_NE(user, std::string::npos);
    const std::string rest = server.substr(user, target - user);
    const std::string alone = "host=" + pair_ + "/" + standby + rest;
    FileSpec spec;
    ASSERT_EQ(ParseFileSpec(CustomerSpec(), spec), Status::kOk);
    struct Case {
        std::string server;
        Status created;
        const char* said;  // a piece of the reason when it is refused
    };
    for (const Case& c : {
             Case{alone, Status::kIoError, ""},  // read-write asked for: libpq finds none
             Case{alone + " target_session_attrs=any", Status::kIoError, "=any"},
             Case{server.substr(0, target) + " target_session_attrs=standby", Status::kIoError,
                  "=standby"},
             Case{server.substr(0, target) + " target_session_attrs=primary", Status::kOk, ""},
         }) {
        PgOptions o = TestPgOptions();
        o.server = c.server;
        o.connect_wait = std::chrono::seconds(1);
        PgStorage storage(o);
        EXPECT_EQ(storage.Create(file, spec, true), c.created) << c.server;
        if (c.created != Status::kOk) {
            EXPECT_NE(storage.Problem(), "") << c.server;
            EXPECT_NE(storage.Problem().find(c.said), std::string::npos) << storage.Problem();
        }
    }
    // Only the last one made the file, on the primary: the standby has it once replayed.
    RawSession raw;
    EXPECT_NE(raw.FileId(file), "");
}

// Synchronous: the primary lost at a random moment, the standby promoted; every answer holds on
// it, and the workstations go on without a restart. Then the old primary rewound as the new
// standby and the same again, back to it.
TEST_F(FailoverTest, EveryAnswerHoldsOnThePromotedStandbyBothWays) {
    ASSERT_NO_FATAL_FAILURE(MakeFile(file));
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    auto ws = Start(file, seed);
    for (int round = 0; round < 2; ++round) {
        FailOverAfter(ws, 80 + static_cast<int>(random() % 400));
        WaitForEach(ws, Marks(ws), 5);
        Pair("rewind");
    }
    Compare(file, ws, true);
}

// Asynchronous: an acknowledged change may be lost in a failover. Measured, not asserted: what
// is asserted is what still holds (nothing answered 2 is there, nothing is there twice, Stat's
// counts are the records').
TEST_F(FailoverTest, AnAsynchronousStandbyMayLoseAcknowledgedChanges) {
    ASSERT_NO_FATAL_FAILURE(MakeFile(file));
    Pair("async");
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    auto ws = Start(file, seed);
    FailOverAfter(ws, 400);
    WaitForEach(ws, Marks(ws), 5);
    const int lost = Compare(file, ws, false);
    std::cout << "asynchronous standby: " << lost << " acknowledged changes lost\n";
    RecordProperty("lost", lost);
    Pair("rewind");  // the pair synchronous again for what follows
}

}  // namespace
}  // namespace vex::recmgr
