// vexrec recover: the records that can still be read from a damaged local file, into a new file.
//
// The damaged file is only ever read: its bytes (and those of its write-ahead log, which holds
// records already committed) are copied into a private temporary folder, and only that copy is
// opened with SQLite, so nothing is written beside the damaged file, not even a side file.
//
// The copy's records are read through SQLite, which checks every page it reads: what it hands
// back was stored so, and nothing is made up. A scan in the order of the records' table stops at
// the first page SQLite finds damaged; the walk then seeks past the damage (further and further
// on in key order, the search going down the table's tree, which does not pass through the damaged
// leaf), reads back from there to the damage, and goes on forward. Where no seek gets past, the
// records after the damage are read backwards from the end of the table. What the tree no
// longer leads to (a damaged inner page) is then read from the pages themselves (PageReader).
// Every record is then
// checked against the description: its length, key 0 as it was stored beside it, and the unique
// keys (a value met twice: the second record is refused). The counts the file kept, when they
// can still be read, say how many records it held, and so how many are lost.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "programs/vexrec/description.h"
#include "programs/vexrec/failure.h"
#include "programs/vexrec/more_commands.h"
#include "programs/vexrec/record_file.h"
#include "vex/recmgr/status.h"

namespace vex::vexrec {

using recmgr::Status;

namespace {

using Bytes = std::vector<uint8_t>;

// A private folder that goes with everything in it.
struct TempFolder {
    std::string path;
    TempFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vexrec-recover-XXXXXX";
        if (!mkdtemp(templ.data()))
            throw Failure(exit_code::kError,
                          std::string("cannot make a temporary folder: ") + std::strerror(errno));
        path = templ;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// Copies `from` (opened read-only) to `to`; false when `from` does not exist.
bool CopyBytes(const std::string& from, const std::string& to) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        if (errno == ENOENT) return false;
        throw Failure(exit_code::kError, from + ": cannot open: " + std::strerror(errno));
    }
    struct stat st {};
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        throw Failure(exit_code::kError, from + ": is not a regular file");
    }
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        close(in);
        throw Failure(exit_code::kError, to + ": cannot write: " + std::strerror(errno));
    }
    std::vector<char> buffer(1 << 20);
    bool good = true;
    for (;;) {
        const ssize_t n = read(in, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            good = false;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                good = false;
                break;
            }
            done += w;
        }
        if (!good) break;
    }
    const int saved = errno;
    close(in);
    if (close(out) != 0) good = false;
    if (!good)
        throw Failure(exit_code::kError,
                      "cannot copy " + from + " to a temporary place: " + std::strerror(saved));
    return true;
}

struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementCloser {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

Statement Prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        return nullptr;
    }
    return Statement(s);
}

Bytes Blob(sqlite3_stmt* s, int column) {
    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(s, column));
    return Bytes(p, p + sqlite3_column_bytes(s, column));
}

// The description the file keeps, when every part of it can still be read and the record
// manager's rules accept it.
std::optional<recmgr::FileSpec> StoredSpec(sqlite3* db) {
    Statement file =
        Prepare(db, "SELECT record_length, page_size, file_flags, preallocate FROM file_spec");
    if (!file || sqlite3_step(file.get()) != SQLITE_ROW) return std::nullopt;
    recmgr::FileSpec spec;
    uint16_t* words[] = {&spec.record_length, &spec.page_size, &spec.file_flags, &spec.preallocate};
    for (int i = 0; i < 4; ++i) {
        if (sqlite3_column_type(file.get(), i) != SQLITE_INTEGER) return std::nullopt;
        const sqlite3_int64 v = sqlite3_column_int64(file.get(), i);
        if (v < 0 || v > 0xFFFF) return std::nullopt;
        *words[i] = static_cast<uint16_t>(v);
    }
    Statement segments = Prepare(db,
                                 "SELECT key_number, segment, position, length, flags,"
                                 " extended_type, null_value FROM key_segments"
                                 " ORDER BY key_number, segment");
    if (!segments) return std::nullopt;
    int rc;
    while ((rc = sqlite3_step(segments.get())) == SQLITE_ROW) {
        sqlite3_int64 v[7];
        for (int i = 0; i < 7; ++i) {
            if (sqlite3_column_type(segments.get(), i) != SQLITE_INTEGER) return std::nullopt;
            v[i] = sqlite3_column_int64(segments.get(), i);
            if (v[i] < 0 || v[i] > 0xFFFF) return std::nullopt;
        }
        if (v[0] == static_cast<sqlite3_int64>(spec.keys.size())) spec.keys.emplace_back();
        if (v[0] != static_cast<sqlite3_int64>(spec.keys.size()) - 1 ||
            v[1] != static_cast<sqlite3_int64>(spec.keys.back().segments.size()) || v[5] > 255 ||
            v[6] > 255 || spec.keys.size() > recmgr::FileSpec::kMaxSegments ||
            spec.keys.back().segments.size() >= recmgr::FileSpec::kMaxSegments)
            return std::nullopt;
        spec.keys.back().segments.push_back({.position = static_cast<uint16_t>(v[2]),
                                             .length = static_cast<uint16_t>(v[3]),
                                             .flags = static_cast<uint16_t>(v[4]),
                                             .extended_type = static_cast<uint8_t>(v[5]),
                                             .null_value = static_cast<uint8_t>(v[6])});
    }
    if (rc != SQLITE_DONE || spec.keys.empty() ||
        spec.segment_count() > recmgr::FileSpec::kMaxSegments)
        return std::nullopt;
    recmgr::FileSpec checked;
    if (recmgr::ParseFileSpec(CreateBuffer(spec), checked) != Status::kOk) return std::nullopt;
    return checked;
}

// One place in the order of the records' table: key 0's stored value and the record's id
// (layout 2), or the id alone (layout 1).
struct Place {
    Bytes k0;
    sqlite3_int64 id = 0;
};

// Reads the records' table of the copy, around whatever damage it holds.
class Walk {
  public:
    Walk(sqlite3* db, int layout, bool k0_duplicates, size_t k0_length)
        : db_(db), layout_(layout), k0_dup_(k0_duplicates), k0_length_(k0_length) {}

    // Every row read, with its columns: layout 2 (k0, id, rest), layout 1 (id, rec).
    struct Row {
        Bytes k0, rest;  // layout 1: rest is the whole record
        sqlite3_int64 id = 0;
        bool typed = true;  // the columns hold the types the layout stores
    };
    std::vector<Row> rows;
    uint64_t damaged_places = 0;
    bool table_unreadable = false;

    void Run() {
        std::optional<Place> at;  // the last place read going forward
        for (;;) {
            const Outcome forward = Scan(Forward(at, false), at, false);
            if (forward == Outcome::kEnd) return;
            if (forward == Outcome::kUnprepared) {
                table_unreadable = true;
                return;
            }
            // Each damage costs a few hundred searches at most; a file damaged in more places
            // than this is left to the reading of its pages.
            if (++damaged_places > kMostDamage) return;
            // Past the damage: seek further and further on until a seek reads without a fault.
            bool past = false;
            for (const Place& candidate : Candidates(at)) {
                std::optional<Place> from_candidate;
                Statement probe = Forward(std::optional<Place>(candidate), true);
                if (!probe) break;
                const int rc = sqlite3_step(probe.get());
                if (rc == SQLITE_DONE) break;  // past the last record: read back from the end
                if (rc != SQLITE_ROW) continue;
                // Only a row after the damage gets the walk on.
                if (at && !Earlier(*at, PlaceOf(probe.get()))) continue;
                past = true;
                // Back from there to the damage, then on forward from there.
                Scan(Backward(candidate, at), from_candidate, true);
                std::optional<Place> next;
                Take(probe.get(), next);
                at = next;
                break;
            }
            if (!past) {
                std::optional<Place> none;
                Scan(Backward(std::nullopt, at), none, true);
                return;
            }
        }
    }

  private:
    enum class Outcome { kEnd, kDamaged, kUnprepared };
    static constexpr uint64_t kMostDamage = 10000;

    std::string Columns() const { return layout_ >= 2 ? "k0, id, rest" : "id, rec"; }
    std::string Order(bool down) const {
        const char* d = down ? " DESC" : "";
        if (layout_ < 2) return std::string(" ORDER BY id") + d;
        return std::string(" ORDER BY k0") + d + (k0_dup_ ? std::string(", id") + d : "");
    }
    // The condition "after the place :k, :i" (or at it or after, when `inclusive`), with the
    // parameters' names prefixed by `p`.
    std::string After(bool inclusive, const std::string& p = "") const {
        if (layout_ < 2) return inclusive ? "id >= :" + p + "i" : "id > :" + p + "i";
        if (inclusive) return "k0 >= :" + p + "k";
        return k0_dup_ ? "(k0, id) > (:" + p + "k, :" + p + "i)" : "k0 > :" + p + "k";
    }
    std::string Before() const { return layout_ < 2 ? "id < :i" : "k0 < :k"; }

    Statement Bound(const std::string& sql, const Place* from, const Place* floor) {
        Statement s = Prepare(db_, sql);
        if (!s) return s;
        auto bind = [&](const Place& p, const std::string& prefix) {
            if (int k = sqlite3_bind_parameter_index(s.get(), (":" + prefix + "k").c_str()))
                sqlite3_bind_blob(s.get(), k, p.k0.data(), static_cast<int>(p.k0.size()),
                                  SQLITE_TRANSIENT);
            if (int i = sqlite3_bind_parameter_index(s.get(), (":" + prefix + "i").c_str()))
                sqlite3_bind_int64(s.get(), i, p.id);
        };
        if (from) bind(*from, "");
        if (floor) bind(*floor, "f");
        return s;
    }

    Statement Forward(const std::optional<Place>& from, bool inclusive) {
        const std::string where = from ? " WHERE " + After(inclusive) : "";
        return Bound("SELECT " + Columns() + " FROM records" + where + Order(false),
                     from ? &*from : nullptr, nullptr);
    }
    // Down from just before `from` (the end when there is none) to just after `floor` (the
    // start when there is none).
    Statement Backward(const std::optional<Place>& from, const std::optional<Place>& floor) {
        std::vector<std::string> terms;
        if (from) terms.push_back(Before());
        if (floor) terms.push_back(After(false, "f"));
        std::string where;
        for (const std::string& t : terms)
            where += (where.empty() ? " WHERE " : " AND ") + t;
        return Bound("SELECT " + Columns() + " FROM records" + where + Order(true),
                     from ? &*from : nullptr, floor ? &*floor : nullptr);
    }

    // Whether `a` comes before `b` in the table's order.
    bool Earlier(const Place& a, const Place& b) const {
        if (layout_ < 2) return a.id < b.id;
        const size_t common = std::min(a.k0.size(), b.k0.size());
        const int order = common ? std::memcmp(a.k0.data(), b.k0.data(), common) : 0;
        if (order != 0) return order < 0;
        if (a.k0.size() != b.k0.size()) return a.k0.size() < b.k0.size();
        return k0_dup_ && a.id < b.id;
    }

    Place PlaceOf(sqlite3_stmt* s) const {
        return layout_ >= 2 ? Place{Blob(s, 0), sqlite3_column_int64(s, 1)}
                            : Place{{}, sqlite3_column_int64(s, 0)};
    }

    void Take(sqlite3_stmt* s, std::optional<Place>& last) {
        Row row;
        if (layout_ >= 2) {
            row.typed = sqlite3_column_type(s, 0) == SQLITE_BLOB &&
                        sqlite3_column_type(s, 1) == SQLITE_INTEGER &&
                        sqlite3_column_type(s, 2) == SQLITE_BLOB;
            row.k0 = Blob(s, 0);
            row.id = sqlite3_column_int64(s, 1);
            row.rest = Blob(s, 2);
        } else {
            row.typed = sqlite3_column_type(s, 0) == SQLITE_INTEGER &&
                        sqlite3_column_type(s, 1) == SQLITE_BLOB;
            row.id = sqlite3_column_int64(s, 0);
            row.rest = Blob(s, 1);
        }
        last = Place{row.k0, row.id};
        rows.push_back(std::move(row));
    }

    // Reads every row `s` gives; `last` follows the rows read. Answers how the scan ended.
    // A row out of the order the scan goes in (`down`: backwards) is damage too: a damaged
    // page that still looks like one can lead anywhere, and the walk must only go on.
    Outcome Scan(Statement s, std::optional<Place>& last, bool down) {
        if (!s) return Outcome::kUnprepared;
        int rc;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
            if (last) {
                const Place here = PlaceOf(s.get());
                if (down ? !Earlier(here, *last) : !Earlier(*last, here)) return Outcome::kDamaged;
            }
            Take(s.get(), last);
        }
        return rc == SQLITE_DONE ? Outcome::kEnd : Outcome::kDamaged;
    }

    // Places after `at`, nearest first: the id further and further on (layout 1); key 0's
    // value with one of its bytes, from the last to the first, raised by 1, 2, 4 ... 128
    // (layout 2).
    std::vector<Place> Candidates(const std::optional<Place>& at) const {
        std::vector<Place> out;
        if (layout_ < 2) {
            const sqlite3_int64 from = at ? at->id : 0;
            for (int bit = 0; bit < 62; ++bit)
                if (from <= INT64_MAX - (sqlite3_int64{1} << bit))
                    out.push_back({{}, from + (sqlite3_int64{1} << bit)});
            return out;
        }
        // Before the first record read: on from the lowest value there can be.
        const Bytes k0 = at ? at->k0 : Bytes(k0_length_, 0);
        for (size_t i = k0.size(); i-- > 0;)
            for (int step = 1; step <= 128; step *= 2) {
                if (k0[i] + step > 255) break;
                Bytes c(k0.begin(), k0.begin() + static_cast<std::ptrdiff_t>(i));
                c.push_back(static_cast<uint8_t>(k0[i] + step));
                out.push_back({c, 0});
            }
        return out;
    }

    sqlite3* db_;
    int layout_;
    bool k0_dup_;
    size_t k0_length_;
};

// The records' table read straight from the copy's pages, for the records the
// table's tree no longer leads to (a damaged inner page): every page that is not on the free
// list, its cells by its cell pointers (never the space of deleted cells), each cell's record
// taken only when it has exactly the shape of a row of records (layout 2: k0 of key 0's length,
// an integer id, rest of the other bytes' length; layout 1: the id as the row's number and the
// record). Pages on the free list (where deleted records may linger) are never read; when the
// free list cannot be followed whole, nothing is read this way.
class PageReader {
  public:
    // The copy is mapped, not read into memory: only the pages looked at are brought in.
    PageReader(const std::string& path, int layout, size_t k0_length, size_t rest_length)
        : layout_(layout), k0_length_(k0_length), rest_length_(rest_length) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size > 0) {
            void* at =
                mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (at != MAP_FAILED) {
                map_ = at;
                bytes_ = {static_cast<const uint8_t*>(at), static_cast<size_t>(st.st_size)};
            }
        }
        if (fd >= 0) close(fd);
    }
    ~PageReader() {
        if (map_) munmap(map_, bytes_.size());
    }
    PageReader(const PageReader&) = delete;
    PageReader& operator=(const PageReader&) = delete;

    // False when the pages cannot be read this way (no header, a free list that cannot be
    // followed); `rows` receives the rows found.
    bool Read(std::vector<Walk::Row>& rows, uint64_t& too_long) {
        if (bytes_.size() < 100 || std::memcmp(bytes_.data(), "SQLite format 3", 16) != 0)
            return false;
        page_size_ = Word(16);
        if (page_size_ == 1) page_size_ = 65536;
        if (page_size_ < 512 || (page_size_ & (page_size_ - 1))) return false;
        usable_ = page_size_ - bytes_[20];
        pages_ = bytes_.size() / page_size_;
        std::vector<bool> free(pages_ + 1, false);
        // The free list: trunk pages, each naming the next and its leaves.
        const uint32_t free_count = Long(36);
        uint32_t listed = 0;
        for (uint32_t trunk = Long(32); trunk != 0;) {
            if (trunk > pages_ || free[trunk]) return false;
            free[trunk] = true;
            ++listed;
            const size_t at = (trunk - 1) * page_size_;
            const uint32_t leaves = Long(at + 4);
            if (leaves > (usable_ - 8) / 4) return false;
            for (uint32_t i = 0; i < leaves; ++i) {
                const uint32_t leaf = Long(at + 8 + 4 * i);
                if (leaf == 0 || leaf > pages_ || free[leaf]) return false;
                free[leaf] = true;
                ++listed;
            }
            trunk = Long(at);
        }
        if (listed != free_count) return false;
        for (size_t page = 1; page <= pages_; ++page)
            if (!free[page]) Page(page, rows, too_long);
        return true;
    }

  private:
    uint32_t Word(size_t at) const { return (bytes_[at] << 8) | bytes_[at + 1]; }
    uint32_t Long(size_t at) const {
        return (uint32_t{bytes_[at]} << 24) | (bytes_[at + 1] << 16) | (bytes_[at + 2] << 8) |
               bytes_[at + 3];
    }
    // A varint at `at`, not past `end`; false when it does not fit.
    bool Varint(size_t& at, size_t end, uint64_t& v) const {
        v = 0;
        for (int i = 0; i < 9; ++i) {
            if (at >= end) return false;
            const uint8_t b = bytes_[at++];
            if (i == 8) {
                v = (v << 8) | b;
                return true;
            }
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80)) return true;
        }
        return true;
    }

    void Page(size_t page, std::vector<Walk::Row>& rows, uint64_t& too_long) const {
        const size_t start = (page - 1) * page_size_, header = start + (page == 1 ? 100 : 0);
        const size_t end = start + usable_;
        // Layout 2's rows are entries of an index tree, whose inner pages (2) hold entries too,
        // each after the number of its left child page; layout 1's are the leaves (13) of a
        // table tree.
        const uint8_t type = bytes_[header];
        const bool inner = layout_ >= 2 && type == 0x02;
        if (type != (layout_ >= 2 ? 0x0A : 0x0D) && !inner) return;
        const size_t pointers = header + (inner ? 12 : 8);
        const uint32_t cells = Word(header + 3);
        if (pointers + 2 * size_t{cells} > end) return;
        for (uint32_t c = 0; c < cells; ++c) {
            size_t at = start + Word(pointers + 2 * c) + (inner ? 4 : 0);
            if (at < pointers + 2 * size_t{cells} || at >= end) continue;
            uint64_t payload = 0, rowid = 0;
            if (!Varint(at, end, payload)) continue;
            if (layout_ < 2 && !Varint(at, end, rowid)) continue;
            // Longer than a leaf holds on its own: the rest is on overflow pages, not read.
            const size_t local = layout_ >= 2 ? (usable_ - 12) * 64 / 255 - 23 : usable_ - 35;
            if (payload > local) {
                ++too_long;
                continue;
            }
            if (at + payload > end) continue;
            Walk::Row row;
            if (Record(at, at + payload, static_cast<int64_t>(rowid), row))
                rows.push_back(std::move(row));
        }
    }

    // The row a record holds, when it has a row's shape.
    bool Record(size_t at, size_t end, int64_t rowid, Walk::Row& row) const {
        uint64_t header_length = 0;
        const size_t begin = at;
        if (!Varint(at, end, header_length) || begin + header_length > end) return false;
        std::vector<uint64_t> types;
        while (at < begin + header_length) {
            uint64_t t = 0;
            if (!Varint(at, begin + header_length, t)) return false;
            types.push_back(t);
        }
        at = begin + header_length;
        auto blob = [&](uint64_t type, size_t length, Bytes& out) {
            if (type != 12 + 2 * length || at + length > end) return false;
            out.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(at),
                       bytes_.begin() + static_cast<std::ptrdiff_t>(at + length));
            at += length;
            return true;
        };
        if (layout_ < 2) {
            // The id is the row's number; the column itself is stored as NULL.
            if (types.size() != 2 || types[0] != 0) return false;
            row.id = rowid;
            return blob(types[1], rest_length_, row.rest) && at == end;
        }
        if (types.size() != 3 || !blob(types[0], k0_length_, row.k0)) return false;
        static const size_t kIntSize[] = {0, 1, 2, 3, 4, 6, 8};
        const uint64_t t = types[1];
        if (t == 8 || t == 9) {
            row.id = t == 9;
        } else if (t >= 1 && t <= 6) {
            const size_t n = kIntSize[t];
            if (at + n > end) return false;
            uint64_t v = bytes_[at] & 0x80 ? ~uint64_t{0} : 0;
            for (size_t i = 0; i < n; ++i)
                v = (v << 8) | bytes_[at + i];
            row.id = static_cast<int64_t>(v);
            at += n;
        } else {
            return false;
        }
        return blob(types[2], rest_length_, row.rest) && at == end;
    }

    int layout_;
    size_t k0_length_, rest_length_;
    void* map_ = nullptr;
    std::span<const uint8_t> bytes_;
    size_t page_size_ = 0, usable_ = 0, pages_ = 0;
};

}  // namespace

int RecoverCommand(const Options& o) {
    if (o.operands.size() != 2)
        throw Failure(exit_code::kUsage,
                      "usage: vexrec recover DAMAGED NEW [--like OTHER | --from DESCRIPTION]");
    if (!o.like.empty() && !o.from.empty())
        throw Failure(exit_code::kUsage, "recover takes at most one of --like and --from");
    const std::string& damaged = o.operands[0];
    if (ParseLocation(damaged).server)
        throw Failure(exit_code::kError,
                      damaged +
                          ": recover reads a local file; a file on the server is the server's "
                          "to keep (its own backups and checks)");
    const Location target = ParseLocation(o.operands[1]);
    if (!target.server) {
        struct stat a {
        }, b{};
        if (stat(damaged.c_str(), &a) == 0 && stat(target.name.c_str(), &b) == 0 &&
            a.st_dev == b.st_dev && a.st_ino == b.st_ino)
            throw Failure(exit_code::kError,
                          target.written + " is the damaged file itself; nothing was changed");
    }

    // The description given, when there is one, before anything is read.
    std::optional<recmgr::FileSpec> given;
    std::string given_from;
    if (!o.like.empty()) {
        RecordFile other(ParseLocation(o.like));
        other.Expect(other.Open(true), "opening it");
        Description d;
        other.Expect(other.Stat(d), "reading its description");
        given = d.spec;
        given_from = "that of " + o.like + " (--like)";
    } else if (!o.from.empty()) {
        given = SpecFromJson(ReadText(o.from, "the description"), InputName(o.from));
        given_from = "that of " + o.from + " (--from)";
    }

    TempFolder temp;
    const std::string copy = temp.path + "/copy";
    // The log is the one beside the file itself, where every program that writes the file
    // keeps it, not beside a symbolic link to it.
    std::error_code unresolved;
    const std::filesystem::path real = std::filesystem::canonical(damaged, unresolved);
    const std::string source = unresolved ? damaged : real.string();
    if (!CopyBytes(source, copy))
        throw Failure(exit_code::kError, damaged + ": cannot open: " + std::strerror(ENOENT));
    const bool had_log = CopyBytes(source + "-wal", copy + "-wal");

    Db db;
    {
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(copy.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        db.reset(raw);
        if (rc != SQLITE_OK)
            throw Failure(exit_code::kError, damaged + ": SQLite cannot open it at all (" +
                                                 sqlite3_errstr(rc) +
                                                 "); nothing can be recovered");
    }
    // Nothing is written to the copy; and a file cut short (its header counting more pages
    // than there are) is read as far as it goes instead of being refused whole.
    // The log folded into the copy, so that its pages hold what the file holds (the pages are
    // read straight from it below only when this succeeded).
    bool folded = !had_log;
    if (had_log) {
        Statement c = Prepare(db.get(), "PRAGMA wal_checkpoint(TRUNCATE)");
        folded = c && sqlite3_step(c.get()) == SQLITE_ROW && sqlite3_column_int(c.get(), 0) == 0 &&
                 sqlite3_column_int(c.get(), 1) == sqlite3_column_int(c.get(), 2);
    }
    sqlite3_exec(db.get(), "PRAGMA query_only=1; PRAGMA writable_schema=1", nullptr, nullptr,
                 nullptr);
    int layout = 0;
    {
        Statement v = Prepare(db.get(), "PRAGMA user_version");
        if (v && sqlite3_step(v.get()) == SQLITE_ROW) layout = sqlite3_column_int(v.get(), 0);
    }
    // The table's own columns tell the layout when the header's number cannot be trusted.
    if (layout != 1 && layout != 2) {
        if (Prepare(db.get(), "SELECT k0, id, rest FROM records LIMIT 0"))
            layout = 2;
        else if (Prepare(db.get(), "SELECT id, rec FROM records LIMIT 0"))
            layout = 1;
    }
    if (layout != 1 && layout != 2)
        throw Failure(exit_code::kError,
                      damaged +
                          ": no table of records can be found in it (its first pages may be "
                          "damaged, or it is not a record-manager file); nothing was recovered");

    const std::optional<recmgr::FileSpec> stored = StoredSpec(db.get());
    if (!given && !stored)
        throw Failure(exit_code::kError,
                      damaged +
                          ": its description cannot be read; give the one it had with --like "
                          "OTHER (a file of the same kind) or --from DESCRIPTION (stat --json's "
                          "form); nothing was recovered");
    const recmgr::FileSpec spec = given ? *given : *stored;
    std::string description = given ? given_from : "the file's own";
    if (given && stored && !SameSpec(*given, *stored))
        description += "; the file's own description, which differs, was not used";
    else if (given && !stored)
        description += "; the file's own could not be read";

    // Where each byte of a record is kept in layout 2: in k0 (key 0's bytes) or in rest.
    struct At {
        bool in_k0;
        uint16_t offset;
    };
    std::vector<At> where(spec.record_length, At{false, 0});
    uint16_t k0_length = 0, rest_length = 0;
    {
        std::vector<bool> set(spec.record_length, false);
        for (const recmgr::KeySegment& s : spec.keys[0].segments)
            for (int i = 0; i < s.length; ++i, ++k0_length) {
                const size_t p = s.position - 1 + static_cast<size_t>(i);
                if (!set[p]) where[p] = At{true, k0_length};
                set[p] = true;
            }
        for (size_t p = 0; p < set.size(); ++p)
            if (!set[p]) where[p] = At{false, rest_length++};
    }

    Walk walk(db.get(), layout, spec.keys[0].duplicates(), k0_length);
    walk.Run();
    // The pages themselves, for what the tree no longer leads to.
    const size_t walked = walk.rows.size();
    uint64_t too_long = 0;
    bool pages_read = false;
    if (folded) {
        PageReader pages(copy, layout, layout >= 2 ? k0_length : 0,
                         layout >= 2 ? rest_length : spec.record_length);
        pages_read = pages.Read(walk.rows, too_long);
    }
    if (walk.table_unreadable && walk.rows.empty())
        throw Failure(exit_code::kError, damaged +
                                             ": its table of records cannot be read at all; "
                                             "nothing was recovered");

    // The records, checked; a record read twice (by two of the walk's scans, or by the walk and
    // from its page) counts once, as the walk read it.
    std::vector<Bytes> records;
    std::unordered_set<sqlite3_int64> seen_ids;
    std::vector<std::set<std::string>> unique_values(spec.keys.size());
    uint64_t wrong_length = 0, wrong_key = 0, twice = 0;
    Bytes record(spec.record_length), value;
    uint64_t from_pages = 0;
    for (size_t i = 0; i < walk.rows.size(); ++i) {
        const Walk::Row& row = walk.rows[i];
        if (!seen_ids.insert(row.id).second) continue;
        if (!row.typed ||
            (layout >= 2 ? row.k0.size() != k0_length || row.rest.size() != rest_length
                         : row.rest.size() != spec.record_length)) {
            ++wrong_length;
            continue;
        }
        if (layout >= 2) {
            for (size_t p = 0; p < record.size(); ++p)
                record[p] = where[p].in_k0 ? row.k0[where[p].offset] : row.rest[where[p].offset];
            // Overlapping segments of key 0 keep one byte twice: both must agree.
            value.resize(spec.keys[0].length());
            spec.keys[0].Extract(record, value);
            if (std::string(value.begin(), value.end()) !=
                std::string(row.k0.begin(), row.k0.end())) {
                ++wrong_key;
                continue;
            }
        } else {
            record = row.rest;
        }
        bool refused = false;
        for (size_t k = 0; k < spec.keys.size() && !refused; ++k) {
            if (spec.keys[k].duplicates()) continue;
            value.resize(spec.keys[k].length());
            spec.keys[k].Extract(record, value);
            refused = unique_values[k].count(std::string(value.begin(), value.end())) != 0;
        }
        if (refused) {
            ++twice;
            continue;
        }
        for (size_t k = 0; k < spec.keys.size(); ++k) {
            if (spec.keys[k].duplicates()) continue;
            value.resize(spec.keys[k].length());
            spec.keys[k].Extract(record, value);
            unique_values[k].insert(std::string(value.begin(), value.end()));
        }
        records.push_back(record);
        from_pages += i >= walked;
    }
    // The count the file kept of its records (layout 2), when it can still be read.
    std::optional<sqlite3_int64> counted;
    if (layout >= 2) {
        Statement c = Prepare(db.get(), "SELECT n FROM counts WHERE item = 0");
        if (c && sqlite3_step(c.get()) == SQLITE_ROW &&
            sqlite3_column_type(c.get(), 0) == SQLITE_INTEGER)
            counted = sqlite3_column_int64(c.get(), 0);
    }
    db.reset();

    RecordFile to(target);
    const Status made = to.Create(spec);
    if (made == Status::kFileAlreadyExists)
        throw Failure(exit_code::kError, to.name() +
                                             " already exists; recover makes a new file (nothing "
                                             "was changed)");
    to.Expect(made, "creating it");
    to.Expect(to.Open(false, true), "opening it");
    size_t next = 0;
    uint64_t count = 0;
    to.Expect(to.InsertAll(
                  [&](std::span<const uint8_t>& r) {
                      if (next == records.size()) return Status::kEndOfFile;
                      r = records[next++];
                      return Status::kOk;
                  },
                  count),
              "loading the recovered records");
    to.Close();

    std::string out = "recovered " + Counted(records.size(), "record") + " of " + damaged +
                      " into " + to.name() + "\n";
    out += "  description:       " + description + "\n";
    out +=
        "  layout:            " + std::to_string(layout) + (had_log ? ", with its log" : "") + "\n";
    out += "  damaged places:    " + std::to_string(walk.damaged_places) +
           (walk.damaged_places ? " (pages SQLite found damaged in the table of records)" : "") +
           "\n";
    out += "  rows read:         " + std::to_string(seen_ids.size()) + " (" +
           std::to_string(seen_ids.size() - from_pages) + " through the table, " +
           std::to_string(from_pages) + " more from its pages)\n";
    out += std::string("  pages:             ") +
           (pages_read ? "every page read for records the table no longer leads to" +
                             (too_long ? "; " + std::to_string(too_long) +
                                             " records there too long to read without the table"
                                       : std::string())
            : folded ? "not read one by one: the list of free pages cannot be followed"
                     : "not read one by one: the log could not be folded in") +
           "\n";
    out += "  refused:           " + std::to_string(wrong_length) +
           " of the wrong length or type, " + std::to_string(wrong_key) +
           " whose key 0 disagrees with the record, " + std::to_string(twice) +
           " with a unique key's value already taken\n";
    if (counted) {
        const sqlite3_int64 lost = *counted - static_cast<sqlite3_int64>(records.size());
        out += "  the file counted:  " +
               Counted(static_cast<uint64_t>(std::max<sqlite3_int64>(*counted, 0)), "record") +
               "; lost: " + std::to_string(std::max<sqlite3_int64>(lost, 0)) + "\n";
    } else {
        out += "  the file counted:  unknown (its counts cannot be read)\n";
    }
    std::fputs(out.c_str(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw Failure(exit_code::kError, "cannot write to standard output");
    return exit_code::kDone;
}

}  // namespace vex::vexrec
