#include "vex/recmgr/pg/settlement.h"

#include <sys/random.h>

#include <string>

namespace vex::recmgr::pg {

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

Result WriteTag(Connection& c, const Tag& tag, int64_t record_id,
                std::span<const uint8_t> previous) {
    Params t;
    t.Bytes(tag).Int8(record_id).Bytes(previous);
    return c.Exec(
        "WITH d AS (DELETE FROM recmgr_changes WHERE tag = $3)"
        " INSERT INTO recmgr_changes (tag, record_id) VALUES ($1, $2)",
        t);
}

}  // namespace vex::recmgr::pg
