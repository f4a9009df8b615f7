/*
 * Builds the SQL that stores a file's records in PostgreSQL and checks on opening that the server
 * still holds what that SQL made. RecordFormat::Make creates the newest layout, and Of picks the
 * object that supplies the statements and reads the counts for the layout a file has. Both sides
 * derive their text from the same builders, KeyExpression and CountsStatements, so a change to
 * either also affects files that already exist. CheckRecords compares the length check and the
 * indexes with the description, then hands over to the format for its counting function.
 */
#include "vex/recmgr/pg/record_format.h"

#include <cctype>
#include <string_view>

#include "vex/recmgr/file_description.h"

namespace vex::recmgr::pg {

// Make stores kNewest as the file's version, so the two constants have to move together.
static_assert(RecordFormat::kNewest == PgStorage::kRecordFormat);

namespace {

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
    // The text runs inside the trigger function, where s is the slot variable declared there. The
    // first change a session makes to an item inserts the row, and later ones add the delta to it.
    auto add = [&counts](const std::string& item, const char* delta) {
        return "INSERT INTO " + counts + " AS c VALUES (" + item + ", s, " + delta +
               ") ON CONFLICT (item, slot) DO UPDATE SET n = c.n + excluded.n;";
    };
    // File, key and value all go into the hashed text: for file 7, key 1 and the bytes 41 42 it is
    // '7 1 4142'. Two values that happen to hash alike merely wait for each other; the counts stay
    // right, since the EXISTS tests compare the real values.
    auto lock = [id](size_t k, const std::string& value) {
        return "hashtextextended('" + std::to_string(id) + " " + std::to_string(k) +
               " ' || encode(" + value + ", 'hex'), 0)";
    };
    std::string insert = add("0", "1"), remove = add("0", "-1"), update;
    // Slot 0 gets a zero row for the record count and for each key with duplicates, so the summed
    // answer has a row for these items even while the file is empty.
    std::string initial = "INSERT INTO " + counts + " VALUES (0, 0, 0)";
    for (size_t k = 0; k < spec.keys.size(); ++k) {
        if (!spec.keys[k].duplicates()) continue;
        const std::string e = KeyExpression(spec.keys[k]);
        const std::string n = KeyExpression(spec.keys[k], "NEW."),
                          o = KeyExpression(spec.keys[k], "OLD.");
        const std::string item = std::to_string(1 + k);
        initial += ", (" + item + ", 0, 0)";
        // The trigger runs after the change, so the new row is already in the table and has to be
        // left out by its id. The old value needs no such exclusion: its row is already deleted or
        // rewritten.
        const std::string other_new =
            "NOT EXISTS (SELECT 1 FROM " + table + " WHERE " + e + " = " + n + " AND id <> NEW.id)";
        const std::string none_old =
            "NOT EXISTS (SELECT 1 FROM " + table + " WHERE " + e + " = " + o + ")";
        // The lock must come before the EXISTS test. Tested first, two sessions inserting the same
        // new value could each miss the other's uncommitted row and both add 1.
        insert += " PERFORM pg_advisory_xact_lock(" + lock(k, n) + "); IF " + other_new + " THEN " +
                  add(item, "1") + " END IF;";
        remove += " PERFORM pg_advisory_xact_lock(" + lock(k, o) + "); IF " + none_old + " THEN " +
                  add(item, "-1") + " END IF;";
        // An unchanged key value costs no lock and no count. Otherwise both values are locked,
        // lower number first: with locks 5 and 9, a change from 5 to 9 and one from 9 to 5 both
        // start with 5 and cannot deadlock on this pair. Changing the only B to a new C adds 1 and
        // takes 1 away, leaving the distinct count as it was.
        update += " IF " + o + " IS DISTINCT FROM " + n +
                  " THEN PERFORM pg_advisory_xact_lock(least(" + lock(k, o) + ", " + lock(k, n) +
                  ")); PERFORM pg_advisory_xact_lock(greatest(" + lock(k, o) + ", " + lock(k, n) +
                  ")); IF " + other_new + " THEN " + add(item, "1") + " END IF; IF " + none_old +
                  " THEN " + add(item, "-1") + " END IF; END IF;";
    }
    // Make runs these in order, each relying on the ones before it. CheckCounting picks the
    // function by its position, index 2, so a statement put ahead of it would break that check.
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

// Keeps nothing beside the records table, so both count checks have nothing to look at, and the id
// alone finds a record.
class Format1 final : public RecordFormat {
  public:
    Format1(int64_t id, const FileSpec& spec) : RecordFormat(id, spec) {}
    int version() const override { return 1; }
    void AddPlace(Params&, std::span<const uint8_t>) const override {}
    // One row: the records, then per key its distinct values (0 for a unique key).
    bool ReadCounts(const PGresult* r, std::vector<int64_t>& n) const override {
        if (PQntuples(r) != 1) return false;
        // The statement yields one column for the records and one per key, so n may have at most 1
        // + the number of keys elements.
        for (size_t i = 0; i < n.size(); ++i)
            n[i] = Int(r, 0, static_cast<int>(i));
        return true;
    }
    bool CountedByTrigger() const override { return false; }
    Status CheckCountsKept(Connection&) const override { return Status::kOk; }
    Status CheckCounting(Connection&, std::string&) const override { return Status::kOk; }

  private:
    std::string Where(int) const override { return {}; }
    // The first format counts by reading; a unique key has a value per record.
    std::string CountStatement() const override {
        // With key 0 unique and key 1 allowing duplicates this gives "SELECT count(*), 0,
        // count(DISTINCT ...)"; the constant 0 keeps each key's column at 1 + k.
        std::string count = "SELECT count(*)";
        for (const KeySpec& k : spec_.keys)
            count +=
                k.duplicates() ? ", count(DISTINCT " + KeyExpression(k) + ")" : std::string(", 0");
        return count + " FROM " + RecordsTable(id_);
    }
};

class Format2 final : public RecordFormat {
  public:
    Format2(int64_t id, const FileSpec& spec) : RecordFormat(id, spec) {}
    int version() const override { return 2; }
    // Must be called after the statement's other parameters are added: Where numbers this one $2
    // for the lock and the delete, and $3 for the update.
    void AddPlace(Params& p, std::span<const uint8_t> key0) const override { p.Bytes(key0); }
    // A row per item, each session's slots added up.
    bool ReadCounts(const PGresult* r, std::vector<int64_t>& n) const override {
        for (int row = 0; row < PQntuples(r); ++row) {
            const int64_t item = Int(r, row, 0);
            // An item without a row, such as a unique key's, leaves its element of n as the caller
            // set it.
            if (item >= 0 && item < static_cast<int64_t>(n.size())) n[item] = Int(r, row, 1);
        }
        return true;
    }
    bool CountedByTrigger() const override { return true; }

    // The counts, or the trigger that keeps them, gone: Stat would answer wrong counts from
    // then on.
    Status CheckCountsKept(Connection& c) const override {
        if (Status s = Readable(c, "SELECT item, slot, n FROM " + CountsTable(id_));
            s != Status::kOk)
            return s;
        // A missing table makes to_regclass null, which matches no trigger, so the count is 0 and
        // the answer kIoError. A trigger that is present but disabled ('D') is not counted either.
        Result trigger = OnTable(c,
                                 "SELECT count(*) FROM pg_trigger WHERE tgrelid = to_regclass($1)"
                                 " AND tgname = 'recmgr_count' AND tgenabled <> 'D'",
                                 RecordsTable(id_));
        if (!Ok(trigger)) return Map(trigger.get(), Status::kFileInUse);
        return Int(trigger.get(), 0, 0) == 1 ? Status::kOk : Status::kIoError;
    }

    Status CheckCounting(Connection& c, std::string& fault) const override {
        // The body of the counting function, as CREATE FUNCTION gave it.
        const std::string made = CountsStatements(id_, spec_)[2];
        // Takes the text between the first and the last $body$, the 6 being the length of that
        // tag. The server keeps a function's body as it was written, so the comparison is exact to
        // the byte: altering even a space in CountsStatements makes existing files of this format
        // fail here.
        const size_t from = made.find("$body$") + 6, to = made.rfind("$body$");
        const std::string function = "recmgr_count_" + std::to_string(id_);
        Params f;
        f.Text(function);
        Result body = c.Exec("SELECT prosrc FROM pg_proc WHERE oid = to_regproc($1)", f);
        if (!Ok(body)) return Map(body.get(), Status::kFileInUse);
        // No row means that the function is missing, which is reported with the same fault as a
        // differing body.
        if (PQntuples(body.get()) != 1 ||
            std::string_view(PQgetvalue(body.get(), 0, 0)) != made.substr(from, to - from)) {
            fault = "the function that keeps the counts is not the one the description calls for";
            return Status::kIoError;
        }
        return Status::kOk;
    }

  private:
    std::string Where(int n) const override {
        return " AND " + KeyExpression(spec_.keys[0]) + " = $" + std::to_string(n);
    }
    std::string CountStatement() const override {
        // In PostgreSQL the sum of a bigint column is numeric; the cast turns it back into a
        // bigint.
        return "SELECT item, sum(n)::bigint FROM " + CountsTable(id_) + " GROUP BY item";
    }
};

// The numbers that follow each "(rec" in a text the server gives back for an expression: the
// position and length of every segment, whichever way the server prints the substring.
std::vector<int64_t> SegmentNumbers(const std::string& text) {
    // Both "substring(rec from 1 for 4)" and "substring(rec, 1, 4)" give 1, 4. The table's name
    // also begins with "rec", but no parenthesis comes directly before it in an index definition,
    // so its digits are not picked up.
    std::vector<int64_t> numbers;
    for (size_t at = text.find("(rec"); at != std::string::npos; at = text.find("(rec", at + 1)) {
        size_t p = at + 4;
        for (int n = 0; n < 2; ++n) {
            while (p < text.size() && !std::isdigit(static_cast<unsigned char>(text[p])))
                ++p;
            size_t end = p;
            while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])))
                ++end;
            // An empty answer cannot equal the numbers of a key that has segments, so CheckRecords
            // takes unreadable text as a mismatch.
            if (end == p) return {};
            numbers.push_back(std::stoll(text.substr(p, end - p)));
            p = end;
        }
    }
    return numbers;
}

}  // namespace

std::string RecordsTable(int64_t id) {
    return "recmgr_records_" + std::to_string(id);
}

std::string CountsTable(int64_t id) {
    return "recmgr_counts_" + std::to_string(id);
}

// Segments (1, 4) and (9, 2) with row "NEW." give "substring(NEW.rec from 1 for 4) ||
// substring(NEW.rec from 9 for 2)". Callers may compare the result without parentheses, since ||
// binds tighter than = and IS DISTINCT FROM. PostgreSQL uses an expression index only for a
// matching expression.
std::string KeyExpression(const KeySpec& key, const std::string& row) {
    std::string joined;
    for (const KeySegment& s : key.segments)
        joined += (joined.empty() ? "" : " || ") + std::string("substring(") + row + "rec from " +
                  std::to_string(s.position) + " for " + std::to_string(s.length) + ")";
    return joined;
}

Result OnTable(Connection& c, const char* sql, const std::string& table) {
    Params p;
    p.Text(table);
    return c.Exec(sql, p);
}

Status Readable(Connection& c, const std::string& select) {
    // The condition is appended, so `select` must not have a WHERE of its own. The server still
    // resolves the table and its columns, and a missing one is an error.
    Result r = c.Exec((select + " WHERE false").c_str());
    if (Ok(r)) return Status::kOk;
    return Map(r.get(), Status::kFileInUse) == Status::kFileInUse ? Status::kFileInUse
                                                                  : Status::kIoError;
}

std::unique_ptr<RecordFormat> RecordFormat::Of(int version, int64_t id, const FileSpec& spec) {
    if (version == 1) return std::make_unique<Format1>(id, spec);
    if (version == 2) return std::make_unique<Format2>(id, spec);
    return nullptr;
}

std::vector<std::string> RecordFormat::Statements() const {
    const std::string table = RecordsTable(id_);
    // The order must follow the enum kInsert to kCount, by which the statements are numbered.
    return {
        "INSERT INTO " + table + " (rec) VALUES ($1) RETURNING id",
        "SELECT rec FROM " + table + " WHERE id = $1" + Where(2) + " FOR UPDATE",
        "UPDATE " + table + " SET rec = $2 WHERE id = $1" + Where(3),
        "DELETE FROM " + table + " WHERE id = $1" + Where(2),
        CountStatement(),
    };
}

Status CheckRecords(Connection& c, const RecordFormat& format, int64_t id, const FileSpec& spec,
                    std::string& fault) {
    const std::string table = RecordsTable(id);
    Result check = OnTable(
        c,
        "SELECT pg_get_constraintdef(oid) FROM pg_constraint WHERE conrelid = to_regclass($1)"
        " AND contype = 'c'",
        table);
    if (!Ok(check)) return Map(check.get(), Status::kFileInUse);
    // The closing parenthesis is part of the search, so that a length of 80 does not match a check
    // for 800.
    const std::string length = "octet_length(rec) = " + std::to_string(spec.record_length) + ")";
    if (PQntuples(check.get()) != 1 ||
        std::string_view(PQgetvalue(check.get(), 0, 0)).find(length) == std::string_view::npos) {
        fault =
            "the records' length is not the description's " + std::to_string(spec.record_length);
        return Status::kIoError;
    }
    Result indexes =
        OnTable(c,
                "SELECT c.relname, pg_get_indexdef(i.indexrelid), i.indisunique FROM pg_index i"
                " JOIN pg_class c ON c.oid = i.indexrelid WHERE i.indrelid = to_regclass($1)",
                table);
    if (!Ok(indexes)) return Map(indexes.get(), Status::kFileInUse);
    std::vector<bool> seen(spec.keys.size(), false);
    for (int row = 0; row < PQntuples(indexes.get()); ++row) {
        const std::string name = PQgetvalue(indexes.get(), row, 0);
        const std::string prefix = table + "_key_";
        if (name.compare(0, prefix.size(), prefix) != 0) continue;  // the primary key
        const std::string number = name.substr(prefix.size());
        size_t k = 0;
        // Compares as text rather than parsing, so a suffix such as "01" or "1x" matches no key
        // and is reported as an index too many.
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
        // Make ends the index of a key with duplicates in ", id)" and leaves the id out of a
        // unique one, so the ending has to agree with the key's kind.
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
    return format.CheckCounting(c, fault);
}

// Stops at the first statement that fails and begins no transaction itself, so undoing the earlier
// steps is up to the caller. The file's row in recmgr_files must already exist, because the layout
// and segment rows refer to it.
Status RecordFormat::Make(Connection& c, int64_t id, const FileSpec& spec) {
    const std::string table = RecordsTable(id);
    std::vector<std::string> sql = {"CREATE TABLE " + table +
                                    " (id bigint GENERATED ALWAYS AS IDENTITY,"
                                    " rec bytea NOT NULL CHECK (octet_length(rec) = " +
                                    std::to_string(spec.record_length) + "))"};
    for (size_t k = 0; k < spec.keys.size(); ++k) {
        const KeySpec& key = spec.keys[k];
        sql.push_back(std::string("CREATE ") + (key.duplicates() ? "" : "UNIQUE ") + "INDEX " +
                      table + "_key_" + std::to_string(k) + " ON " + table + " ((" +
                      KeyExpression(key) + ")" + (key.duplicates() ? ", id)" : ")"));
    }
    for (std::string& s : CountsStatements(id, spec))
        sql.push_back(std::move(s));
    // A file that already has a layout row is moved to the newest version instead of failing on
    // the duplicate.
    sql.push_back("INSERT INTO recmgr_layouts VALUES (" + std::to_string(id) + ", " +
                  std::to_string(kNewest) +
                  ") ON CONFLICT (file_id) DO UPDATE SET version = excluded.version");
    for (const std::string& s : sql) {
        Result r = c.Exec(s.c_str());
        if (!Ok(r)) return Map(r.get(), Status::kFileInUse);
    }
    Params p;
    p.Int8(id);
    // Old segments go first, so that making a file's tables again replaces its description rather
    // than colliding with it.
    Result r = c.Exec("DELETE FROM recmgr_key_segments WHERE file_id = $1", p);
    if (!Ok(r)) return Map(r.get(), Status::kFileInUse);
    for (const auto& row : EncodeDescription(spec).segments) {
        Params q;
        q.Int8(id);
        // The file's id and the seven values of a row fill $1 to $8 in the table's column order.
        // Each value is dereferenced, so EncodeDescription must have set them all.
        for (const DescriptionRows::Value& v : row)
            q.Int4(static_cast<int32_t>(*v));
        Result seg =
            c.Exec("INSERT INTO recmgr_key_segments VALUES ($1, $2, $3, $4, $5, $6, $7, $8)", q);
        if (!Ok(seg)) return Map(seg.get(), Status::kFileInUse);
    }
    return Status::kOk;
}

}  // namespace vex::recmgr::pg
