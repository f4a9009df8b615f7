// One session with the server: connected with the storage's settings and timeouts, its
// prepared statements made on first use and made again after a reconnect. Each open file has
// one of its own, and the storage one more (the control session) for Create, Remove, Replace.
//
// A session is lost when libpq says the connection is bad, or when the server has said that it
// ends the session (a FATAL or PANIC answer or notice): from then on Lost() is true and the
// caller settles what its statement did (see the design notes in pg_file.cpp); it never takes
// the outcome from the error.
#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "vex/recmgr/pg/values.h"
#include "vex/recmgr/pg_storage.h"

namespace vex::recmgr {

class PgStorage::Connection {
  public:
    Connection(const PgOptions& options, bool read_only)
        : options_(options), read_only_(read_only) {}
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // (Re)connects and sets up the session; false when the server cannot be reached.
    bool Connect();
    // Connects as Connect does, and while the server cannot be reached (a refused connection,
    // a server that is starting up or recovering after a crash) tries again after a pause that
    // grows from 20 ms to 1 s, until `until`; false when it could not by then.
    bool ConnectBy(std::chrono::steady_clock::time_point until);
    std::chrono::steady_clock::time_point ConnectDeadline() const {
        return std::chrono::steady_clock::now() + options_.connect_wait;
    }

    // Notices a connection that the server has closed meanwhile (a restart, a terminated
    // session) without waiting for anything.
    bool Healthy();
    bool Lost() const { return !conn_ || ended_ || PQstatus(conn_) != CONNECTION_OK; }
    int ServerVersion() const { return conn_ ? PQserverVersion(conn_) : 0; }
    // Why the last Connect failed, as libpq says it (hosts, ports, users and the server's
    // reason; libpq never puts a password or the connection string into it).
    const std::string& problem() const { return problem_; }

    pg::Result Exec(const char* sql, const pg::Params& p = pg::Params());
    // Runs statement number `index` of a fixed set, preparing it from `sql` the first time on
    // this session.
    pg::Result Prepared(size_t index, const std::string& sql, const pg::Params& p);
    // COPY ... FROM STDIN with `data` as what follows the statement, in one piece; the answer
    // is the statement's, after the test's look at the moment between the end of the data and
    // the answer.
    pg::Result CopyIn(const std::string& sql, std::span<const uint8_t> data);

    // Ends a transaction that failed, unless the connection went with it.
    void Rollback();
    // COMMIT of a transaction that the server has already aborted answers "ROLLBACK".
    Status Commit(Status busy);

  private:
    // The answer to a statement sent, after the test's look at the moment in between.
    pg::Result Answer(const std::string& sql);
    // Every result of the statement sent, read to the end; the first error stays, as PQexec
    // keeps it.
    pg::Result Drain();
    // An answer that ends the session makes it lost at once.
    pg::Result Noted(pg::Result r);

    PgOptions options_;
    bool read_only_;
    PGconn* conn_ = nullptr;
    bool ended_ = false;    // the server said it ends the session
    bool refused_ = false;  // the connection string's target is refused: no use trying again
    std::vector<bool> prepared_;
    std::string problem_;
};

namespace pg {
using Connection = PgStorage::Connection;
}  // namespace pg

}  // namespace vex::recmgr
