#include "vex/recmgr/pg/connection.h"

#include <algorithm>
#include <string_view>
#include <thread>

#include "vex/recmgr/pg/pg_target.h"
#include "vex/recmgr/pg/reason.h"

namespace vex::recmgr {

using pg::Ok;
using pg::Params;
using pg::Result;

PgStorage::Connection::~Connection() {
    if (conn_) PQfinish(conn_);
}

bool PgStorage::Connection::Connect() {
    if (conn_) PQfinish(conn_);
    prepared_.clear();
    const std::string server = ConnectionString(options_.server);
    // Each host its share of the connect wait (see pg_target.h); libpq takes 2 s at least.
    const auto hosts = HostCount(server);
    const std::string timeout =
        std::to_string(hosts > 1 ? std::max<int64_t>(2, options_.connect_wait.count() / hosts)
                                 : options_.connect_wait.count());
    // Of several hosts, the writable one (see pg_target.h).
    const SessionTarget target = WriteTarget(server);
    refused_ = !target.refused.empty();
    if (refused_) {
        problem_ = target.refused;
        return false;
    }
    // What comes before "dbname" may be overridden by the connection string; the
    // keepalives make a vanished host over TCP an error instead of a hang.
    std::vector<const char*> keywords = {"connect_timeout",     "application_name",
                                         "keepalives",          "keepalives_idle",
                                         "keepalives_interval", "keepalives_count"};
    std::vector<const char*> values = {
        timeout.c_str(), options_.application_name.c_str(), "1", "10", "5", "3"};
    if (!target.attrs.empty()) {
        keywords.push_back("target_session_attrs");
        values.push_back(target.attrs.c_str());
    }
    keywords.insert(keywords.end(), {"dbname", nullptr});
    values.insert(values.end(), {server.c_str(), nullptr});
    conn_ = PQconnectdbParams(keywords.data(), values.data(), 1);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        problem_ = conn_ ? pg::Reason(PQerrorMessage(conn_), server) : "out of memory";
        return false;
    }
    problem_.clear();
    // The server's notices would otherwise go to standard error, that is onto the screen.
    // A session that the server ends while it is idle sends its FATAL message as one.
    ended_ = false;
    PQsetNoticeReceiver(
        conn_,
        [](void* self, const PGresult* notice) {
            const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
            if (severity &&
                (std::string_view(severity) == "FATAL" || std::string_view(severity) == "PANIC"))
                static_cast<Connection*>(self)->ended_ = true;
        },
        this);
    const std::string lock = std::to_string(options_.lock_wait.count()) + "ms";
    const std::string statement = std::to_string(options_.statement_wait.count()) + "ms";
    Params p;
    p.Text(lock).Text(statement).Text(read_only_ ? "on" : "off");
    // Names are bytes of the program's code page: Latin-1 takes every byte as it is.
    Result r = Exec(
        "SELECT set_config('synchronous_commit', 'on', false),"
        " set_config('lock_timeout', $1, false), set_config('statement_timeout', $2, false),"
        " set_config('idle_in_transaction_session_timeout', $2, false),"
        " set_config('default_transaction_read_only', $3, false),"
        " set_config('client_encoding', 'LATIN1', false), pg_is_in_recovery()",
        p);
    // Nothing goes to a standby: one is a server that cannot be reached (yet).
    if (Ok(r) && PQntuples(r.get()) == 1 && pg::Bool(r.get(), 0, 6)) {
        problem_ = "the server is a standby (read-only), not the writable one";
        PQfinish(conn_);
        conn_ = nullptr;
        return false;
    }
    return Ok(r);
}

bool PgStorage::Connection::ConnectBy(std::chrono::steady_clock::time_point until) {
    auto pause = std::chrono::milliseconds(20);
    for (;;) {
        if (Connect()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= until || refused_) return false;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(pause, until - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(1000));
    }
}
bool PgStorage::Connection::Healthy() {
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) return false;
    PQconsumeInput(conn_);
    PQisBusy(conn_);  // parses what came: a FATAL notice, the end of the stream
    return !Lost();
}
Result PgStorage::Connection::Exec(const char* sql, const Params& p) {
    if (!options_.sent)
        return Noted(Result(PQexecParams(conn_, sql, p.n_, p.types_.data(), p.values_.data(),
                                         p.lengths_.data(), p.formats_.data(), 1)));
    if (!PQsendQueryParams(conn_, sql, p.n_, p.types_.data(), p.values_.data(), p.lengths_.data(),
                           p.formats_.data(), 1))
        return Result();
    return Answer(sql);
}

Result PgStorage::Connection::Prepared(size_t index, const std::string& sql, const Params& p) {
    if (index >= prepared_.size()) prepared_.resize(index + 1, false);
    const std::string name = "s" + std::to_string(index);
    if (!prepared_[index]) {
        Result r;
        if (!options_.sent)
            r = Noted(Result(PQprepare(conn_, name.c_str(), sql.c_str(), p.n_, p.types_.data())));
        else if (PQsendPrepare(conn_, name.c_str(), sql.c_str(), p.n_, p.types_.data()))
            r = Answer("PREPARE " + sql);
        if (!Ok(r)) return r;
        prepared_[index] = true;
    }
    if (!options_.sent)
        return Noted(Result(PQexecPrepared(conn_, name.c_str(), p.n_, p.values_.data(),
                                           p.lengths_.data(), p.formats_.data(), 1)));
    if (!PQsendQueryPrepared(conn_, name.c_str(), p.n_, p.values_.data(), p.lengths_.data(),
                             p.formats_.data(), 1))
        return Result();
    return Answer(sql);
}

Result PgStorage::Connection::CopyIn(const std::string& sql, std::span<const uint8_t> data) {
    Result start(PQexec(conn_, sql.c_str()));
    if (!start || PQresultStatus(start.get()) != PGRES_COPY_IN) return start;
    constexpr size_t kPiece = 1 << 20;
    bool sent = true;
    for (size_t at = 0; sent && at < data.size(); at += kPiece)
        sent = PQputCopyData(conn_, reinterpret_cast<const char*>(data.data()) + at,
                             static_cast<int>(std::min(kPiece, data.size() - at))) == 1;
    if (PQputCopyEnd(conn_, sent ? nullptr : "the data could not be sent") != 1) return Result();
    if (options_.sent) options_.sent(PQsocket(conn_), sql);
    return Drain();
}

// The answer to a statement sent, after the test's look at the moment in between.
Result PgStorage::Connection::Answer(const std::string& sql) {
    options_.sent(PQsocket(conn_), sql);
    return Drain();
}

Result PgStorage::Connection::Drain() {
    Result last;
    while (PGresult* r = PQgetResult(conn_)) {
        if (last && PQresultStatus(last.get()) == PGRES_FATAL_ERROR)
            PQclear(r);
        else
            last.reset(r);
    }
    return Noted(std::move(last));
}

// An answer that ends the session (FATAL: the server shuts down, is stopped as by a crash,
// or terminates the session) makes it lost at once, whether or not libpq has seen the end
// of the stream yet: what the statement did is then settled, never taken from the error.
Result PgStorage::Connection::Noted(Result r) {
    const char* severity = r ? PQresultErrorField(r.get(), PG_DIAG_SEVERITY_NONLOCALIZED) : nullptr;
    if (severity &&
        (std::string_view(severity) == "FATAL" || std::string_view(severity) == "PANIC"))
        ended_ = true;
    return r;
}

void PgStorage::Connection::Rollback() {
    if (!Lost() && PQtransactionStatus(conn_) != PQTRANS_IDLE) Exec("ROLLBACK");
}

Status PgStorage::Connection::Commit(Status busy) {
    Result r = Exec("COMMIT");
    if (!Ok(r)) return pg::Map(r.get(), busy);
    return std::string_view(PQcmdStatus(r.get())) == "COMMIT" ? Status::kOk : Status::kIoError;
}

}  // namespace vex::recmgr
