// The record manager with real processes: several writers on one file, a writer killed in the
// middle, and locks that another process holds longer than the bounded wait.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <set>
#include <sstream>

#include "vex/recmgr/tests/fixture.h"
#include "vex/recmgr/tests/worker_process.h"

namespace vex::recmgr {
namespace {

using namespace testing;

using Worker = WorkerProcess;

std::string IntegrityCheck(const std::string& file) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::string result;
    sqlite3_exec(
        db, "PRAGMA integrity_check",
        [](void* out, int, char** values, char**) {
            *static_cast<std::string*>(out) += values[0] ? values[0] : "";
            // A nonzero return would make sqlite3_exec stop before the remaining rows.
            return 0;
        },
        &result, nullptr);
    sqlite3_close(db);
    return result;
}

class ProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Engine e(std::make_unique<SqliteStorage>());
        ASSERT_EQ(e.Create(ToBytes(file), CustomerSpec(), -1), Status::kOk);
    }

    // Counts through a fresh engine, so the number comes from the file and not from an engine the
    // test already has open.
    uint32_t Records() {
        Engine e(std::make_unique<SqliteStorage>());
        return RecordCount(e, file);
    }

    TempDir dir;
    // The initializer uses dir, so dir has to be declared first.
    std::string file = dir.File("CUSTOMER.MAS");
};

TEST_F(ProcessTest, FourProcessesInsertingAThousandEachStoreExactly4000) {
    std::vector<std::unique_ptr<Worker>> workers;
    // All four workers start before the first is waited for, so their inserts can overlap. Each
    // has its own letter, which keeps their records apart.
    for (char p : {'A', 'B', 'C', 'D'})
        workers.push_back(std::make_unique<Worker>(
            std::vector<std::string>{"insert", file, std::string(1, p), "1000"}));
    for (auto& w : workers) {
        std::string line, last;
        while (!(line = w->Line()).empty())
            last = line;
        int status = w->Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "last line " << last;
        // Numbering starts at 0, so a worker that stored 1000 records ends with 999.
        EXPECT_EQ(last, "999");
    }
    EXPECT_EQ(Records(), 4000u);
    EXPECT_EQ(IntegrityCheck(file), "ok");
}

TEST_F(ProcessTest, AKilledWriterLosesNoInsertThatAnsweredZero) {
    std::set<int> acknowledged;
    {
        // The count is far above the 300 lines read below, so the kill lands while inserts are
        // still running.
        Worker w({"insert", file, "K", "1000000"});
        for (int i = 0; i < 300; ++i)
            acknowledged.insert(std::stoi(w.Line()));
        w.Kill();
        // Lines already written were acknowledged too.
        for (std::string line; !(line = w.Line()).empty();)
            if (line.find_first_not_of("0123456789") == std::string::npos)
                acknowledged.insert(std::stoi(line));
        int status = w.Wait();
        // Death by signal shows that the worker neither finished nor gave up by itself.
        ASSERT_TRUE(WIFSIGNALED(status));
    }
    EXPECT_EQ(IntegrityCheck(file), "ok");
    Engine e(std::make_unique<SqliteStorage>());
    std::array<uint8_t, 128> pos{};
    ASSERT_EQ(e.Open(pos, ToBytes(file), 0), Status::kOk);
    Bytes data(48);
    for (int i : acknowledged) {
        Bytes key = Customer(Numbered("K", i));
        uint16_t length = 48;
        ASSERT_EQ(e.GetEqual(pos, data, length, key, 0), Status::kOk) << i;
    }
    EXPECT_GE(Records(), acknowledged.size());
    // An insert can be stored before its line is written: with 305 acknowledged, 305 or 306
    // records are right.
    EXPECT_LE(Records(), acknowledged.size() + 1);  // at most the one in flight
}

TEST_F(ProcessTest, ALockHeldPastTheBoundedWaitIsAStatusNotAHang) {
    Engine e(
        std::make_unique<SqliteStorage>(SqliteOptions{.lock_wait = std::chrono::milliseconds(50)}));
    std::array<uint8_t, 128> pos{};
    ASSERT_EQ(e.Open(pos, ToBytes(file), 0), Status::kOk);
    Bytes key(30), data(48);
    uint16_t length = 48;
    ASSERT_EQ(e.Insert(pos, Customer("FIRST"), key, 0), Status::kOk);
    {
        Worker w({"hold", file, "write"});
        // Waiting for this line ensures the lock is held before the insert tries it.
        ASSERT_EQ(w.Line(), "ready");
        EXPECT_EQ(e.Insert(pos, Customer("SECOND"), key, 0), Status::kRecordInUse);
        Bytes first = Customer("FIRST");
        // This also makes FIRST the current record, which the delete below needs since it takes no
        // key.
        ASSERT_EQ(e.GetEqual(pos, data, length, first, 0), Status::kOk);  // reads go on
        EXPECT_EQ(e.Update(pos, Customer("FIRST", "1"), key, 0), Status::kRecordInUse);
        EXPECT_EQ(e.Delete(pos, 0), Status::kRecordInUse);
        w.CloseInput();
    }
    // The insert refused above now succeeds on the same open file, so the refusal was temporary.
    EXPECT_EQ(e.Insert(pos, Customer("SECOND"), key, 0), Status::kOk);
    ASSERT_EQ(e.Close(pos), Status::kOk);
    {
        Worker w({"hold", file, "exclusive"});
        ASSERT_EQ(w.Line(), "ready");
        EXPECT_EQ(e.Open(pos, ToBytes(file), 0), Status::kFileInUse);
        w.CloseInput();
    }
    // FIRST and SECOND remain; the refused calls added and removed nothing.
    EXPECT_EQ(Records(), 2u);
}

}  // namespace
}  // namespace vex::recmgr
