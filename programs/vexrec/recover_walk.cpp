/*
 * Collects the rows of a damaged records table by running ordered SQL scans over the parts SQLite
 * can still read. Run alternates a forward scan with a seek past the fault and a backward scan up
 * to it, building each statement from text fragments whose parameters Bound fills in. The scans
 * share one position, a Place, which moves with each row taken and limits what the next statement
 * asks for. Rows are appended as they are met, so stretches read backwards lie in descending
 * order, and RecoverCommand drops repeated ids.
 */
#include "programs/vexrec/recover_walk.h"

#include <algorithm>
#include <cstring>

namespace vex::vexrec {
namespace {

// The bytes are copied because SQLite's pointer does not outlive the next step. An empty blob or a
// NULL gives a null pointer and a count of 0, hence an empty vector.
Bytes Blob(sqlite3_stmt* s, int column) {
    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(s, column));
    return Bytes(p, p + sqlite3_column_bytes(s, column));
}

}  // namespace

Statement Prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        return nullptr;
    }
    return Statement(s);
}

void Walk::Run() {
    std::optional<Place> at;  // the last place read going forward
    for (;;) {
        // Scan moves the same place on as it reads, so after a fault `at` is the last good row and
        // the next seek starts there.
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
            // A fault here means the search itself ran into damage; a farther candidate may take
            // another path down the tree.
            if (rc != SQLITE_ROW) continue;
            // Only a row after the damage gets the walk on.
            if (at && !Earlier(*at, PlaceOf(probe.get()))) continue;
            past = true;
            // Back from there to the damage, then on forward from there.
            Scan(Backward(candidate, at), from_candidate, true);
            // The probe still stands on the first row at or after the candidate. The backward scan
            // stopped short of that row, so it is taken here, and the next forward scan starts
            // just after it.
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

std::string Walk::Order(bool down) const {
    const char* d = down ? " DESC" : "";
    if (!format_.by_key0()) return std::string(" ORDER BY id") + d;
    return " ORDER BY " + format_.Key(0) + d + (k0_dup_ ? std::string(", id") + d : "");
}

// With duplicates the exclusive form compares the pair: after key A with id 5, the row A with id 7
// still follows, whereas comparing the key alone would skip it.
std::string Walk::After(bool inclusive, const std::string& p) const {
    if (!format_.by_key0()) return inclusive ? "id >= :" + p + "i" : "id > :" + p + "i";
    const std::string k0 = format_.Key(0);
    if (inclusive) return k0 + " >= :" + p + "k";
    return k0_dup_ ? "(" + k0 + ", id) > (:" + p + "k, :" + p + "i)" : k0 + " > :" + p + "k";
}

// The exact complement of the inclusive After, so a seek and the backward scan from one candidate
// neither overlap nor leave a gap.
std::string Walk::Before() const {
    return format_.by_key0() ? format_.Key(0) + " < :k" : "id < :i";
}

Statement Walk::Bound(const std::string& sql, const Place* from, const Place* floor) {
    Statement s = Prepare(db_, sql);
    if (!s) return s;
    auto bind = [&](const Place& p, const std::string& prefix) {
        // A name absent from the SQL has index 0 and is skipped. The blob is bound as a copy
        // because Scan changes the place while the statement is still running.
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

Statement Walk::Forward(const std::optional<Place>& from, bool inclusive) {
    const std::string where = from ? " WHERE " + After(inclusive) : "";
    return Bound("SELECT " + Columns() + " FROM records" + where + Order(false),
                 from ? &*from : nullptr, nullptr);
}

Statement Walk::Backward(const std::optional<Place>& from, const std::optional<Place>& floor) {
    std::vector<std::string> terms;
    if (from) terms.push_back(Before());
    if (floor) terms.push_back(After(false, "f"));
    std::string where;
    for (const std::string& t : terms)
        where += (where.empty() ? " WHERE " : " AND ") + t;
    return Bound("SELECT " + Columns() + " FROM records" + where + Order(true),
                 from ? &*from : nullptr, floor ? &*floor : nullptr);
}

// Follows SQLite's blob order: bytes first, then the shorter value, so 41 comes before 41 00.
bool Walk::Earlier(const Place& a, const Place& b) const {
    if (!format_.by_key0()) return a.id < b.id;
    const size_t common = std::min(a.k0.size(), b.k0.size());
    const int order = common ? std::memcmp(a.k0.data(), b.k0.data(), common) : 0;
    if (order != 0) return order < 0;
    if (a.k0.size() != b.k0.size()) return a.k0.size() < b.k0.size();
    return k0_dup_ && a.id < b.id;
}

Place Walk::PlaceOf(sqlite3_stmt* s) const {
    return format_.by_key0() ? Place{Blob(s, 1), sqlite3_column_int64(s, 0)}
                             : Place{{}, sqlite3_column_int64(s, 0)};
}

void Walk::Take(sqlite3_stmt* s, std::optional<Place>& last) {
    Row row;
    const bool two = format_.column_lengths().size() == 2;
    // A row of the wrong types is still kept, marked, so that RecoverCommand can count it as
    // refused.
    row.typed = sqlite3_column_type(s, 0) == SQLITE_INTEGER &&
                sqlite3_column_type(s, 1) == SQLITE_BLOB &&
                (!two || sqlite3_column_type(s, 2) == SQLITE_BLOB);
    row.id = sqlite3_column_int64(s, 0);
    row.first = Blob(s, 1);
    if (two) row.second = Blob(s, 2);
    last = format_.by_key0() ? Place{row.first, row.id} : Place{{}, row.id};
    rows.push_back(std::move(row));
}

Walk::Outcome Walk::Scan(Statement s, std::optional<Place>& last, bool down) {
    if (!s) return Outcome::kUnprepared;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        if (last) {
            const Place here = PlaceOf(s.get());
            // Equal places fail too: after id 7, a forward scan ends at another 7 as well as at 5,
            // so a page leading back cannot make it loop.
            if (down ? !Earlier(here, *last) : !Earlier(*last, here)) return Outcome::kDamaged;
        }
        Take(s.get(), last);
    }
    return rc == SQLITE_DONE ? Outcome::kEnd : Outcome::kDamaged;
}

std::vector<Place> Walk::Candidates(const std::optional<Place>& at) const {
    std::vector<Place> out;
    if (!format_.by_key0()) {
        const sqlite3_int64 from = at ? at->id : 0;
        // From id 10 the candidates are 11, 12, 14, 18 and so on; the test skips sums that would
        // overflow.
        for (int bit = 0; bit < 62; ++bit)
            if (from <= INT64_MAX - (sqlite3_int64{1} << bit))
                out.push_back({{}, from + (sqlite3_int64{1} << bit)});
        return out;
    }
    // Before the first record read: on from the lowest value there can be.
    const Bytes k0 = at ? at->k0 : Bytes(format_.column_lengths()[0], 0);
    // Cutting the value after the raised byte makes it sort before every longer value with that
    // beginning. From 41 FE (hex) come 41 FF, then 42, 43, 45, 49, 51, 61, 81 and C1.
    for (size_t i = k0.size(); i-- > 0;)
        for (int step = 1; step <= 128; step *= 2) {
            if (k0[i] + step > 255) break;
            Bytes c(k0.begin(), k0.begin() + static_cast<std::ptrdiff_t>(i));
            c.push_back(static_cast<uint8_t>(k0[i] + step));
            out.push_back({c, 0});
        }
    return out;
}

}  // namespace vex::vexrec
