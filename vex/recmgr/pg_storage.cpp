#include "vex/recmgr/pg_storage.h"

#include <libpq-fe.h>
#include <sys/random.h>

#include <array>
#include <cctype>
#include <cstring>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "vex/recmgr/file_description.h"
#include "vex/recmgr/pg_target.h"

namespace vex::recmgr {
namespace {

constexpr Oid kInt4 = 23, kInt8 = 20, kText = 25, kBytea = 17;

struct ResultClear {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultClear>;

// Up to eight bound parameters: bytea and integers in binary, text as text.
class Params {
  public:
    Params& Bytes(std::span<const uint8_t> b) {
        // An empty bytea still needs a non-null pointer: a null one is SQL NULL.
        static const char kEmpty = 0;
        return Add(b.empty() ? &kEmpty : reinterpret_cast<const char*>(b.data()),
                   static_cast<int>(b.size()), 1, kBytea);
    }
    Params& Int8(int64_t v) {
        auto& buf = ints_[n_];
        for (int i = 0; i < 8; ++i)
            buf[i] = static_cast<char>(static_cast<uint64_t>(v) >> (56 - 8 * i));
        return Add(buf.data(), 8, 1, kInt8);
    }
    Params& Int4(int32_t v) {
        auto& buf = ints_[n_];
        for (int i = 0; i < 4; ++i)
            buf[i] = static_cast<char>(static_cast<uint32_t>(v) >> (24 - 8 * i));
        return Add(buf.data(), 4, 1, kInt4);
    }
    // Text goes as a NUL-terminated string that must outlive the call: a named string or a
    // literal, never a temporary.
    Params& Text(const std::string& s) { return Text(s.c_str()); }
    Params& Text(std::string&&) = delete;
    Params& Text(const char* s) { return Add(s, 0, 0, kText); }

    int n_ = 0;
    std::array<const char*, 8> values_{};
    std::array<int, 8> lengths_{}, formats_{};
    std::array<Oid, 8> types_{};

  private:
    Params& Add(const char* v, int length, int format, Oid type) {
        values_[n_] = v;
        lengths_[n_] = length;
        formats_[n_] = format;
        types_[n_] = type;
        ++n_;
        return *this;
    }
    std::array<std::array<char, 8>, 8> ints_{};
};

// An integer column of a binary result (int2, int4 or int8).
int64_t Int(const PGresult* r, int row, int column) {
    const auto* p = reinterpret_cast<const uint8_t*>(PQgetvalue(r, row, column));
    int length = PQgetlength(r, row, column);
    uint64_t v = 0;
    for (int i = 0; i < length; ++i)
        v = (v << 8) | p[i];
    if (length == 4) return static_cast<int32_t>(v);
    if (length == 2) return static_cast<int16_t>(v);
    return static_cast<int64_t>(v);
}

bool Bool(const PGresult* r, int row, int column) {
    return PQgetlength(r, row, column) == 1 && PQgetvalue(r, row, column)[0] != 0;
}

bool Ok(const Result& r) {
    if (!r) return false;
    ExecStatusType s = PQresultStatus(r.get());
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

// A failed statement as a status. `busy` is what a lock wait past lock_timeout means for the
// operation at hand.
Status Map(const PGresult* r, Status busy) {
    const char* field = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    if (!field) return Status::kIoError;  // no answer from the server
    const std::string_view state(field);
    if (state == "23505") return Status::kDuplicateKey;                          // unique_violation
    if (state == "23514" || state == "23502") return Status::kDataBufferLength;  // check, not null
    if (state == "55P03" || state == "40001" || state == "40P01") return busy;   // lock, serialize
    if (state == "53100") return Status::kDiskFull;
    if (state == "42501" || state == "25006") return Status::kAccessDenied;  // privilege, read-only
    return Status::kIoError;
}

std::string Quote(const std::string& value) {
    std::string quoted = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

// The tags of changes whose answer may not have reached the program (see pg_storage.h).
constexpr const char* kChangesTable =
    "CREATE TABLE recmgr_changes (tag bytea PRIMARY KEY, record_id bigint,"
    " at timestamptz NOT NULL DEFAULT now())";
constexpr const char* kChangesTableIfMissing =
    "CREATE TABLE IF NOT EXISTS recmgr_changes (tag bytea PRIMARY KEY, record_id bigint,"
    " at timestamptz NOT NULL DEFAULT now())";

using Tag = std::array<uint8_t, 16>;

Tag NewTag() {
    Tag tag{};
    size_t got = 0;
    while (got < tag.size()) {
        ssize_t n = getrandom(tag.data() + got, tag.size() - got, 0);
        if (n > 0) got += static_cast<size_t>(n);
    }
    return tag;
}

// The passwords a connection string names, as far as it can be read: a "password=" value
// (quoted or not), a URI's "user:password@" and its "password=" query parameter.
std::vector<std::string> Passwords(std::string_view server) {
    std::vector<std::string> found;
    for (size_t at = 0; (at = server.find("password", at)) != std::string_view::npos;) {
        at += 8;
        size_t i = server.find_first_not_of(' ', at);
        if (i == std::string_view::npos || server[i] != '=') continue;
        i = server.find_first_not_of(' ', i + 1);
        if (i == std::string_view::npos) break;
        std::string value;
        if (server[i] == '\'') {
            for (++i; i < server.size() && server[i] != '\''; ++i) {
                if (server[i] == '\\' && i + 1 < server.size()) ++i;
                value += server[i];
            }
        } else {
            const size_t end = server.find_first_of(" \t\n&", i);
            value = server.substr(i, end == std::string_view::npos ? end : end - i);
        }
        if (!value.empty()) found.push_back(value);
    }
    if (const size_t scheme = server.find("://"); scheme != std::string_view::npos) {
        const std::string_view rest = server.substr(scheme + 3);
        const std::string_view authority = rest.substr(0, rest.find_first_of("/?"));
        if (const size_t user_end = authority.rfind('@'); user_end != std::string_view::npos) {
            const std::string_view user = authority.substr(0, user_end);
            if (const size_t colon = user.find(':'); colon != std::string_view::npos)
                if (colon + 1 < user.size()) found.emplace_back(user.substr(colon + 1));
        }
    }
    return found;
}

// libpq's messages about a connection string it cannot read quote pieces of it (a URI whole),
// any of which may hold a password.
bool AboutTheString(std::string_view message) {
    for (std::string_view phrase :
         {"connection info string", "URI", "percent-encoded", "connection option"})
        if (message.find(phrase) != std::string_view::npos) return true;
    return false;
}

// libpq's message on one line: its lines joined with "; ", without the final newline, and
// without any password of the connection string `server`. A message about a string that
// cannot be read has its quoted pieces of the string hidden too.
std::string Reason(const char* message, std::string_view server) {
    std::string out;
    for (std::string_view rest = message ? message : ""; !rest.empty();) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.remove_suffix(1);
        if (!line.empty()) out += (out.empty() ? "" : "; ") + std::string(line);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    if (AboutTheString(out)) {
        // The syntax characters libpq names ("=", "]", ...) stay; every other piece goes.
        std::string hidden, piece;
        bool quoted = false;
        for (char c : out) {
            if (c == '"') {
                if (quoted)
                    hidden += (piece == "=" || piece == "]" || piece == ":" || piece == "/"
                                   ? piece
                                   : "(hidden)") +
                              "\"";
                else
                    hidden += '"';
                quoted = !quoted;
                piece.clear();
            } else if (quoted) {
                piece += c;
            } else {
                hidden += c;
            }
        }
        if (quoted) hidden += "(hidden)";
        out = std::move(hidden);
    }
    for (const std::string& password : Passwords(server))
        for (size_t at = 0; (at = out.find(password, at)) != std::string::npos;) {
            out.replace(at, password.size(), "(hidden)");
            at += 8;
        }
    return out;
}

std::string RecordsTable(int64_t id) {
    return "recmgr_records_" + std::to_string(id);
}

std::string CountsTable(int64_t id) {
    return "recmgr_counts_" + std::to_string(id);
}

}  // namespace

// One session with the server: connected with this storage's settings and timeouts, its
// prepared statements made on first use and made again after a reconnect.
class PgStorage::Connection {
  public:
    Connection(const PgOptions& options, bool read_only)
        : options_(options), read_only_(read_only) {}
    ~Connection() {
        if (conn_) PQfinish(conn_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // (Re)connects and sets up the session; false when the server cannot be reached.
    bool Connect() {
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
            problem_ = conn_ ? Reason(PQerrorMessage(conn_), server) : "out of memory";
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
                if (severity && (std::string_view(severity) == "FATAL" ||
                                 std::string_view(severity) == "PANIC"))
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
        if (Ok(r) && PQntuples(r.get()) == 1 && Bool(r.get(), 0, 6)) {
            problem_ = "the server is a standby (read-only), not the writable one";
            PQfinish(conn_);
            conn_ = nullptr;
            return false;
        }
        return Ok(r);
    }

    // Connects as Connect does, and while the server cannot be reached (a refused connection,
    // a server that is starting up or recovering after a crash) tries again after a pause that
    // grows from 20 ms to 1 s, until `until`; false when it could not by then.
    bool ConnectBy(std::chrono::steady_clock::time_point until) {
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
    std::chrono::steady_clock::time_point ConnectDeadline() const {
        return std::chrono::steady_clock::now() + options_.connect_wait;
    }

    // Notices a connection that the server has closed meanwhile (a restart, a terminated
    // session) without waiting for anything.
    bool Healthy() {
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) return false;
        PQconsumeInput(conn_);
        PQisBusy(conn_);  // parses what came: a FATAL notice, the end of the stream
        return !Lost();
    }
    bool Lost() const { return !conn_ || ended_ || PQstatus(conn_) != CONNECTION_OK; }
    int ServerVersion() const { return conn_ ? PQserverVersion(conn_) : 0; }
    // Why the last Connect failed, as libpq says it (hosts, ports, users and the server's
    // reason; libpq never puts a password or the connection string into it).
    const std::string& problem() const { return problem_; }

    Result Exec(const char* sql, const Params& p = Params()) {
        if (!options_.sent)
            return Noted(Result(PQexecParams(conn_, sql, p.n_, p.types_.data(), p.values_.data(),
                                             p.lengths_.data(), p.formats_.data(), 1)));
        if (!PQsendQueryParams(conn_, sql, p.n_, p.types_.data(), p.values_.data(),
                               p.lengths_.data(), p.formats_.data(), 1))
            return Result();
        return Answer(sql);
    }

    // Runs statement number `index` of a fixed set, preparing it from `sql` the first time on
    // this session.
    Result Prepared(size_t index, const std::string& sql, const Params& p) {
        if (index >= prepared_.size()) prepared_.resize(index + 1, false);
        const std::string name = "s" + std::to_string(index);
        if (!prepared_[index]) {
            Result r;
            if (!options_.sent)
                r = Noted(
                    Result(PQprepare(conn_, name.c_str(), sql.c_str(), p.n_, p.types_.data())));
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

    // COPY ... FROM STDIN with `data` as what follows the statement, in one piece; the answer
    // is the statement's, after the test's look at the moment between the end of the data and
    // the answer.
    Result CopyIn(const std::string& sql, std::span<const uint8_t> data) {
        Result start(PQexec(conn_, sql.c_str()));
        if (!start || PQresultStatus(start.get()) != PGRES_COPY_IN) return start;
        constexpr size_t kPiece = 1 << 20;
        bool sent = true;
        for (size_t at = 0; sent && at < data.size(); at += kPiece)
            sent = PQputCopyData(conn_, reinterpret_cast<const char*>(data.data()) + at,
                                 static_cast<int>(std::min(kPiece, data.size() - at))) == 1;
        if (PQputCopyEnd(conn_, sent ? nullptr : "the data could not be sent") != 1)
            return Result();
        if (options_.sent) options_.sent(PQsocket(conn_), sql);
        Result last;
        while (PGresult* r = PQgetResult(conn_)) {
            if (last && PQresultStatus(last.get()) == PGRES_FATAL_ERROR)
                PQclear(r);
            else
                last.reset(r);
        }
        return Noted(std::move(last));
    }

    // The answer to a statement sent, after the test's look at the moment in between.
    Result Answer(const std::string& sql) {
        options_.sent(PQsocket(conn_), sql);
        Result last;
        while (PGresult* r = PQgetResult(conn_)) {
            // The first error stays, as PQexec keeps it.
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
    Result Noted(Result r) {
        const char* severity =
            r ? PQresultErrorField(r.get(), PG_DIAG_SEVERITY_NONLOCALIZED) : nullptr;
        if (severity &&
            (std::string_view(severity) == "FATAL" || std::string_view(severity) == "PANIC"))
            ended_ = true;
        return r;
    }

    // Ends a transaction that failed, unless the connection went with it.
    void Rollback() {
        if (!Lost() && PQtransactionStatus(conn_) != PQTRANS_IDLE) Exec("ROLLBACK");
    }

    // COMMIT of a transaction that the server has already aborted answers "ROLLBACK".
    Status Commit(Status busy) {
        Result r = Exec("COMMIT");
        if (!Ok(r)) return Map(r.get(), busy);
        return std::string_view(PQcmdStatus(r.get())) == "COMMIT" ? Status::kOk : Status::kIoError;
    }

  private:
    PgOptions options_;
    bool read_only_;
    PGconn* conn_ = nullptr;
    bool ended_ = false;    // the server said it ends the session
    bool refused_ = false;  // the connection string's target is refused: no use trying again
    std::vector<bool> prepared_;
    std::string problem_;
};

namespace {

using Connection = PgStorage::Connection;

// Reads a file's specification; anything inconsistent is a damaged file (2, with `fault`
// saying what is wrong), checked as both storages check it.
Status ReadSpec(Connection& c, int64_t id, FileSpec& spec, std::string& fault) {
    Params p;
    p.Int8(id);
    DescriptionRows rows;
    auto read = [&](const char* sql, auto& into) {
        Result r = c.Exec(sql, p);
        if (!Ok(r)) return Map(r.get(), Status::kFileInUse);
        for (int row = 0; row < PQntuples(r.get()); ++row) {
            auto& values = into.emplace_back();
            for (size_t i = 0; i < values.size(); ++i)
                if (!PQgetisnull(r.get(), row, static_cast<int>(i)))
                    values[i] = Int(r.get(), row, static_cast<int>(i));
        }
        return Status::kOk;
    };
    if (Status s = read(description_sql::kServerFile, rows.file); s != Status::kOk) return s;
    if (rows.file.empty()) return Status::kFileNotFound;
    if (Status s = read(description_sql::kServerSegments, rows.segments); s != Status::kOk)
        return s;
    return DecodeDescription(rows, spec, fault) ? Status::kOk : Status::kIoError;
}

// The layout of file `id`'s records: 2 for a file with a row in recmgr_layouts, 1 for the files
// made before there was that table (or without a row in it).
Status ReadLayout(Connection& c, int64_t id, int& layout) {
    Result exists = c.Exec("SELECT to_regclass('recmgr_layouts') IS NOT NULL");
    if (!Ok(exists)) return Map(exists.get(), Status::kFileInUse);
    layout = 1;
    if (!Bool(exists.get(), 0, 0)) return Status::kOk;
    Params p;
    p.Int8(id);
    Result r = c.Exec("SELECT version FROM recmgr_layouts WHERE file_id = $1", p);
    if (!Ok(r)) return Map(r.get(), Status::kFileInUse);
    if (PQntuples(r.get()) == 0) return Status::kOk;
    layout = static_cast<int>(Int(r.get(), 0, 0));
    if (layout > PgStorage::kLayoutVersion) return Status::kNotRecordManagerFile;
    return layout == 2 ? Status::kOk : Status::kIoError;
}

std::vector<std::string> CountsStatements(int64_t id, const FileSpec& spec);

// The numbers that follow each "(rec" in a text the server gives back for an expression: the
// position and length of every segment, whichever way the server prints the substring.
std::vector<int64_t> SegmentNumbers(const std::string& text) {
    std::vector<int64_t> numbers;
    for (size_t at = text.find("(rec"); at != std::string::npos; at = text.find("(rec", at + 1)) {
        size_t p = at + 4;
        for (int n = 0; n < 2; ++n) {
            while (p < text.size() && !std::isdigit(static_cast<unsigned char>(text[p])))
                ++p;
            size_t end = p;
            while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
                ++end;
            if (end == p) return {};
            numbers.push_back(std::stoll(text.substr(p, end - p)));
            p = end;
        }
    }
    return numbers;
}

// Checks that file `id`'s records are kept the way its description says: the records' length
// in the table's check, every key's index over its segments' bytes (unique unless the key
// allows duplicates, then followed by the id), no index of a key the description does not
// have, and (layout 2) the counting function made for the description. Only reads; 2 with
// `fault` saying what does not match.
Status CheckRecords(Connection& c, int64_t id, int layout, const FileSpec& spec,
                    std::string& fault) {
    const std::string table = RecordsTable(id);
    Params p;
    p.Text(table);
    Result check = c.Exec(
        "SELECT pg_get_constraintdef(oid) FROM pg_constraint WHERE conrelid = to_regclass($1)"
        " AND contype = 'c'",
        p);
    if (!Ok(check)) return Map(check.get(), Status::kFileInUse);
    const std::string length = "octet_length(rec) = " + std::to_string(spec.record_length) + ")";
    if (PQntuples(check.get()) != 1 ||
        std::string_view(PQgetvalue(check.get(), 0, 0)).find(length) == std::string_view::npos) {
        fault =
            "the records' length is not the description's " + std::to_string(spec.record_length);
        return Status::kIoError;
    }
    Result indexes = c.Exec(
        "SELECT c.relname, pg_get_indexdef(i.indexrelid), i.indisunique FROM pg_index i"
        " JOIN pg_class c ON c.oid = i.indexrelid WHERE i.indrelid = to_regclass($1)",
        p);
    if (!Ok(indexes)) return Map(indexes.get(), Status::kFileInUse);
    std::vector<bool> seen(spec.keys.size(), false);
    for (int row = 0; row < PQntuples(indexes.get()); ++row) {
        const std::string name = PQgetvalue(indexes.get(), row, 0);
        const std::string prefix = table + "_key_";
        if (name.compare(0, prefix.size(), prefix) != 0) continue;  // the primary key
        const std::string number = name.substr(prefix.size());
        size_t k = 0;
        while (k < spec.keys.size() && std::to_string(k) != number)
            ++k;
        if (k == spec.keys.size()) {
            fault = "an index of key " + number + ", which the description does not have";
            return Status::kIoError;
        }
        const KeySpec& key = spec.keys[k];
        const std::string def = PQgetvalue(indexes.get(), row, 1);
        std::vector<int64_t> wanted;
        for (const KeySegment& s : key.segments) {
            wanted.push_back(s.position);
            wanted.push_back(s.length);
        }
        const bool unique = Bool(indexes.get(), row, 2);
        const bool with_id = def.size() > 5 && def.compare(def.size() - 5, 5, ", id)") == 0;
        if (SegmentNumbers(def) != wanted || unique == key.duplicates() ||
            with_id != key.duplicates()) {
            fault = "key " + std::to_string(k) +
                    ": its index is not over the bytes, or not of the uniqueness, that the "
                    "description gives";
            return Status::kIoError;
        }
        seen[k] = true;
    }
    for (size_t k = 0; k < seen.size(); ++k)
        if (!seen[k]) {
            fault = "key " + std::to_string(k) + ": its index is missing";
            return Status::kIoError;
        }
    if (layout < 2) return Status::kOk;
    // The body of the counting function, as CREATE FUNCTION gave it.
    const std::string made = CountsStatements(id, spec)[2];
    const size_t from = made.find("$body$") + 6, to = made.rfind("$body$");
    const std::string function = "recmgr_count_" + std::to_string(id);
    Params f;
    f.Text(function);
    Result body = c.Exec("SELECT prosrc FROM pg_proc WHERE oid = to_regproc($1)", f);
    if (!Ok(body)) return Map(body.get(), Status::kFileInUse);
    if (PQntuples(body.get()) != 1 ||
        std::string_view(PQgetvalue(body.get(), 0, 0)) != made.substr(from, to - from)) {
        fault = "the function that keeps the counts is not the one the description calls for";
        return Status::kIoError;
    }
    return Status::kOk;
}

// After a session was lost during a change tagged `tag`: the new session `c` writes the tag
// itself (see pg_storage.h). 0 when the change was committed (`id`, when given, receives the
// record_id written with it), 2 when it can no longer be, or when the session is lost again
// (c.Lost() tells).
Status SettleTag(Connection& c, const Tag& tag, const PgOptions& options, int64_t* id) {
    Result begin = c.Exec("BEGIN");
    if (!Ok(begin)) return Status::kIoError;
    // The old session's transaction, if the server still runs it, ends within the statement
    // and idle timeouts: wait for it that long.
    const std::string wait =
        std::to_string(2 * options.statement_wait.count() + options.lock_wait.count()) + "ms";
    Params w;
    w.Text(wait);
    Params p;
    p.Bytes(tag);
    Result set = c.Exec(
        "SELECT set_config('lock_timeout', $1, true), set_config('statement_timeout', $1, true)",
        w);
    Result mine = Ok(set) ? c.Exec(
                                "INSERT INTO recmgr_changes (tag, record_id) VALUES ($1, NULL)"
                                " ON CONFLICT (tag) DO NOTHING RETURNING tag",
                                p)
                          : Result();
    if (!Ok(mine)) {
        c.Rollback();
        return Status::kIoError;
    }
    if (PQntuples(mine.get()) == 1) {
        c.Commit(Status::kIoError);
        return Status::kIoError;  // not stored
    }
    Result found = c.Exec("SELECT record_id FROM recmgr_changes WHERE tag = $1", p);
    c.Rollback();
    // A row without a record is a tag written by an earlier try to settle this very change.
    if (!Ok(found) || PQntuples(found.get()) != 1 || PQgetisnull(found.get(), 0, 0))
        return Status::kIoError;
    if (id) *id = Int(found.get(), 0, 0);
    return Status::kOk;
}

class PgFile : public StoredFile {
  public:
    PgFile(const PgOptions& options, OpenMode mode)
        : conn_(options, mode == OpenMode::kReadOnly), options_(options), mode_(mode) {}
    // The file's lock goes before the session: the server ends a session some time after the
    // program has left it, and a Create or an exclusive Open that follows this Close at once
    // must not find the file still held.
    ~PgFile() override {
        if (id_ > 0 && !conn_.Lost()) conn_.Exec("SELECT pg_advisory_unlock_all()");
    }

    // Connects, finds the file, takes its advisory lock and reads its specification.
    Status Open(const std::string& name) {
        if (!conn_.Connect()) return Status::kIoError;
        Params p;
        p.Text(name);
        // A database without the tables has no files yet; one with tables of another layout
        // has none of this record manager's.
        auto missing_table = [](const Result& r) {
            const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
            return state && std::string_view(state) == "42P01";
        };
        Result v = conn_.Exec("SELECT version FROM recmgr_schema");
        if (!Ok(v))
            return missing_table(v) ? Status::kFileNotFound : Map(v.get(), Status::kFileInUse);
        if (PQntuples(v.get()) != 1 || Int(v.get(), 0, 0) != PgStorage::kSchemaVersion)
            return Status::kNotRecordManagerFile;
        Result r = conn_.Exec("SELECT id FROM recmgr_files WHERE name = $1", p);
        if (!Ok(r))
            return missing_table(r) ? Status::kNotRecordManagerFile
                                    : Map(r.get(), Status::kFileInUse);
        if (PQntuples(r.get()) != 1) return Status::kFileNotFound;
        id_ = Int(r.get(), 0, 0);
        if (id_ <= 0 || id_ > INT32_MAX) return Status::kIoError;
        if (Status s = Lock(); s != Status::kOk) return s;
        if (Status s = ReadSpec(conn_, id_, spec_, fault_); s != Status::kOk) return s;
        if (Status s = ReadLayout(conn_, id_, layout_); s != Status::kOk) return s;
        table_ = RecordsTable(id_);
        // Layout 2 has no index on the id alone: a record is found by key 0's value (the
        // last parameter, taken from what was seen) and its id.
        const std::string where =
            layout_ >= 2 ? " AND " + PgStorage::KeyExpression(spec_.keys[0]) + " = " : "";
        sql_ = {
            "INSERT INTO " + table_ + " (rec) VALUES ($1) RETURNING id",
            "SELECT rec FROM " + table_ + " WHERE id = $1" + (layout_ >= 2 ? where + "$2" : "") +
                " FOR UPDATE",
            "UPDATE " + table_ + " SET rec = $2 WHERE id = $1" + (layout_ >= 2 ? where + "$3" : ""),
            "DELETE FROM " + table_ + " WHERE id = $1" + (layout_ >= 2 ? where + "$2" : ""),
        };
        if (layout_ >= 2) {
            sql_.push_back("SELECT item, sum(n)::bigint FROM " + CountsTable(id_) +
                           " GROUP BY item");
        } else {
            // The first layout counts by reading; a unique key has a value per record.
            std::string count = "SELECT count(*)";
            for (const KeySpec& k : spec_.keys)
                count += k.duplicates() ? ", count(DISTINCT " + PgStorage::KeyExpression(k) + ")"
                                        : std::string(", 0");
            sql_.push_back(count + " FROM " + table_);
        }
        sql_.push_back(sql_[kInsert]);  // kBulkInsert: InsertAll's, never tagged
        for (const KeySpec& k : spec_.keys)
            for (Seek seek : {Seek::kEqual, Seek::kFirst, Seek::kLast, Seek::kAfter, Seek::kBefore})
                sql_.push_back(PgStorage::FindStatement(k, seek, table_));
        // A file whose records table is gone is found out now. The statement only names the
        // table and its column: layout 2 has no index on the id, so a search by id would read
        // the whole table on every Open.
        Result check = conn_.Exec(("SELECT id, rec FROM " + table_ + " WHERE false").c_str());
        if (!Ok(check))
            return Map(check.get(), Status::kFileInUse) == Status::kFileInUse ? Status::kFileInUse
                                                                              : Status::kIoError;
        // So is one of layout 2 whose counts, or the trigger that keeps them, are gone: Stat
        // would answer wrong counts from then on.
        if (layout_ >= 2) {
            Result counts = conn_.Exec(
                ("SELECT item, slot, n FROM " + CountsTable(id_) + " WHERE false").c_str());
            if (!Ok(counts))
                return Map(counts.get(), Status::kFileInUse) == Status::kFileInUse
                           ? Status::kFileInUse
                           : Status::kIoError;
            Params t;
            t.Text(table_);
            Result trigger = conn_.Exec(
                "SELECT count(*) FROM pg_trigger WHERE tgrelid = to_regclass($1)"
                " AND tgname = 'recmgr_count' AND tgenabled <> 'D'",
                t);
            if (!Ok(trigger)) return Map(trigger.get(), Status::kFileInUse);
            if (Int(trigger.get(), 0, 0) != 1) return Status::kIoError;
        }
        // And one whose records are not kept the way its description says.
        if (Status s = CheckRecords(conn_, id_, layout_, spec_, fault_); s != Status::kOk) return s;
        if (mode_ != OpenMode::kReadOnly) TagChanges();
        return Status::kOk;
    }

    const FileSpec& spec() const override { return spec_; }
    // What Open found wrong with a damaged file (see Storage::OpenFault).
    const std::string& fault() const { return fault_; }

    Status Insert(std::span<const uint8_t> record, int64_t& id) override {
        return Run(
            false,
            [&]() {
                Params p;
                p.Bytes(record);
                if (tagged_) p.Bytes(tag_).Bytes(previous_);
                Result r = conn_.Prepared(kInsert, sql_[kInsert], p);
                if (!Ok(r) || PQntuples(r.get()) != 1) return Map(r.get(), Status::kRecordInUse);
                id = Int(r.get(), 0, 0);
                return Status::kOk;
            },
            &id);
    }

    Status Update(int64_t id, std::span<const uint8_t> seen,
                  std::span<const uint8_t> record) override {
        return Run(false, [&]() { return Change(id, seen, &record); });
    }

    Status Delete(int64_t id, std::span<const uint8_t> seen) override {
        return Run(false, [&]() { return Change(id, seen, nullptr); });
    }

    Status Find(int key, Seek seek, std::span<const uint8_t> value, int64_t id,
                std::span<uint8_t> record, int64_t& found) override {
        return Run(true, [&]() {
            Params p;
            if (seek == Seek::kEqual || seek == Seek::kAfter || seek == Seek::kBefore)
                p.Bytes(value);
            if (seek == Seek::kAfter || seek == Seek::kBefore) p.Int8(id);
            const size_t index = kFinds + 5 * key + static_cast<size_t>(seek);
            Result r = conn_.Prepared(index, sql_[index], p);
            if (!Ok(r)) return Map(r.get(), Status::kFileInUse);
            if (PQntuples(r.get()) == 0)
                return seek == Seek::kEqual ? Status::kKeyNotFound : Status::kEndOfFile;
            if (PQgetlength(r.get(), 0, 1) != static_cast<int>(record.size()))
                return Status::kIoError;
            std::memcpy(record.data(), PQgetvalue(r.get(), 0, 1), record.size());
            found = Int(r.get(), 0, 0);
            return Status::kOk;
        });
    }

    Status Count(uint32_t& records, std::vector<uint32_t>& distinct) override {
        return Run(true, [&]() {
            Result r = conn_.Prepared(kCount, sql_[kCount], Params());
            if (!Ok(r)) return Map(r.get(), Status::kFileInUse);
            std::vector<int64_t> n(1 + spec_.keys.size(), 0);
            if (layout_ >= 2) {
                for (int row = 0; row < PQntuples(r.get()); ++row) {
                    const int64_t item = Int(r.get(), row, 0);
                    if (item >= 0 && item < static_cast<int64_t>(n.size()))
                        n[item] = Int(r.get(), row, 1);
                }
            } else {
                if (PQntuples(r.get()) != 1) return Status::kIoError;
                for (size_t i = 0; i < n.size(); ++i)
                    n[i] = Int(r.get(), 0, static_cast<int>(i));
            }
            if (n[0] < 0 || n[0] > UINT32_MAX) return Status::kIoError;
            records = static_cast<uint32_t>(n[0]);
            distinct.clear();
            for (size_t k = 0; k < spec_.keys.size(); ++k) {
                const int64_t d = spec_.keys[k].duplicates() ? n[1 + k] : n[0];
                if (d < 0 || d > n[0]) return Status::kIoError;
                distinct.push_back(static_cast<uint32_t>(d));
            }
            return Status::kOk;
        });
    }

    // One query through a cursor, fetched in batches: one consistent view of the file and a
    // round trip per batch, not per record. Not tried again on a lost session: `each` has
    // seen records already.
    Status ReadAll(int key, const RecordVisitor& each) override {
        if (conn_.Lost() && !Reconnect()) return Status::kIoError;
        Result begin = conn_.Exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
        if (!Ok(begin))
            return conn_.Lost() ? Status::kIoError : Map(begin.get(), Status::kFileInUse);
        const KeySpec& k = spec_.keys[key];
        const std::string declare = "DECLARE recmgr_all NO SCROLL CURSOR FOR SELECT rec FROM " +
                                    table_ + " ORDER BY " + PgStorage::KeyExpression(k) +
                                    (k.duplicates() ? ", id" : "");
        Result d = conn_.Exec(declare.c_str());
        Status status = Ok(d) ? Status::kOk : Map(d.get(), Status::kFileInUse);
        for (bool more = true; status == Status::kOk && more;) {
            Result r = conn_.Exec("FETCH 5000 FROM recmgr_all");
            if (!Ok(r)) {
                status = Map(r.get(), Status::kFileInUse);
                break;
            }
            const int n = PQntuples(r.get());
            if (n == 0) break;
            for (int row = 0; row < n && more; ++row) {
                if (PQgetlength(r.get(), row, 0) != static_cast<int>(spec_.record_length)) {
                    status = Status::kIoError;
                    break;
                }
                more = each(std::span<const uint8_t>(
                    reinterpret_cast<const uint8_t*>(PQgetvalue(r.get(), row, 0)),
                    spec_.record_length));
            }
        }
        if (conn_.Lost()) return Status::kIoError;
        conn_.Rollback();  // the read-only transaction ends
        return status;
    }

  private:
    // The file's advisory lock for as long as this session lasts: shared, waited for at most
    // lock_timeout (85); exclusive, only when nobody else has the file open (88).
    Status Lock() {
        // Shared first: a file that another session holds exclusively is in use (85), one
        // that others merely have open cannot be had exclusively (88).
        Params p;
        p.Int4(PgStorage::kLockClass).Int4(static_cast<int32_t>(id_));
        Result r = conn_.Exec("SELECT pg_advisory_lock_shared($1, $2)", p);
        if (!Ok(r)) return Map(r.get(), Status::kFileInUse);
        if (mode_ != OpenMode::kExclusive) return Status::kOk;
        r = conn_.Exec("SELECT pg_try_advisory_lock($1, $2)", p);
        if (!Ok(r)) return Map(r.get(), Status::kFileInUse);
        if (!Bool(r.get(), 0, 0)) return Status::kIncompatibleMode;
        r = conn_.Exec("SELECT pg_advisory_unlock_shared($1, $2)", p);
        return Ok(r) ? Status::kOk : Map(r.get(), Status::kFileInUse);
    }

    // Runs one operation on a sound session. A session found lost is made again (for as long
    // as the connect wait lasts); a read whose session is lost on the way is tried once more on
    // a new one. Only a change
    // looks for a session the server has ended before it starts, since it cannot be tried
    // again: a read finds out by trying.
    // A change whose session is lost on the way answers what became of it (Resolve).
    template <class Body>
    Status Run(bool read, Body&& body, int64_t* id = nullptr) {
        if (!(read ? !conn_.Lost() : conn_.Healthy()) && !Reconnect()) return Status::kIoError;
        if (!read) tag_ = NewTag();
        Status s = body();
        if (!conn_.Lost()) {
            if (!read && s == Status::kOk) previous_.assign(tag_.begin(), tag_.end());
            return s;
        }
        if (read && Reconnect()) {
            s = body();
            if (!conn_.Lost()) return s;
        }
        if (!read && tagged_) return Resolve(id);
        return Status::kIoError;
    }

    // Tags this session's changes when the database has the table for it (made here for a
    // database from before there was one), and removes the tags older than a day.
    void TagChanges() {
        Result exists = conn_.Exec("SELECT to_regclass('recmgr_changes') IS NOT NULL");
        if (!Ok(exists)) return;
        if (!Bool(exists.get(), 0, 0)) {
            Result begin = conn_.Exec("BEGIN");
            if (!Ok(begin)) return;
            Params p;
            p.Int4(PgStorage::kLockClass).Int4(0);
            Result lock = conn_.Exec("SELECT pg_advisory_xact_lock($1, $2)", p);
            Result make = Ok(lock) ? conn_.Exec(kChangesTableIfMissing) : Result();
            if (!Ok(make) || conn_.Commit(Status::kIoError) != Status::kOk) {
                conn_.Rollback();
                return;  // not allowed to make it: changes go untagged, as before
            }
        }
        conn_.Exec("DELETE FROM recmgr_changes WHERE at < now() - interval '1 day'");
        tagged_ = true;
        // One statement, one transaction: the record, its tag, the previous tag gone.
        sql_[kInsert] =
            "WITH r AS (" + sql_[kInsert] +
            "), t AS (INSERT INTO recmgr_changes (tag, record_id) SELECT $2, id FROM r),"
            " d AS (DELETE FROM recmgr_changes WHERE tag = $3) SELECT id FROM r";
    }

    // After the session was lost during a change: a new session tries to write the change's
    // tag itself. Found there, the change was committed (0; an Insert's address comes from
    // the row); written by us, the old transaction can never commit it (2). The server is
    // tried for the whole connect wait, a session lost again meanwhile included; only a server
    // that cannot be reached within it leaves the change unknown (2 all the same).
    Status Resolve(int64_t* id) {
        const auto until = conn_.ConnectDeadline();
        while (Reconnect(until)) {
            Status s = Settle(id);
            if (!conn_.Lost()) return s;
        }
        return Status::kIoError;
    }

    Status Settle(int64_t* id) {
        Status s = SettleTag(conn_, tag_, options_, id);
        if (s == Status::kOk) previous_.assign(tag_.begin(), tag_.end());
        return s;
    }

    // A new session with the file's lock again, tried until `until` (a session lost again on
    // the way included). While the old one was gone the file was not held, so another
    // workstation may have made it anew: only the same file will do.
    bool Reconnect(std::chrono::steady_clock::time_point until) {
        while (conn_.ConnectBy(until)) {
            FileSpec now;
            std::string fault;
            const bool same = Lock() == Status::kOk &&
                              ReadSpec(conn_, id_, now, fault) == Status::kOk && Same(now, spec_);
            if (conn_.Lost()) continue;
            if (same) return true;
            conn_.Exec("SELECT pg_advisory_unlock_all()");
            return false;
        }
        return false;
    }
    bool Reconnect() { return Reconnect(conn_.ConnectDeadline()); }

    static bool Same(const FileSpec& a, const FileSpec& b) {
        if (a.record_length != b.record_length || a.keys.size() != b.keys.size()) return false;
        for (size_t k = 0; k < a.keys.size(); ++k) {
            const auto &x = a.keys[k].segments, &y = b.keys[k].segments;
            if (x.size() != y.size()) return false;
            for (size_t i = 0; i < x.size(); ++i)
                if (x[i].position != y[i].position || x[i].length != y[i].length ||
                    x[i].flags != y[i].flags)
                    return false;
        }
        return true;
    }

    // One transaction for the whole load: a session lost on the way takes it all back (the
    // server rolls back what it did not commit), so the load is never half done. The records
    // go in untagged; the transaction carries one tag, so that a session lost during the
    // COMMIT still learns whether it went through.
    //
    // A file of layout 2 opened exclusively (nobody else has it open) is loaded in batches
    // with its counting trigger off and the counts added once at the end: a trigger that adds
    // to the same counts row for every record of one transaction gets slower with every
    // record. Where this session may not turn the trigger off (not the table's owner), and for
    // a file others may use, the records go in one by one with the trigger.
    Status InsertAll(const RecordSource& next, uint64_t& count) override {
        count = 0;
        if (!conn_.Healthy() && !Reconnect()) return Status::kIoError;
        tag_ = NewTag();
        Result begin = conn_.Exec("BEGIN");
        if (!Ok(begin))
            return conn_.Lost() ? Status::kIoError : Map(begin.get(), Status::kFileInUse);
        int64_t last = 0;
        std::vector<int64_t> distinct_before;
        const bool bulk =
            mode_ == OpenMode::kExclusive && layout_ >= 2 && StartBulk(distinct_before);
        Status status = bulk ? InsertBatches(next, count, last) : InsertEach(next, count, last);
        if (status == Status::kOk && bulk) status = EndBulk(distinct_before, count);
        if (status == Status::kOk && tagged_) {
            Params t;
            t.Bytes(tag_).Int8(last).Bytes(previous_);
            Result r = conn_.Exec(
                "WITH d AS (DELETE FROM recmgr_changes WHERE tag = $3)"
                " INSERT INTO recmgr_changes (tag, record_id) VALUES ($1, $2)",
                t);
            if (!Ok(r))
                status = conn_.Lost() ? Status::kIoError : Map(r.get(), Status::kRecordInUse);
        }
        if (status == Status::kOk) {
            status = conn_.Commit(Status::kRecordInUse);
            if (conn_.Lost()) return tagged_ ? Resolve(nullptr) : Status::kIoError;
            if (status == Status::kOk) previous_.assign(tag_.begin(), tag_.end());
        }
        if (status != Status::kOk) conn_.Rollback();
        return status;
    }

    // The records one statement each; `count` ends at the one that failed.
    Status InsertEach(const RecordSource& next, uint64_t& count, int64_t& last) {
        std::span<const uint8_t> record;
        for (;;) {
            Status status = next(record);
            if (status == Status::kEndOfFile) return Status::kOk;
            ++count;
            if (status != Status::kOk) return status;
            Params p;
            p.Bytes(record);
            Result r = conn_.Prepared(kBulkInsert, sql_[kBulkInsert], p);
            if (!Ok(r) || PQntuples(r.get()) != 1)
                return conn_.Lost() ? Status::kIoError : Map(r.get(), Status::kRecordInUse);
            last = Int(r.get(), 0, 0);
        }
    }

    // Turns the counting trigger off within the transaction, and notes the distinct values of
    // the keys with duplicates; false (and nothing changed) when the session may not.
    bool StartBulk(std::vector<int64_t>& distinct) {
        Result save = conn_.Exec("SAVEPOINT recmgr_bulk");
        if (!Ok(save)) return false;
        Result off =
            conn_.Exec(("ALTER TABLE " + table_ + " DISABLE TRIGGER recmgr_count").c_str());
        bool ok = Ok(off);
        distinct.assign(spec_.keys.size(), 0);
        for (size_t k = 0; ok && k < spec_.keys.size(); ++k) {
            if (!spec_.keys[k].duplicates()) continue;
            Result r = conn_.Exec(("SELECT count(DISTINCT " +
                                   PgStorage::KeyExpression(spec_.keys[k]) + ") FROM " + table_)
                                      .c_str());
            ok = Ok(r) && PQntuples(r.get()) == 1;
            if (ok) distinct[k] = Int(r.get(), 0, 0);
        }
        if (!ok && !conn_.Lost()) conn_.Exec("ROLLBACK TO SAVEPOINT recmgr_bulk");
        return ok;
    }

    // The trigger on again, and the counts it would have kept added to this session's slot.
    Status EndBulk(const std::vector<int64_t>& distinct_before, uint64_t count) {
        Result on = conn_.Exec(("ALTER TABLE " + table_ + " ENABLE TRIGGER recmgr_count").c_str());
        if (!Ok(on)) return conn_.Lost() ? Status::kIoError : Map(on.get(), Status::kRecordInUse);
        const std::string add = "INSERT INTO " + CountsTable(id_) +
                                " AS c VALUES ($1, pg_backend_pid() % 256, $2) ON CONFLICT (item,"
                                " slot) DO UPDATE SET n = c.n + excluded.n";
        auto added = [&](int32_t item, int64_t delta) {
            Params p;
            p.Int4(item).Int8(delta);
            Result r = conn_.Exec(add.c_str(), p);
            return Ok(r)          ? Status::kOk
                   : conn_.Lost() ? Status::kIoError
                                  : Map(r.get(), Status::kRecordInUse);
        };
        if (Status s = added(0, static_cast<int64_t>(count)); s != Status::kOk) return s;
        for (size_t k = 0; k < spec_.keys.size(); ++k) {
            if (!spec_.keys[k].duplicates()) continue;
            Result r = conn_.Exec(("SELECT count(DISTINCT " +
                                   PgStorage::KeyExpression(spec_.keys[k]) + ") FROM " + table_)
                                      .c_str());
            if (!Ok(r) || PQntuples(r.get()) != 1)
                return conn_.Lost() ? Status::kIoError : Map(r.get(), Status::kRecordInUse);
            const int64_t delta = Int(r.get(), 0, 0) - distinct_before[k];
            if (Status s = added(static_cast<int32_t>(1 + k), delta); s != Status::kOk) return s;
        }
        return Status::kOk;
    }

    // The records in batches of one COPY each (its binary form: the ids come from the table's
    // identity in the records' order). A batch the server refuses is taken back and tried one
    // record at a time, so that `count` ends at the very record that failed. `last` is the
    // last id this session took, once all are in.
    Status InsertBatches(const RecordSource& next, uint64_t& count, int64_t& last) {
        constexpr size_t kBatch = 10000, kBatchBytes = 4 << 20;
        const size_t length = spec_.record_length;
        // The signature, no flags and no header extension; then per row its number of fields
        // (1), the field's length and bytes; then the end mark (-1). Numbers in network order.
        static constexpr uint8_t kHeader[] = {'P', 'G', 'C', 'O', 'P', 'Y', '\n', 0xFF, '\r', '\n',
                                              0,   0,   0,   0,   0,   0,   0,    0,    0};
        static constexpr uint8_t kEnd[] = {0xFF, 0xFF};
        // One buffer for every batch, its rows written in place: a batch stops short of the
        // bytes the buffer has room for, so it is never grown nor copied.
        const size_t row = 2 + 4 + length;
        const size_t batch = std::max<size_t>(1, std::min(kBatch, kBatchBytes / row));
        std::vector<uint8_t> rows(sizeof kHeader + batch * row + sizeof kEnd);
        std::vector<size_t> starts;  // of each record's bytes in `rows`
        starts.reserve(batch);
        std::memcpy(rows.data(), kHeader, sizeof kHeader);
        std::span<const uint8_t> record;
        bool ended = false;
        while (!ended) {
            uint8_t* at = rows.data() + sizeof kHeader;
            starts.clear();
            Status status = Status::kOk;
            while (starts.size() < batch) {
                status = next(record);
                if (status == Status::kEndOfFile) {
                    status = Status::kOk;
                    ended = true;
                    break;
                }
                if (status != Status::kOk) break;
                if (record.size() != length) {  // never: the engine checked the length
                    status = Status::kDataBufferLength;
                    break;
                }
                at[0] = 0;
                at[1] = 1;
                at[2] = static_cast<uint8_t>(length >> 24);
                at[3] = static_cast<uint8_t>(length >> 16);
                at[4] = static_cast<uint8_t>(length >> 8);
                at[5] = static_cast<uint8_t>(length);
                std::memcpy(at + 6, record.data(), length);
                starts.push_back(static_cast<size_t>(at + 6 - rows.data()));
                at += row;
            }
            std::memcpy(at, kEnd, sizeof kEnd);
            at += sizeof kEnd;
            const std::span<const uint8_t> sent(rows.data(), static_cast<size_t>(at - rows.data()));
            if (!starts.empty()) {
                if (Status s = InsertBatch(sent, starts, length, count, last); s != Status::kOk)
                    return s;
            }
            if (status != Status::kOk) {
                ++count;  // the record the source stopped at
                return status;
            }
        }
        if (count == 0) return Status::kOk;
        Params t;
        t.Text(table_);
        Result r = conn_.Exec("SELECT currval(pg_get_serial_sequence($1, 'id'))", t);
        if (!Ok(r) || PQntuples(r.get()) != 1)
            return conn_.Lost() ? Status::kIoError : Map(r.get(), Status::kRecordInUse);
        last = Int(r.get(), 0, 0);
        return Status::kOk;
    }

    Status InsertBatch(std::span<const uint8_t> rows, const std::vector<size_t>& starts,
                       size_t length, uint64_t& count, int64_t& last) {
        Result save = conn_.Exec("SAVEPOINT recmgr_batch");
        if (!Ok(save))
            return conn_.Lost() ? Status::kIoError : Map(save.get(), Status::kRecordInUse);
        Result r = conn_.CopyIn("COPY " + table_ + " (rec) FROM STDIN (FORMAT binary)", rows);
        if (Ok(r) && std::string_view(PQcmdTuples(r.get())) == std::to_string(starts.size())) {
            count += starts.size();
            return Status::kOk;
        }
        if (conn_.Lost()) return Status::kIoError;
        Result back = conn_.Exec("ROLLBACK TO SAVEPOINT recmgr_batch");
        if (!Ok(back))
            return conn_.Lost() ? Status::kIoError : Map(back.get(), Status::kRecordInUse);
        for (size_t at : starts) {
            ++count;
            Params one;
            one.Bytes(std::span<const uint8_t>(rows.data() + at, length));
            Result single = conn_.Prepared(kBulkInsert, sql_[kBulkInsert], one);
            if (!Ok(single) || PQntuples(single.get()) != 1)
                return conn_.Lost() ? Status::kIoError : Map(single.get(), Status::kRecordInUse);
            last = Int(single.get(), 0, 0);
        }
        return Status::kIoError;  // the batch failed, yet each of its records went in
    }

    // Update (record given) or Delete (none) of record `id`, provided it still holds `seen`:
    // the record is read and locked, compared and changed in one transaction.
    Status Change(int64_t id, std::span<const uint8_t> seen, std::span<const uint8_t>* record) {
        // Key 0's value, by which layout 2 finds the record; the first layout's statements
        // leave the parameter unused. Checked before the transaction begins, so that no
        // answer leaves one open.
        if (seen.size() != spec_.record_length) return Status::kConflict;
        key0_.resize(spec_.keys[0].length());
        spec_.keys[0].Extract(seen, key0_);
        Result begin = conn_.Exec("BEGIN");
        if (!Ok(begin)) return Map(begin.get(), Status::kRecordInUse);
        Status status = Status::kOk;
        Params p;
        p.Int8(id);
        if (layout_ >= 2) p.Bytes(key0_);
        Result read = conn_.Prepared(kLock, sql_[kLock], p);
        if (!Ok(read)) {
            status = Map(read.get(), Status::kRecordInUse);
        } else if (PQntuples(read.get()) != 1 ||
                   PQgetlength(read.get(), 0, 0) != static_cast<int>(seen.size()) ||
                   std::memcmp(PQgetvalue(read.get(), 0, 0), seen.data(), seen.size()) != 0) {
            status = Status::kConflict;
        }
        if (status == Status::kOk) {
            Result r;
            if (record) {
                Params u;
                u.Int8(id).Bytes(*record);
                if (layout_ >= 2) u.Bytes(key0_);
                r = conn_.Prepared(kUpdate, sql_[kUpdate], u);
            } else {
                r = conn_.Prepared(kDelete, sql_[kDelete], p);
            }
            if (!Ok(r)) status = Map(r.get(), Status::kRecordInUse);
        }
        if (status == Status::kOk && tagged_) {
            Params t;
            t.Bytes(tag_).Int8(id).Bytes(previous_);
            Result r = conn_.Exec(
                "WITH d AS (DELETE FROM recmgr_changes WHERE tag = $3)"
                " INSERT INTO recmgr_changes (tag, record_id) VALUES ($1, $2)",
                t);
            if (!Ok(r)) status = Map(r.get(), Status::kRecordInUse);
        }
        if (status == Status::kOk) status = conn_.Commit(Status::kRecordInUse);
        if (status != Status::kOk) conn_.Rollback();
        return status;
    }

    // The statements of this file, by number: the fixed ones, then five per key (by Seek).
    enum : size_t { kInsert, kLock, kUpdate, kDelete, kCount, kBulkInsert, kFinds };

    Connection conn_;
    PgOptions options_;
    OpenMode mode_;
    bool tagged_ = false;
    std::string fault_;
    Tag tag_{};                      // of the change under way
    std::vector<uint8_t> previous_;  // of this session's last change that answered 0
    int64_t id_ = 0;
    int layout_ = 1;
    FileSpec spec_;
    std::vector<uint8_t> key0_;
    std::string table_;
    std::vector<std::string> sql_;
};

// Which layout each file's records have (a file without a row has the first).
constexpr const char* kLayoutsTable =
    "CREATE TABLE IF NOT EXISTS recmgr_layouts ("
    " file_id bigint PRIMARY KEY REFERENCES recmgr_files ON DELETE CASCADE,"
    " version integer NOT NULL)";

// The schema of the database, made once under an advisory lock so that two workstations
// starting at once do not both make it.
Status EnsureSchema(Connection& c) {
    Result begin = c.Exec("BEGIN");
    if (!Ok(begin)) return Map(begin.get(), Status::kFileInUse);
    Status status = [&c]() {
        // The lock comes before the first look at the catalog: a look taken earlier in the
        // transaction could still answer "missing" after another session made the tables.
        Params p;
        p.Int4(PgStorage::kLockClass).Int4(0);
        Result lock = c.Exec("SELECT pg_advisory_xact_lock($1, $2)", p);
        if (!Ok(lock)) return Map(lock.get(), Status::kFileInUse);
        Result exists = c.Exec("SELECT to_regclass('recmgr_schema') IS NOT NULL");
        if (!Ok(exists)) return Map(exists.get(), Status::kFileInUse);
        if (Bool(exists.get(), 0, 0)) {
            Result v = c.Exec("SELECT version FROM recmgr_schema");
            if (!Ok(v)) return Map(v.get(), Status::kFileInUse);
            // Tables of some other layout are none of this record manager's.
            if (PQntuples(v.get()) != 1 || Int(v.get(), 0, 0) != PgStorage::kSchemaVersion)
                return Status::kNotRecordManagerFile;
            // A database made before changes were tagged gets the table now, and one made
            // before files had layouts its table (its files have the first layout). Both need
            // the right to create tables, which Create needs anyway (even IF NOT EXISTS asks
            // for it), so a Create that answers 0 has the table for its tag.
            Result t = c.Exec(kChangesTableIfMissing);
            if (!Ok(t)) return Map(t.get(), Status::kFileInUse);
            Result layouts = c.Exec(kLayoutsTable);
            return Ok(layouts) ? Status::kOk : Map(layouts.get(), Status::kFileInUse);
        }
        const char* statements[] = {
            "CREATE TABLE recmgr_schema (version integer NOT NULL)",
            "INSERT INTO recmgr_schema VALUES (1)",
            "CREATE TABLE recmgr_files ("
            " id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
            " name text NOT NULL UNIQUE,"
            " record_length integer NOT NULL, page_size integer NOT NULL,"
            " file_flags integer NOT NULL, preallocate integer NOT NULL,"
            " created timestamptz NOT NULL DEFAULT now())",
            "CREATE TABLE recmgr_key_segments ("
            " file_id bigint NOT NULL REFERENCES recmgr_files ON DELETE CASCADE,"
            " key_number integer NOT NULL, segment integer NOT NULL,"
            " position integer NOT NULL, length integer NOT NULL, flags integer NOT NULL,"
            " extended_type integer NOT NULL, null_value integer NOT NULL,"
            " PRIMARY KEY (file_id, key_number, segment))",
            kChangesTable,
            kLayoutsTable,
        };
        for (const char* sql : statements) {
            Result r = c.Exec(sql);
            if (!Ok(r)) return Map(r.get(), Status::kFileInUse);
        }
        return Status::kOk;
    }();
    if (status == Status::kOk) status = c.Commit(Status::kFileInUse);
    if (status != Status::kOk) c.Rollback();
    return status;
}

// The counting of file `id`'s records, kept by a trigger in the transaction of every change:
// the number of records (item 0) and, for every key k with duplicates, its number of distinct
// values (item 1 + k). Each session adds to a row of its own (slot), so that workstations
// inserting at once do not wait for each other's commits; Stat adds up at most 256 rows per item.
// Changes of one key value are taken in turn (a transaction advisory lock on the file, the key
// and the value), so that "is there another record of this value?" is answered on committed
// rows; locks are taken in the order of the keys and, within a key, of the lock numbers.
std::vector<std::string> CountsStatements(int64_t id, const FileSpec& spec) {
    const std::string table = RecordsTable(id), counts = CountsTable(id);
    const std::string function = "recmgr_count_" + std::to_string(id);
    auto add = [&counts](const std::string& item, const char* delta) {
        return "INSERT INTO " + counts + " AS c VALUES (" + item + ", s, " + delta +
               ") ON CONFLICT (item, slot) DO UPDATE SET n = c.n + excluded.n;";
    };
    auto lock = [id](size_t k, const std::string& value) {
        return "hashtextextended('" + std::to_string(id) + " " + std::to_string(k) +
               " ' || encode(" + value + ", 'hex'), 0)";
    };
    std::string insert = add("0", "1"), remove = add("0", "-1"), update;
    std::string initial = "INSERT INTO " + counts + " VALUES (0, 0, 0)";
    for (size_t k = 0; k < spec.keys.size(); ++k) {
        if (!spec.keys[k].duplicates()) continue;
        const std::string e = PgStorage::KeyExpression(spec.keys[k]);
        // The same value of the row being changed: "rec" is the only column the text names.
        auto of = [&e](const std::string& row) {
            std::string out;
            for (size_t at = 0; at < e.size();) {
                const size_t found = e.find("rec", at);
                out += e.substr(at, found - at);
                if (found == std::string::npos) break;
                out += row + "rec";
                at = found + 3;
            }
            return out;
        };
        const std::string n = of("NEW."), o = of("OLD.");
        const std::string item = std::to_string(1 + k);
        initial += ", (" + item + ", 0, 0)";
        const std::string other_new =
            "NOT EXISTS (SELECT 1 FROM " + table + " WHERE " + e + " = " + n + " AND id <> NEW.id)";
        const std::string none_old =
            "NOT EXISTS (SELECT 1 FROM " + table + " WHERE " + e + " = " + o + ")";
        insert += " PERFORM pg_advisory_xact_lock(" + lock(k, n) + "); IF " + other_new + " THEN " +
                  add(item, "1") + " END IF;";
        remove += " PERFORM pg_advisory_xact_lock(" + lock(k, o) + "); IF " + none_old + " THEN " +
                  add(item, "-1") + " END IF;";
        update += " IF " + o + " IS DISTINCT FROM " + n +
                  " THEN PERFORM pg_advisory_xact_lock(least(" + lock(k, o) + ", " + lock(k, n) +
                  ")); PERFORM pg_advisory_xact_lock(greatest(" + lock(k, o) + ", " + lock(k, n) +
                  ")); IF " + other_new + " THEN " + add(item, "1") + " END IF; IF " + none_old +
                  " THEN " + add(item, "-1") + " END IF; END IF;";
    }
    return {
        "CREATE TABLE " + counts +
            " (item integer NOT NULL, slot integer NOT NULL, n bigint NOT NULL,"
            " PRIMARY KEY (item, slot))",
        initial,
        "CREATE FUNCTION " + function +
            "() RETURNS trigger LANGUAGE plpgsql AS $body$"
            " DECLARE s integer := pg_backend_pid() % 256; BEGIN"
            " IF TG_OP = 'INSERT' THEN " +
            insert + " ELSIF TG_OP = 'DELETE' THEN " + remove +
            (update.empty() ? std::string() : " ELSE " + update) +
            " END IF; RETURN NULL; END $body$",
        "CREATE TRIGGER recmgr_count AFTER INSERT OR UPDATE OR DELETE ON " + table +
            " FOR EACH ROW EXECUTE FUNCTION " + function + "()",
    };
}

// The records table, its indexes and its counts for file `id`, in the newest layout: no
// index on the id alone (a record is found by key 0's value and its id), one index per key,
// (value, id) for a key with duplicates. Only numbers that ParseFileSpec has checked go into
// the text.
Status MakeRecords(Connection& c, int64_t id, const FileSpec& spec) {
    const std::string table = RecordsTable(id);
    std::vector<std::string> sql = {"CREATE TABLE " + table +
                                    " (id bigint GENERATED ALWAYS AS IDENTITY,"
                                    " rec bytea NOT NULL CHECK (octet_length(rec) = " +
                                    std::to_string(spec.record_length) + "))"};
    for (size_t k = 0; k < spec.keys.size(); ++k) {
        const KeySpec& key = spec.keys[k];
        sql.push_back(std::string("CREATE ") + (key.duplicates() ? "" : "UNIQUE ") + "INDEX " +
                      table + "_key_" + std::to_string(k) + " ON " + table + " ((" +
                      PgStorage::KeyExpression(key) + ")" + (key.duplicates() ? ", id)" : ")"));
    }
    for (std::string& s : CountsStatements(id, spec))
        sql.push_back(std::move(s));
    sql.push_back("INSERT INTO recmgr_layouts VALUES (" + std::to_string(id) + ", " +
                  std::to_string(PgStorage::kLayoutVersion) +
                  ") ON CONFLICT (file_id) DO UPDATE SET version = excluded.version");
    for (const std::string& s : sql) {
        Result r = c.Exec(s.c_str());
        if (!Ok(r)) return Map(r.get(), Status::kFileInUse);
    }
    Params p;
    p.Int8(id);
    Result r = c.Exec("DELETE FROM recmgr_key_segments WHERE file_id = $1", p);
    if (!Ok(r)) return Map(r.get(), Status::kFileInUse);
    for (const auto& row : EncodeDescription(spec).segments) {
        Params q;
        q.Int8(id);
        for (const DescriptionRows::Value& v : row)
            q.Int4(static_cast<int32_t>(*v));
        Result seg =
            c.Exec("INSERT INTO recmgr_key_segments VALUES ($1, $2, $3, $4, $5, $6, $7, $8)", q);
        if (!Ok(seg)) return Map(seg.get(), Status::kFileInUse);
    }
    return Status::kOk;
}

}  // namespace

PgStorage::PgStorage(PgOptions options) : options_(std::move(options)) {}
PgStorage::~PgStorage() = default;

std::string PgStorage::ConnectionString(const std::string& server) {
    if (server.starts_with("postgresql://") || server.starts_with("postgres://") ||
        server.find('=') != std::string::npos)
        return server;
    return "service=" + Quote(server);
}

std::string PgStorage::KeyExpression(const KeySpec& key) {
    std::string joined;
    for (const KeySegment& s : key.segments)
        joined += (joined.empty() ? "" : " || ") + std::string("substring(rec from ") +
                  std::to_string(s.position) + " for " + std::to_string(s.length) + ")";
    return joined;
}

std::string PgStorage::FindStatement(const KeySpec& k, Seek seek, const std::string& table) {
    const std::string e = KeyExpression(k);
    const std::string select = "SELECT id, rec FROM " + table;
    // A unique key has one record per value: its value alone orders them.
    const bool dup = k.duplicates();
    const std::string up = dup ? " ORDER BY " + e + ", id LIMIT 1" : " ORDER BY " + e + " LIMIT 1";
    const std::string down =
        dup ? " ORDER BY " + e + " DESC, id DESC LIMIT 1" : " ORDER BY " + e + " DESC LIMIT 1";
    switch (seek) {
        case Seek::kEqual:  // a unique key has at most one record of a value
            return select + " WHERE " + e + " = $1" + (dup ? up : std::string());
        case Seek::kFirst:
            return select + up;
        case Seek::kLast:
            return select + down;
        case Seek::kAfter:
            return dup ? select + " WHERE (" + e + ", id) > ($1, $2)" + up
                       : select + " WHERE " + e + " >= $1 AND (" + e + " > $1 OR id > $2)" + up;
        case Seek::kBefore:
            return dup ? select + " WHERE (" + e + ", id) < ($1, $2)" + down
                       : select + " WHERE " + e + " <= $1 AND (" + e + " < $1 OR id < $2)" + down;
    }
    return {};
}

Status PgStorage::Reach(int& server_version) {
    server_version = 0;
    if (!control_) control_ = std::make_unique<Connection>(options_, false);
    if (!control_->Healthy() && !control_->Connect()) return Status::kIoError;
    server_version = control_->ServerVersion();
    return Status::kOk;
}

std::string PgStorage::Problem() const {
    return control_ ? control_->problem() : std::string();
}

Status PgStorage::Control(Connection*& connection) {
    if (!control_) control_ = std::make_unique<Connection>(options_, false);
    if (!control_->Healthy() && !control_->Connect()) return Status::kIoError;
    if (!schema_ready_) {
        if (Status s = EnsureSchema(*control_); s != Status::kOk)
            return control_->Lost() ? Status::kIoError : s;
        schema_ready_ = true;
    }
    connection = control_.get();
    return Status::kOk;
}

Status PgStorage::Create(const std::string& name, const FileSpec& spec, bool replace) {
    Connection* c = nullptr;
    if (Status s = Control(c); s != Status::kOk) return s;
    Result begin = c->Exec("BEGIN");
    if (!Ok(begin)) return c->Lost() ? Status::kIoError : Map(begin.get(), Status::kFileInUse);

    const Tag tag = NewTag();
    int64_t made = 0;  // the file's id
    Status status = [&]() {
        Params file;
        file.Text(name).Int4(spec.record_length).Int4(spec.page_size).Int4(spec.file_flags);
        file.Int4(spec.preallocate);
        const char* insert =
            "INSERT INTO recmgr_files (name, record_length, page_size, file_flags, preallocate)"
            " VALUES ($1, $2, $3, $4, $5) ON CONFLICT (name) DO NOTHING RETURNING id";
        int64_t id = 0;
        if (replace) {
            Params p;
            p.Text(name);
            Result r = c->Exec("SELECT id FROM recmgr_files WHERE name = $1 FOR UPDATE", p);
            if (!Ok(r)) return Map(r.get(), Status::kFileInUse);
            if (PQntuples(r.get()) == 1) {
                id = Int(r.get(), 0, 0);
                // Nobody may have it open: every open file holds a shared lock on its id. The
                // lock is waited for (lock_timeout, then 85) as SQLite waits for its file: the
                // session of a program that has just closed the file may still be ending.
                Params l;
                l.Int4(kLockClass).Int4(static_cast<int32_t>(id));
                Result lock = c->Exec("SELECT pg_advisory_xact_lock($1, $2)", l);
                if (!Ok(lock)) return Map(lock.get(), Status::kFileInUse);
                Params u;
                u.Int8(id).Int4(spec.record_length).Int4(spec.page_size).Int4(spec.file_flags);
                u.Int4(spec.preallocate);
                Result upd = c->Exec(
                    "UPDATE recmgr_files SET record_length = $2, page_size = $3, file_flags = $4,"
                    " preallocate = $5 WHERE id = $1",
                    u);
                if (!Ok(upd)) return Map(upd.get(), Status::kFileInUse);
                Result drop = c->Exec(
                    ("DROP TABLE IF EXISTS " + RecordsTable(id) + ", " + CountsTable(id)).c_str());
                if (!Ok(drop)) return Map(drop.get(), Status::kFileInUse);
                drop = c->Exec(
                    ("DROP FUNCTION IF EXISTS recmgr_count_" + std::to_string(id) + "()").c_str());
                if (!Ok(drop)) return Map(drop.get(), Status::kFileInUse);
                made = id;
                return MakeRecords(*c, id, spec);
            }
        }
        // Of two workstations creating the same name at once, the second waits for the
        // first's transaction on the unique name and then finds the name taken.
        Result r = c->Exec(insert, file);
        if (!Ok(r)) return Map(r.get(), Status::kFileInUse);
        if (PQntuples(r.get()) != 1) return Status::kFileAlreadyExists;
        id = Int(r.get(), 0, 0);
        if (id <= 0 || id > INT32_MAX) return Status::kIoError;
        made = id;
        return MakeRecords(*c, id, spec);
    }();
    if (status == Status::kOk) {
        Params t;
        t.Bytes(tag).Int8(made);
        Result r = c->Exec("INSERT INTO recmgr_changes (tag, record_id) VALUES ($1, $2)", t);
        if (!Ok(r)) status = Map(r.get(), Status::kFileInUse);
    }
    if (status == Status::kOk) status = c->Commit(Status::kFileInUse);
    if (status != Status::kOk) c->Rollback();
    if (!c->Lost()) return status;
    // Lost on the way: what became of it, as for a change of records, for as long as the
    // connect wait lasts.
    const auto until = c->ConnectDeadline();
    while (c->ConnectBy(until)) {
        Status settled = SettleTag(*c, tag, options_, nullptr);
        if (!c->Lost()) return settled;
    }
    return Status::kIoError;
}

Status PgStorage::Open(const std::string& name, OpenMode mode, std::unique_ptr<StoredFile>& file) {
    // The file's own session does it all: a program that only opens files needs no other.
    auto stored = std::make_unique<PgFile>(options_, mode);
    fault_.clear();
    if (Status s = stored->Open(name); s != Status::kOk) {
        fault_ = stored->fault();
        return s;
    }
    file = std::move(stored);
    return Status::kOk;
}

namespace {

// In the control session's transaction: the id of file `name`, locked for the transaction
// (FOR UPDATE, and its advisory lock taken alone, which waits at most lock_wait for the files
// that have it open: each holds the lock shared while open), or 12 when there is none.
Status LockedFile(Connection& c, const std::string& name, int64_t& id) {
    Params p;
    p.Text(name);
    Result r = c.Exec("SELECT id FROM recmgr_files WHERE name = $1 FOR UPDATE", p);
    if (!Ok(r)) return Map(r.get(), Status::kFileInUse);
    if (PQntuples(r.get()) != 1) return Status::kFileNotFound;
    id = Int(r.get(), 0, 0);
    if (id <= 0 || id > INT32_MAX) return Status::kIoError;
    Params l;
    l.Int4(PgStorage::kLockClass).Int4(static_cast<int32_t>(id));
    Result lock = c.Exec("SELECT pg_advisory_xact_lock($1, $2)", l);
    return Ok(lock) ? Status::kOk : Map(lock.get(), Status::kFileInUse);
}

// Drops file `id`: its records, counts and trigger function, and its row (its segments and
// layout go with it).
Status DropFile(Connection& c, int64_t id) {
    const std::string n = std::to_string(id);
    for (const std::string& sql :
         {"DROP TABLE IF EXISTS " + RecordsTable(id) + ", " + CountsTable(id),
          "DROP FUNCTION IF EXISTS recmgr_count_" + n + "()",
          "DELETE FROM recmgr_files WHERE id = " + n}) {
        Result r = c.Exec(sql.c_str());
        if (!Ok(r)) return Map(r.get(), Status::kFileInUse);
    }
    return Status::kOk;
}

// Runs `change` in one transaction of the control session.
template <typename Change>
Status InTransaction(Connection& c, Change change) {
    Result begin = c.Exec("BEGIN");
    if (!Ok(begin)) return c.Lost() ? Status::kIoError : Map(begin.get(), Status::kFileInUse);
    Status status = change();
    if (status == Status::kOk) status = c.Commit(Status::kFileInUse);
    if (status != Status::kOk) c.Rollback();
    return c.Lost() ? Status::kIoError : status;
}

}  // namespace

Status PgStorage::Remove(const std::string& name) {
    Connection* c = nullptr;
    if (Status s = Control(c); s != Status::kOk) return s;
    return InTransaction(*c, [&] {
        int64_t id = 0;
        if (Status s = LockedFile(*c, name, id); s != Status::kOk) return s;
        return DropFile(*c, id);
    });
}

Status PgStorage::Replace(const std::string& name, const std::string& with) {
    Connection* c = nullptr;
    if (Status s = Control(c); s != Status::kOk) return s;
    return InTransaction(*c, [&] {
        int64_t old_id = 0, new_id = 0;
        // In the order of the names, so that two replacements never wait for each other.
        const bool name_first = name < with;
        if (Status s = LockedFile(*c, name_first ? name : with, name_first ? old_id : new_id);
            s != Status::kOk)
            return s;
        if (Status s = LockedFile(*c, name_first ? with : name, name_first ? new_id : old_id);
            s != Status::kOk)
            return s;
        if (Status s = DropFile(*c, old_id); s != Status::kOk) return s;
        Params p;
        p.Text(name).Int8(new_id);
        Result r = c->Exec("UPDATE recmgr_files SET name = $1 WHERE id = $2", p);
        return Ok(r) ? Status::kOk : Map(r.get(), Status::kFileInUse);
    });
}

}  // namespace vex::recmgr
