// Record-manager files as local SQLite databases.
//
// One file is one database: the tables file_spec and key_segments hold the description it was
// created with, and its user_version names the record format, which says how the records are
// kept (sqlite/record_format.h): formats 2 and 3 (3: new files) cluster them on key 0, format 1
// (files of earlier versions, opened as they are) keeps each record whole. In every format, id is
// the physical address, never given out twice, and an index is UNIQUE unless its key allows
// duplicates. The database carries application_id 'VXRF', by which a database of some other
// program is told apart (30); Open checks the whole schema before it sets anything, and a file
// that does not match is damaged (2). How a process sees a file (three views) and who owns its
// side files: the design notes in sqlite/views.cpp.
//
// Durability: WAL with synchronous=FULL, so an Insert that answered 0 survives a crash or a
// power loss. Every open file has its own connection with its statements prepared once; every
// value from a caller's buffer is a bound parameter. Writes that read first run in
// BEGIN IMMEDIATE. A lock that another process holds is waited for at most `lock_wait`, then
// answered 84 (changing records) or 85 (opening, reading). WAL needs every process that shares
// a file on one host: no network file systems.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "vex/pc/api.h"
#include "vex/recmgr/storage.h"

namespace vex::recmgr {

struct VEX_API SqliteOptions {
    std::chrono::milliseconds lock_wait{5000};
    // For tests of a full disk: the most pages a file may grow to (0: no limit).
    uint32_t max_page_count = 0;
};

class VEX_API SqliteStorage : public Storage {
  public:
    static constexpr int32_t kApplicationId = 0x56585246;  // "VXRF"
    // The record format of new files; files of formats 1 and 2 still open as they are.
    static constexpr int kSchemaVersion = 3;

    explicit SqliteStorage(SqliteOptions options = {}) : options_(options) {}

    Status Create(const std::string& name, const FileSpec& spec, bool replace) override;
    Status Open(const std::string& name, OpenMode mode, std::unique_ptr<StoredFile>& file) override;
    std::string OpenFault() const override { return fault_; }
    Status Remove(const std::string& name) override;
    Status Replace(const std::string& name, const std::string& with) override;

    // The SQL expression of a key's value: substr(rec, pos, len) for one segment, the
    // segments joined as one blob for several. Index and queries use this very text.
    static std::string KeyExpression(const KeySpec& key);
    // Every statement Get Equal, Next, Previous, First and Last may run on a file of this
    // specification and record format, for looking at their plans.
    static std::vector<std::string> FindQueries(const FileSpec& spec, int version);

  private:
    SqliteOptions options_;
    std::string fault_;  // of the last Open
};

}  // namespace vex::recmgr
