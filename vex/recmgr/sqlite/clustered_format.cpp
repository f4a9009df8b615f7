#include <cstring>

#include "vex/recmgr/each_record.h"
#include "vex/recmgr/sqlite/record_format.h"

namespace vex::recmgr::sqlite {
namespace {

// Formats 2 and 3: the records clustered on key 0, in the columns k0 and rest (see
// record_format.h).
class Clustered : public RecordFormat {
  public:
    explicit Clustered(const FileSpec& spec) : RecordFormat(spec) {
        where_.assign(spec.record_length, Place{});
        std::vector<bool> set(spec.record_length, false);
        uint16_t offset = 0;
        for (const KeySegment& s : spec.keys[0].segments)
            for (int i = 0; i < s.length; ++i, ++offset) {
                const size_t p = s.position - 1 + i;
                if (!set[p]) where_[p] = Place{0, offset};
                set[p] = true;
            }
        k0_length_ = offset;
        for (size_t p = 0; p < set.size(); ++p)
            if (!set[p]) where_[p] = Place{1, rest_length_++};
        // The same as runs of bytes that lie together in the record and in their column (the
        // customer file's two: the name in k0, the rest in rest), each moved in one copy.
        for (size_t p = 0; p < where_.size(); ++p) {
            if (!runs_.empty()) {
                Run& last = runs_.back();
                if (where_[p].column == last.column && last.at + last.length == p &&
                    last.offset + last.length == where_[p].offset) {
                    ++last.length;
                    continue;
                }
            }
            runs_.push_back({where_[p].column, where_[p].offset, static_cast<uint16_t>(p), 1});
        }
        lengths_ = {k0_length_, rest_length_};
    }

    int version() const override { return 2; }

    std::string Key(size_t k, const std::string& row = "") const override {
        const KeySpec& key = spec_.keys[k];
        if (k == 0) return row + "k0";
        struct Piece {
            int column;
            int offset, length;
        };
        std::vector<Piece> pieces;
        for (const KeySegment& s : key.segments)
            for (int i = 0; i < s.length; ++i) {
                const Place at = where_[s.position - 1 + i];
                if (!pieces.empty() && pieces.back().column == at.column &&
                    pieces.back().offset + pieces.back().length == at.offset)
                    ++pieces.back().length;
                else
                    pieces.push_back({at.column, at.offset, 1});
            }
        std::string joined;
        for (const Piece& p : pieces)
            joined += (joined.empty() ? "substr(" : " || substr(") + row +
                      (p.column == 0 ? "k0, " : "rest, ") + std::to_string(p.offset + 1) + ", " +
                      std::to_string(p.length) + ")";
        return pieces.size() == 1 ? joined : "CAST(" + joined + " AS BLOB)";
    }

    bool by_key0() const override { return true; }
    const char* kept_count() const override { return "SELECT n FROM counts WHERE item = 0"; }

    std::vector<Object> Objects() const override {
        std::vector<Object> o = DescriptionTables();
        o.push_back(
            {"table", "records",
             "CREATE TABLE records(k0 BLOB NOT NULL, id INTEGER NOT NULL, rest BLOB NOT "
             "NULL, PRIMARY KEY(k0" +
                 std::string(spec_.keys[0].duplicates() ? ", id" : "") + "), " + SplitConstraint() +
                 "CHECK(typeof(k0)='blob' AND length(k0)=" + std::to_string(k0_length_) +
                 " AND typeof(rest)='blob' AND length(rest)=" + std::to_string(rest_length_) +
                 ")) WITHOUT ROWID"});
        for (size_t k = 1; k < spec_.keys.size(); ++k) {
            const bool dup = spec_.keys[k].duplicates();
            o.push_back({"index", "key_" + std::to_string(k),
                         std::string("CREATE ") + (dup ? "" : "UNIQUE ") + "INDEX key_" +
                             std::to_string(k) + " ON records(" + Key(k) + (dup ? ", id)" : ")")});
        }
        o.push_back({"table", "counts",
                     "CREATE TABLE counts(item INTEGER PRIMARY KEY, n INTEGER NOT NULL)"});
        // For a key with duplicates: is there another record of the value `row` holds?
        auto alone = [this](size_t k, const std::string& row, bool other) {
            return "NOT EXISTS(SELECT 1 FROM records WHERE " + Key(k) + " = " + Key(k, row) +
                   (other ? " AND id <> NEW.id)" : ")");
        };
        std::string insert =
            "CREATE TRIGGER counts_insert AFTER INSERT ON records BEGIN" + CountInsert();
        std::string remove =
            "CREATE TRIGGER counts_delete AFTER DELETE ON records BEGIN"
            " UPDATE counts SET n = n - 1 WHERE item = 0;";
        std::string update = "CREATE TRIGGER counts_update AFTER UPDATE ON records BEGIN";
        bool any = false;
        for (size_t k = 0; k < spec_.keys.size(); ++k) {
            if (!spec_.keys[k].duplicates()) continue;
            any = true;
            const std::string item = " WHERE item = " + std::to_string(1 + k);
            const std::string changed = " AND " + Key(k, "OLD.") + " IS NOT " + Key(k, "NEW.");
            insert +=
                " UPDATE counts SET n = n + 1" + item + " AND " + alone(k, "NEW.", true) + ";";
            remove +=
                " UPDATE counts SET n = n - 1" + item + " AND " + alone(k, "OLD.", false) + ";";
            update += " UPDATE counts SET n = n + 1" + item + changed + " AND " +
                      alone(k, "NEW.", true) + ";";
            update += " UPDATE counts SET n = n - 1" + item + changed + " AND " +
                      alone(k, "OLD.", false) + ";";
        }
        o.push_back({"trigger", "counts_insert", insert + " END"});
        o.push_back({"trigger", "counts_delete", remove + " END"});
        if (any) o.push_back({"trigger", "counts_update", update + " END"});
        return o;
    }

    std::string FirstRows() const override {
        std::string sql;
        for (int64_t item : CountItems())
            sql += ";INSERT INTO counts VALUES(" + std::to_string(item) + ", 0)";
        return sql;
    }

    int CheckKept(sqlite3* db, std::string& fault) const override {
        const char* const kWrong = "the counts are not those the file's description calls for";
        Statement counts;
        int rc;
        if ((rc = counts.Prepare(db, "SELECT item, n FROM counts ORDER BY item"))) return rc;
        for (int64_t item : CountItems()) {
            if ((rc = counts.Step()) == SQLITE_DONE) {
                fault = kWrong;
                return SQLITE_CORRUPT;
            }
            if (rc != SQLITE_ROW) return rc;
            if (sqlite3_column_type(counts.get(), 0) != SQLITE_INTEGER ||
                sqlite3_column_type(counts.get(), 1) != SQLITE_INTEGER ||
                sqlite3_column_int64(counts.get(), 0) != item ||
                sqlite3_column_int64(counts.get(), 1) < 0) {
                fault = kWrong;
                return SQLITE_CORRUPT;
            }
        }
        rc = counts.Step();
        if (rc == SQLITE_ROW) fault = kWrong;
        return rc == SQLITE_DONE ? SQLITE_OK : rc == SQLITE_ROW ? SQLITE_CORRUPT : rc;
    }

    int Prepare(sqlite3* db) override {
        db_ = db;
        int rc;
        // The id an insert gives is caught on its way into the row by given_id(), a function
        // of this connection only: RETURNING, or an INSERT from a SELECT on a table with
        // triggers, would gather the row in a temporary table first, which costs more than the
        // rest of the insert's statement.
        if ((rc = sqlite3_create_function_v2(db, "given_id", 1, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                                             this, &Clustered::GivenId, nullptr, nullptr, nullptr)))
            return rc;
        // Every row this connection writes is split here into k0 and rest of their lengths
        // (Insert, BindChange and the load refuse a record of another length first), so the
        // records table's CHECK, which SQLite would evaluate on every insert and update (about
        // 1,200 instructions), only says again what is already so. It stays in the schema for
        // every other writer.
        if ((rc = Exec(db, "PRAGMA ignore_check_constraints=1"))) return rc;
        if ((rc = insert_.Prepare(db,
                                  "INSERT INTO records(k0, id, rest) VALUES(?1, given_id(("
                                  "SELECT n + 1 FROM counts WHERE item = -1)), ?2)")) ||
            // Update and Delete change the record only while it still holds what was seen.
            (rc = update_.Prepare(db,
                                  "UPDATE records SET k0=?4, rest=?5 WHERE k0=?2"
                                  " AND id=?1 AND rest=?3")) ||
            (rc = delete_.Prepare(db, "DELETE FROM records WHERE k0=?2 AND id=?1 AND rest=?3")))
            return rc;
        return counts_.Prepare(db, "SELECT item, n FROM counts");
    }

    void Split(std::span<const uint8_t> record, std::vector<uint8_t>& k0,
               std::vector<uint8_t>& rest) const override {
        k0.resize(k0_length_);
        rest.resize(rest_length_);
        for (const Run& r : runs_)
            std::memcpy((r.column == 0 ? k0 : rest).data() + r.offset, record.data() + r.at,
                        r.length);
        // Bytes that two segments of key 0 share appear in k0 once per segment.
        spec_.keys[0].Extract(record, k0);
    }

    Status Insert(std::span<const uint8_t> record, int64_t& id) override {
        Use use(insert_);
        // Only records of the record length split; the CHECK would refuse others.
        if (record.size() != spec_.record_length) return Status::kDataBufferLength;
        Split(record, k0_, rest_);
        insert_.BindBlob(1, k0_);
        insert_.BindBlob(2, rest_);
        given_ = 0;
        const int rc = insert_.Step();
        // No last id in counts: not a file this format could have made.
        if (given_ < 0) return Status::kIoError;
        if (rc != SQLITE_DONE) return Map(rc, Status::kRecordInUse);
        id = given_;
        return Status::kOk;
    }

    Status BindChange(Statement& s, std::span<const uint8_t> seen,
                      std::span<const uint8_t>* record) override {
        if (seen.size() != spec_.record_length) return Status::kConflict;
        if (record && record->size() != spec_.record_length) return Status::kDataBufferLength;
        Split(seen, k0_, rest_);
        s.BindBlob(2, k0_);
        s.BindBlob(3, rest_);
        if (record) {
            Split(*record, new_k0_, new_rest_);
            s.BindBlob(4, new_k0_);
            s.BindBlob(5, new_rest_);
        }
        return Status::kOk;
    }

    Status Count(uint32_t& records, std::vector<uint32_t>& distinct) override {
        distinct.clear();
        Use use(counts_);
        std::vector<int64_t> n(1 + spec_.keys.size(), -1);
        int rc;
        while ((rc = counts_.Step()) == SQLITE_ROW) {
            const int64_t item = sqlite3_column_int64(counts_.get(), 0);
            if (item >= 0 && item < static_cast<int64_t>(n.size()))
                n[item] = sqlite3_column_int64(counts_.get(), 1);
        }
        if (rc != SQLITE_DONE) return Map(rc, Status::kFileInUse);
        if (n[0] < 0 || n[0] > UINT32_MAX) return Status::kIoError;
        records = static_cast<uint32_t>(n[0]);
        for (size_t k = 0; k < spec_.keys.size(); ++k) {
            const int64_t d = spec_.keys[k].duplicates() ? n[1 + k] : n[0];
            if (d < 0 || d > n[0]) return Status::kIoError;
            distinct.push_back(static_cast<uint32_t>(d));
        }
        return Status::kOk;
    }

    // A file held alone is loaded as a shell reads a dump: each record with its id given,
    // the counting triggers dropped inside the transaction and made again before the commit
    // with their very text, and the counts set once from what was added. Any other file gets
    // every record through Insert, with the format's own statement and trigger.
    Status Load(const RecordSource& next, uint64_t& count, bool alone) override {
        return alone ? LoadAlone(next, count) : InsertEach(next, count);
    }

  protected:
    // The constraint named after key 0's segments (format 3), or nothing.
    virtual std::string SplitConstraint() const { return {}; }
    // What the insert trigger does to the last id and the number of records. Format 2 does it
    // in one statement, whose IN list costs SQLite a temporary table on every insert (about
    // 28,000 instructions); format 3 in two statements that each find their row by its key.
    virtual std::string CountInsert() const {
        return " UPDATE counts SET n = CASE item WHEN 0 THEN n + 1 ELSE max(n, NEW.id)"
               " END WHERE item IN (-1, 0);";
    }

  private:
    // The items counts must hold, in order.
    std::vector<int64_t> CountItems() const {
        std::vector<int64_t> items = {-1, 0};
        for (size_t k = 0; k < spec_.keys.size(); ++k)
            if (spec_.keys[k].duplicates()) items.push_back(1 + static_cast<int64_t>(k));
        return items;
    }

    Status LoadAlone(const RecordSource& next, uint64_t& count);

    // given_id(n): n, kept in given_ (-1 for NULL).
    static void GivenId(sqlite3_context* context, int, sqlite3_value** value) {
        auto* format = static_cast<Clustered*>(sqlite3_user_data(context));
        if (sqlite3_value_type(value[0]) == SQLITE_NULL) {
            format->given_ = -1;
            return;  // NULL, which the NOT NULL column refuses
        }
        format->given_ = sqlite3_value_int64(value[0]);
        sqlite3_result_int64(context, format->given_);
    }

    struct Place {
        int column = 0;  // 0 k0, 1 rest
        uint16_t offset = 0;
    };
    std::vector<Place> where_;  // of every byte of a record
    uint16_t k0_length_ = 0, rest_length_ = 0;

    Statement counts_;
    std::vector<uint8_t> k0_, rest_, new_k0_, new_rest_;
    int64_t given_ = 0;  // the id the last insert gave
};

// Format 3: key 0's split named in the records' check, the insert trigger in two statements.
class SplitNamed final : public Clustered {
  public:
    explicit SplitNamed(const FileSpec& spec) : Clustered(spec) {}
    int version() const override { return 3; }

  private:
    // The check's name holds key 0's segments (position and length of each), by which a
    // record is split into k0 and rest: a description whose key 0 no longer says how the
    // stored records were split does not match the file.
    std::string SplitConstraint() const override {
        std::string split = "CONSTRAINT key0";
        for (const KeySegment& s : spec_.keys[0].segments)
            split += "_" + std::to_string(s.position) + "_" + std::to_string(s.length);
        return split + " ";
    }
    std::string CountInsert() const override {
        return " UPDATE counts SET n = n + 1 WHERE item = 0;"
               " UPDATE counts SET n = max(n, NEW.id) WHERE item = -1;";
    }
};

}  // namespace

// Inside the load's transaction, on a file nobody else has open: the records with the ids
// Insert would have given, without the trigger's work per record, then the counts it would
// have kept (the distinct values of a key with duplicates counted once over the file).
Status Clustered::LoadAlone(const RecordSource& next, uint64_t& count) {
    int64_t last = 0, records = 0;
    int rc = QueryInt(db_, "SELECT n FROM counts WHERE item = -1", last);
    if (rc == SQLITE_OK) rc = QueryInt(db_, "SELECT n FROM counts WHERE item = 0", records);
    // Every trigger goes and comes back in its order, so that the schema reads as before.
    std::vector<Object> triggers;
    for (Object& o : Objects())
        if (o.type == "trigger") triggers.push_back(std::move(o));
    for (const Object& t : triggers)
        if (rc == SQLITE_OK) rc = Exec(db_, ("DROP TRIGGER " + t.name).c_str());
    Statement insert;
    if (rc == SQLITE_OK)
        rc = insert.Prepare(db_, "INSERT INTO records(k0, id, rest) VALUES(?1, ?2, ?3)");
    if (rc != SQLITE_OK) return Map(rc, Status::kFileInUse);
    const Status loaded = EachRecord(next, count, [&](std::span<const uint8_t> record) {
        if (record.size() != spec_.record_length) return Status::kDataBufferLength;
        Use use(insert);
        Split(record, k0_, rest_);
        insert.BindBlob(1, k0_);
        insert.BindInt(2, last + static_cast<int64_t>(count));
        insert.BindBlob(3, rest_);
        const int step = insert.Step();
        return step == SQLITE_DONE ? Status::kOk : Map(step, Status::kRecordInUse);
    });
    if (loaded != Status::kOk) return loaded;
    Statement set;
    if ((rc = set.Prepare(db_, "UPDATE counts SET n = ?2 WHERE item = ?1")))
        return Map(rc, Status::kRecordInUse);
    auto put = [&](int64_t item, int64_t n) {
        Use use(set);
        set.BindInt(1, item);
        set.BindInt(2, n);
        return set.Step();
    };
    rc = put(-1, last + static_cast<int64_t>(count));
    if (rc == SQLITE_DONE) rc = put(0, records + static_cast<int64_t>(count));
    for (size_t k = 0; rc == SQLITE_DONE && k < spec_.keys.size(); ++k) {
        if (!spec_.keys[k].duplicates()) continue;
        int64_t distinct = 0;
        const std::string sql = "SELECT count(DISTINCT " + Key(k, "") + ") FROM records";
        if ((rc = QueryInt(db_, sql.c_str(), distinct)) == SQLITE_OK)
            rc = put(1 + static_cast<int64_t>(k), distinct);
    }
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
    for (const Object& t : triggers)
        if (rc == SQLITE_OK) rc = Exec(db_, t.sql.c_str());
    return rc == SQLITE_OK ? Status::kOk : Map(rc, Status::kRecordInUse);
}

enum { kEqual, kFirst, kLast, kAfterWithin, kAfterNext, kBeforeWithin, kBeforeNext, kFinds };

std::unique_ptr<RecordFormat> ClusteredFormat(int version, const FileSpec& spec) {
    if (version == 2) return std::make_unique<Clustered>(spec);
    if (version == 3) return std::make_unique<SplitNamed>(spec);
    return nullptr;
}

}  // namespace vex::recmgr::sqlite
