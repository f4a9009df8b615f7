// The storages the engine's tests run against: local SQLite files, and a PostgreSQL server
// when RECMGR_TEST_SERVER holds the connection string of one (tools/pg-test-server.sh starts a
// private one). Without a server the PostgreSQL cases are skipped, never passed.
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "vex/recmgr/engine.h"
#include "vex/recmgr/pg_storage.h"
#include "vex/recmgr/sqlite_storage.h"
#include "vex/recmgr/tests/fixture.h"

namespace vex::recmgr::testing {

enum class Backend { kSqlite, kPgsql };

inline std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::kSqlite ? "Sqlite" : "Pgsql";
}

inline std::string TestServer() {
    const char* server = std::getenv("RECMGR_TEST_SERVER");
    return server ? server : "";
}

inline constexpr const char* kNoServer =
    "no PostgreSQL server for the tests: RECMGR_TEST_SERVER is not set "
    "(tools/pg-test-server.sh run ctest -R '(^Pg|/Pgsql)')";

// The options of a test's PostgreSQL storage: its sessions carry a name of this test process,
// so that a test can find (and end) its own sessions and nobody else's.
inline PgOptions TestPgOptions(
    std::chrono::milliseconds lock_wait = std::chrono::milliseconds(5000)) {
    PgOptions o;
    o.server = TestServer();
    o.lock_wait = lock_wait;
    o.application_name = "recmgr_test_" + std::to_string(getpid());
    return o;
}

inline std::unique_ptr<Storage> MakeTestStorage(
    Backend backend, std::chrono::milliseconds lock_wait = std::chrono::milliseconds(5000)) {
    if (backend == Backend::kSqlite)
        return std::make_unique<SqliteStorage>(SqliteOptions{.lock_wait = lock_wait});
    return std::make_unique<PgStorage>(TestPgOptions(lock_wait));
}

// A plain libpq session on the test server, for looking at and meddling with what the storage
// keeps there.
class RawSession {
  public:
    explicit RawSession(const std::string& server = TestServer())
        : conn_(PQconnectdb(server.c_str())) {
        PQsetNoticeProcessor(
            conn_, [](void*, const char*) {}, nullptr);
    }
    ~RawSession() { PQfinish(conn_); }
    RawSession(const RawSession&) = delete;
    RawSession& operator=(const RawSession&) = delete;

    bool ok() const { return PQstatus(conn_) == CONNECTION_OK; }
    PGconn* get() const { return conn_; }

    // Runs one statement with text parameters; answers the first column of the first row
    // (empty when there is none) and keeps the SQLSTATE of a failure.
    std::string Query(const std::string& sql, std::vector<std::string> params = {}) {
        std::vector<const char*> values;
        for (const std::string& p : params)
            values.push_back(p.c_str());
        PGresult* r = PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                   values.data(), nullptr, nullptr, 0);
        ExecStatusType s = PQresultStatus(r);
        const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        last_state = s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK ? "" : state ? state : "?";
        std::string value =
            s == PGRES_TUPLES_OK && PQntuples(r) > 0 && PQnfields(r) > 0 ? PQgetvalue(r, 0, 0) : "";
        PQclear(r);
        return value;
    }

    // The id of a file in recmgr_files, "" when there is no such file.
    std::string FileId(const std::string& name) {
        return Query("SELECT id FROM recmgr_files WHERE name = $1", {name});
    }

    std::string last_state;

  private:
    PGconn* conn_;
};

// An engine test that runs against each storage; the PostgreSQL instances skip without a server.
class StorageTest : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        if (GetParam() == Backend::kPgsql && TestServer().empty()) GTEST_SKIP() << kNoServer;
    }

    Engine MakeEngine(std::chrono::milliseconds lock_wait = std::chrono::milliseconds(5000)) {
        return Engine(MakeTestStorage(GetParam(), lock_wait));
    }

    TempDir dir;
    // On the server the name is a name: the temporary folder in it keeps tests apart.
    std::string file = dir.File("CUSTOMER.MAS");
};

}  // namespace vex::recmgr::testing
