// vexrec recover's reading of a damaged file's copy: the rows of its records table read through
// SQLite around whatever damage it holds (Walk), and the rows read straight from its pages for
// what the table's tree no longer leads to (PageReader, recover_pages.cpp). What the rows look
// like (their columns, their order, their lengths) is the record format's
// (vex/recmgr/sqlite/record_format.h).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vex/recmgr/sqlite/record_format.h"

namespace vex::vexrec {

using Bytes = std::vector<uint8_t>;

struct StatementCloser {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

// A statement of `db`, or null when it cannot be prepared.
Statement Prepare(sqlite3* db, const std::string& sql);

// One row of the records table: its id and its stored columns, as the format names them (the
// second empty for a format of one column).
struct Row {
    Bytes first, second;
    sqlite3_int64 id = 0;
    bool typed = true;  // the columns hold the types the format stores
};

// One place in the order of the records' table: key 0's stored value and the record's id
// (a table ordered by key 0), or the id alone.
struct Place {
    Bytes k0;
    sqlite3_int64 id = 0;
};

// Reads the records' table of the copy, around whatever damage it holds: a scan in the table's
// order stops at the first page SQLite finds damaged; the walk then seeks past the damage
// (further and further on, the search going down the table's tree, which does not pass through
// the damaged leaf), reads back from there to the damage, and goes on forward. Where no seek
// gets past, the records after the damage are read backwards from the end of the table.
class Walk {
  public:
    Walk(sqlite3* db, const recmgr::sqlite::RecordFormat& format, bool k0_duplicates)
        : db_(db), format_(format), k0_dup_(k0_duplicates) {}

    std::vector<Row> rows;
    uint64_t damaged_places = 0;
    bool table_unreadable = false;

    void Run();

  private:
    enum class Outcome { kEnd, kDamaged, kUnprepared };
    static constexpr uint64_t kMostDamage = 10000;

    std::string Columns() const { return std::string("id, ") + format_.columns(); }
    std::string Order(bool down) const;
    // The condition "after the place :k, :i" (or at it or after, when `inclusive`), with the
    // parameters' names prefixed by `p`.
    std::string After(bool inclusive, const std::string& p = "") const;
    std::string Before() const;
    Statement Bound(const std::string& sql, const Place* from, const Place* floor);
    Statement Forward(const std::optional<Place>& from, bool inclusive);
    // Down from just before `from` (the end when there is none) to just after `floor` (the
    // start when there is none).
    Statement Backward(const std::optional<Place>& from, const std::optional<Place>& floor);
    // Whether `a` comes before `b` in the table's order.
    bool Earlier(const Place& a, const Place& b) const;
    Place PlaceOf(sqlite3_stmt* s) const;
    void Take(sqlite3_stmt* s, std::optional<Place>& last);
    // Reads every row `s` gives; `last` follows the rows read. Answers how the scan ended.
    // A row out of the order the scan goes in (`down`: backwards) is damage too: a damaged
    // page that still looks like one can lead anywhere, and the walk must only go on.
    Outcome Scan(Statement s, std::optional<Place>& last, bool down);
    // Places after `at`, nearest first: the id further and further on (a table ordered by
    // id); key 0's value with one of its bytes, from the last to the first, raised by 1, 2,
    // 4 ... 128 (a table ordered by key 0).
    std::vector<Place> Candidates(const std::optional<Place>& at) const;

    sqlite3* db_;
    const recmgr::sqlite::RecordFormat& format_;
    bool k0_dup_;
};

// The records' table read straight from the copy's pages (recover_pages.cpp).
class PageReader {
  public:
    // The copy is mapped, not read into memory: only the pages looked at are brought in.
    PageReader(const std::string& path, const recmgr::sqlite::RecordFormat& format);
    ~PageReader();
    PageReader(const PageReader&) = delete;
    PageReader& operator=(const PageReader&) = delete;

    // False when the pages cannot be read this way (no header, a free list that cannot be
    // followed); `rows` receives the rows found.
    bool Read(std::vector<Row>& rows, uint64_t& too_long);

  private:
    uint32_t Word(size_t at) const { return (bytes_[at] << 8) | bytes_[at + 1]; }
    uint32_t Long(size_t at) const {
        return (uint32_t{bytes_[at]} << 24) | (bytes_[at + 1] << 16) | (bytes_[at + 2] << 8) |
               bytes_[at + 3];
    }
    // A varint at `at`, not past `end`; false when it does not fit.
    bool Varint(size_t& at, size_t end, uint64_t& v) const;
    void Page(size_t page, std::vector<Row>& rows, uint64_t& too_long) const;
    // The row a record holds, when it has a row's shape.
    bool Record(size_t at, size_t end, int64_t rowid, Row& row) const;

    bool by_key0_;
    std::vector<size_t> lengths_;  // of the stored columns
    void* map_ = nullptr;
    std::span<const uint8_t> bytes_;
    size_t page_size_ = 0, usable_ = 0, pages_ = 0;
};

}  // namespace vex::vexrec
