#include "vex/recmgr/pg_storage.h"

#include <libpq-fe.h>

#include <utility>

#include "vex/recmgr/pg/connection.h"
#include "vex/recmgr/pg/pg_file.h"
#include "vex/recmgr/pg/record_format.h"
#include "vex/recmgr/pg/schema.h"
#include "vex/recmgr/pg/settlement.h"

namespace vex::recmgr {

using pg::DropFile;
using pg::EnsureSchema;
using pg::Int;
using pg::InTransaction;
using pg::LockedFile;
using pg::Map;
using pg::NewTag;
using pg::Ok;
using pg::Params;
using pg::PgFile;
using pg::Quote;
using pg::RecordFormat;
using pg::Result;
using pg::SettleTag;
using pg::Tag;

PgStorage::PgStorage(PgOptions options) : options_(std::move(options)) {}
PgStorage::~PgStorage() = default;

std::string PgStorage::ConnectionString(const std::string& server) {
    if (server.starts_with("postgresql://") || server.starts_with("postgres://") ||
        server.find('=') != std::string::npos)
        return server;
    return "service=" + Quote(server);
}

std::string PgStorage::KeyExpression(const KeySpec& key) {
    return pg::KeyExpression(key);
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
                if (Status s = DropFile(*c, id, false); s != Status::kOk) return s;
                made = id;
                return RecordFormat::Make(*c, id, spec);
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
        return RecordFormat::Make(*c, id, spec);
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
