// The tables every file of a database shares (recmgr_schema, recmgr_files,
// recmgr_key_segments, recmgr_layouts, recmgr_changes; see pg_storage.h) and the statements on
// them that the storage and its files run: the schema made once, a file's description and
// record format read, a file found and locked, dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vex/recmgr/file_spec.h"
#include "vex/recmgr/pg/connection.h"
#include "vex/recmgr/pg/record_format.h"

namespace vex::recmgr::pg {

// The schema of the database, made once under an advisory lock so that two workstations
// starting at once do not both make it.
Status EnsureSchema(Connection& c);

// Reads a file's description; anything inconsistent is a damaged file (2, with `fault`
// saying what is wrong), checked as both storages check it (file_description.h).
Status ReadSpec(Connection& c, int64_t id, FileSpec& spec, std::string& fault);

// The record format of file `id` (its row in recmgr_layouts; the first for the files made
// before there was that table, or without a row in it), for `spec`, which must outlive it.
Status ReadRecordFormat(Connection& c, int64_t id, const FileSpec& spec,
                        std::unique_ptr<RecordFormat>& format);

// In the control session's transaction: the id of file `name`, locked for the transaction
// (FOR UPDATE, and its advisory lock taken alone, which waits at most lock_wait for the files
// that have it open: each holds the lock shared while open), or 12 when there is none.
Status LockedFile(Connection& c, const std::string& name, int64_t& id);

// Drops the records, counts and trigger function of file `id`; with `row`, its row in
// recmgr_files too (its segments and record format go with it).
Status DropFile(Connection& c, int64_t id, bool row = true);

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

}  // namespace vex::recmgr::pg
