// An open local file: one connection in one of the views of views.h, its record format's
// statements and the finds prepared once per connection, a view of the file alone renewed
// whenever the file changed (notes 3 and 4 in views.cpp).
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "vex/recmgr/sqlite/name_claim.h"
#include "vex/recmgr/sqlite/record_format.h"
#include "vex/recmgr/sqlite/statement.h"
#include "vex/recmgr/sqlite/views.h"
#include "vex/recmgr/storage.h"

namespace vex::recmgr::sqlite {

class SqliteFile : public StoredFile {
  public:
    // A file of record format `version` (one RecordFormat::Of knows).
    SqliteFile(Db db, FileSpec spec, int version);

    // Opened exclusively: no other connection can open the file while this one has it.
    void HoldAlone() { alone_ = true; }

    // A reader's connection keeps the file held (ReadHold) while it is open.
    void Hold(ReadHold hold) { hold_ = std::move(hold); }
    // Every connection keeps the name it opened the file by claimed (name_claim.h).
    void Claim(NameClaim claim) { claim_ = std::move(claim); }

    // A file seen alone (View::kSnapshot) is looked at again before and after every read.
    void WatchSnapshot(std::string name, SqliteOptions options, FileStamp stamp) {
        snapshot_ = true;
        name_ = std::move(name);
        options_ = options;
        stamp_ = stamp;
    }

    // Prepares every statement on the file's connection (again after each new connection).
    int Prepare();

    const FileSpec& spec() const override { return spec_; }
    Status Insert(std::span<const uint8_t> record, int64_t& id) override;
    Status Update(int64_t id, std::span<const uint8_t> seen,
                  std::span<const uint8_t> record) override;
    Status Delete(int64_t id, std::span<const uint8_t> seen) override;
    Status Find(int key, Seek seek, std::span<const uint8_t> value, int64_t id,
                std::span<uint8_t> record, int64_t& found) override;
    Status Count(uint32_t& records, std::vector<uint32_t>& distinct) override;
    // One transaction for the whole load, durable at the commit; how the records go in is
    // the record format's (RecordFormat::Load), told whether this connection holds the file
    // alone.
    Status InsertAll(const RecordSource& next, uint64_t& count) override;
    // One statement over the key's index: one read transaction, one pass. Through a view of
    // the file alone, a file that changed during the pass answers 85: the records handed out
    // may not be of one moment (the caller's pass is to be thrown away).
    Status ReadAll(int key, const RecordVisitor& each) override;
    Status CheckStorage(std::string& findings) override;

  private:
    Status FindOnce(int key, Seek seek, std::span<const uint8_t> value, int64_t id,
                    std::span<uint8_t> record, int64_t& found);
    // A read through a view of the file alone, made again (at most three times) while the file
    // changed under it (note 4 in views.cpp). 85 when it never held still.
    template <class Read>
    Status Settled(Read read);
    // Whether the file itself changed since this view of it alone was made.
    bool Moved() const { return snapshot_ && !FileStamp::Of(name_).SameFile(stamp_); }
    // A connection that sees the file alone has no way to learn of a writer that comes later:
    // once the file or its side files have changed, it starts afresh, through the writers'
    // side files when they are there.
    Status Refresh();
    // PRAGMA integrity_check's findings, joined.
    Status IntegrityCheck(std::string& findings);

    enum { kEqual, kFirst, kLast, kAfterWithin, kAfterNext, kBeforeWithin, kBeforeNext, kFinds };
    int PrepareFinds(size_t k);
    // One row of a find: 9 when there is none.
    Status Step(Statement& s, std::span<const uint8_t> value, int64_t id, bool with_id,
                std::span<uint8_t> record, int64_t& found);

    NameClaim claim_;  // first of all: the name stays claimed until the connection is closed
    Db db_;            // before the statements, so that it outlives them
    FileSpec spec_;
    std::unique_ptr<RecordFormat> format_;  // of spec_; holds statements of db_
    std::vector<std::array<Statement, kFinds>> finds_;
    std::vector<uint8_t> row_;
    bool snapshot_ = false;
    bool alone_ = false;  // opened exclusively: no other connection has the file
    std::string name_;
    SqliteOptions options_;
    FileStamp stamp_;
    ReadHold hold_;
};

}  // namespace vex::recmgr::sqlite
