// How the record manager's costs grow with the file and with duplicates, on each storage: Get
// Equal, Get Next, Get Previous, Stat and durable Insert on files of 1,000, 100,000 and
// 1,000,000 records (a unique 30-byte key on 48-byte records), and Get Next inside runs of 1,
// 10, 100, 1,000 and 10,000 duplicates (files of 100,000 records). The engine is called
// directly with byte buffers, as the interrupt front end calls it.
//
// The files are built once per run, straight through SQL in one transaction (SQLite) or one
// statement (PostgreSQL), as the record manager itself would lay out the same records; every
// measured call goes through the engine. The measures are interleaved: each round runs a batch
// of every measure in a new random order, and the figures are the median over the rounds with
// the lowest and highest round beside it. Durable rates follow the disk: files go to TMPDIR,
// which must be on a real disk.
//
//   recmgr_scale_bench [--rounds N] [--largest N] [--sqlite-only]
// PostgreSQL is measured when RECMGR_SERVER or RECMGR_TEST_SERVER names a server (use a
// private one: tools/pg-test-server.sh run build/bench/recmgr_scale_bench).
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "vex/recmgr/engine.h"
#include "vex/recmgr/pg_storage.h"
#include "vex/recmgr/sqlite_storage.h"

namespace {

using namespace vex::recmgr;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

std::string Server() {
    for (const char* name : {"RECMGR_SERVER", "RECMGR_TEST_SERVER"})
        if (const char* v = std::getenv(name); v && *v) return v;
    return "";
}

// A Create buffer: 48-byte records, one 30-byte key at the start.
Bytes Spec(bool duplicates) {
    Bytes b(32, 0);
    b[0] = 48;
    b[2] = 0x00;
    b[3] = 0x02;  // page size 512
    b[4] = 1;
    b[16] = 1;   // position
    b[18] = 30;  // length
    b[20] = duplicates ? 3 : 2;
    return b;
}

// Key value of record i of a file whose values each have `per_value` records.
std::string Key(int i, int per_value) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "K %-28d", i / per_value);
    return std::string(buf, 30);
}

Bytes Padded(const std::string& s, size_t n) {
    Bytes b(s.begin(), s.end());
    b.resize(n, ' ');
    return b;
}

struct Backend {
    std::string name;
    std::function<std::unique_ptr<vex::recmgr::Storage>()> make;
    // Fills the created file `file` with `n` records, `per_value` to a key value.
    std::function<bool(const std::string& file, int n, int per_value)> fill;
};

bool FillSqlite(const std::string& file, int n, int per_value) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* s = nullptr;
    // The record manager's own insert, in one transaction.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO records(k0, id, rest) SELECT ?1, n + 1, ?2 FROM counts"
                       " WHERE item = -1",
                       -1, &s, nullptr);
    const Bytes rest(18, 'r');
    bool ok = true;
    for (int i = 0; i < n && ok; ++i) {
        const std::string k = Key(i, per_value);
        sqlite3_bind_blob(s, 1, k.data(), 30, SQLITE_TRANSIENT);
        sqlite3_bind_blob(s, 2, rest.data(), 18, SQLITE_STATIC);
        ok = sqlite3_step(s) == SQLITE_DONE;
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

std::string PgQuery(PGconn* c, const std::string& sql) {
    PGresult* r = PQexec(c, sql.c_str());
    std::string v = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) ? PQgetvalue(r, 0, 0)
                    : PQresultStatus(r) == PGRES_COMMAND_OK              ? "ok"
                                                                         : "";
    if (v.empty()) std::fprintf(stderr, "%s: %s", sql.c_str(), PQerrorMessage(c));
    PQclear(r);
    return v;
}

// On the server the counting trigger is set aside while the rows go in at once, and the counts
// are set from the rows afterwards.
bool FillPg(const std::string& file, int n, int per_value) {
    PGconn* c = PQconnectdb(Server().c_str());
    PQsetNoticeProcessor(
        c, [](void*, const char*) {}, nullptr);
    PQclear(PQexec(c, "SET client_encoding = 'LATIN1'"));
    const char* values[] = {file.c_str()};
    PGresult* r = PQexecParams(c, "SELECT id FROM recmgr_files WHERE name = $1", 1, nullptr, values,
                               nullptr, nullptr, 0);
    const std::string id = PQntuples(r) ? PQgetvalue(r, 0, 0) : "";
    PQclear(r);
    const std::string t = "recmgr_records_" + id, counts = "recmgr_counts_" + id;
    const std::string each = std::to_string(per_value);
    bool ok = !id.empty() && PgQuery(c, "BEGIN") == "ok" &&
              PgQuery(c, "ALTER TABLE " + t + " DISABLE TRIGGER recmgr_count") == "ok" &&
              PgQuery(c, "INSERT INTO " + t + " (rec) SELECT convert_to(rpad('K ' || (i / " + each +
                             "), 30) || repeat('r', 18), 'LATIN1') FROM generate_series(0, " +
                             std::to_string(n - 1) + ") i ORDER BY i") == "ok" &&
              PgQuery(c, "UPDATE " + counts + " SET n = (SELECT count(*) FROM " + t +
                             ") WHERE item = 0 AND slot = 0") == "ok" &&
              (per_value == 0 || PgQuery(c, "UPDATE " + counts +
                                                " SET n = (SELECT count(DISTINCT substring(rec from"
                                                " 1 for 30)) FROM " +
                                                t + ") WHERE item = 1 AND slot = 0") == "ok") &&
              PgQuery(c, "ALTER TABLE " + t + " ENABLE TRIGGER recmgr_count") == "ok" &&
              PgQuery(c, "COMMIT") == "ok" && PgQuery(c, "ANALYZE " + t) == "ok";
    PQfinish(c);
    return ok;
}

// One open file and the calls on it.
class File {
  public:
    File(std::unique_ptr<vex::recmgr::Storage> storage, const std::string& name)
        : e_(std::move(storage)) {
        ok_ = e_.Open(pos_, Padded(name, name.size() + 1), 0) == Status::kOk;
    }
    bool ok() const { return ok_; }
    Status Equal(const std::string& key) {
        key_ = Padded(key, 255);
        return e_.GetEqual(pos_, data_, length_, key_, 0);
    }
    Status Next() { return e_.GetNext(pos_, data_, length_, key_, 0); }
    Status Previous() { return e_.GetPrevious(pos_, data_, length_, key_, 0); }
    Status First() { return e_.GetFirst(pos_, data_, length_, key_, 0); }
    Status Last() { return e_.GetLast(pos_, data_, length_, key_, 0); }
    Status Stat() {
        Bytes stat(64);
        uint16_t length = 64;
        return e_.Stat(pos_, stat, length);
    }
    Status Insert(const std::string& key) {
        Bytes record = Padded(key, 48);
        return e_.Insert(pos_, record, key_, 0);
    }

  private:
    Engine e_;
    std::array<uint8_t, 128> pos_{};
    Bytes data_ = Bytes(48), key_ = Bytes(255, ' ');
    uint16_t length_ = 48;
    bool ok_ = false;
};

struct Measure {
    Measure(std::string s, std::string w, std::string z, int b, std::function<int(int)> r)
        : storage(std::move(s)),
          what(std::move(w)),
          size(std::move(z)),
          batch(b),
          run(std::move(r)) {}
    std::string storage, what, size;
    int batch;
    std::function<int(int)> run;  // runs `batch` calls, answers the statuses other than 0
    std::vector<double> us;       // per call, one per round
    int failures = 0;
};

}  // namespace

int main(int argc, char** argv) {
    int rounds = 7, largest = 1000000;
    bool sqlite_only = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
        if (a == "--largest" && i + 1 < argc) largest = std::atoi(argv[++i]);
        if (a == "--sqlite-only") sqlite_only = true;
    }
    std::string templ = (std::filesystem::temp_directory_path() / "recmgr-scale-XXXXXX").string();
    const std::filesystem::path dir = mkdtemp(templ.data());
    const std::string prefix = (dir / ("S" + std::to_string(getpid()) + "-")).string();

    std::vector<Backend> storages = {
        {"SQLite", [] { return std::make_unique<SqliteStorage>(); }, FillSqlite}};
    if (!sqlite_only && !Server().empty())
        storages.push_back(
            {"PostgreSQL",
             [] { return std::make_unique<PgStorage>(PgOptions{.server = Server()}); }, FillPg});

    std::vector<int> sizes = {1000, 100000, 1000000};
    sizes.erase(std::remove_if(sizes.begin(), sizes.end(), [&](int n) { return n > largest; }),
                sizes.end());
    const int dup_records = std::min(100000, largest);
    const std::vector<int> runs = {1, 10, 100, 1000, 10000};

    std::vector<std::unique_ptr<File>> files;
    std::vector<Measure> measures;
    std::mt19937 random(7);
    int serial = 0;
    for (const Backend& s : storages) {
        auto make = [&](int n, int per_value, bool dup) -> File* {
            const std::string name = prefix + std::to_string(++serial) + ".DAT";
            Engine creator(s.make());
            const auto started = Clock::now();
            if (creator.Create(Padded(name, name.size() + 1), Spec(dup), -1) != Status::kOk ||
                !s.fill(name, n, per_value)) {
                std::fprintf(stderr, "%s: could not build %s\n", s.name.c_str(), name.c_str());
                return nullptr;
            }
            std::fprintf(stderr, "%s: %d records (%d per value) built in %.1f s\n", s.name.c_str(),
                         n, per_value,
                         std::chrono::duration<double>(Clock::now() - started).count());
            files.push_back(std::make_unique<File>(s.make(), name));
            return files.back()->ok() ? files.back().get() : nullptr;
        };
        for (int n : sizes) {
            File* f = make(n, 1, false);
            if (!f) return 1;
            const std::string size = std::to_string(n);
            auto random_key = [n, &random]() { return Key(static_cast<int>(random() % n), 1); };
            measures.push_back({s.name, "Get Equal", size, 2000, [f, random_key](int b) {
                                    int bad = 0;
                                    for (int i = 0; i < b; ++i)
                                        bad += f->Equal(random_key()) != Status::kOk;
                                    return bad;
                                }});
            for (bool forwards : {true, false})
                measures.push_back({s.name, forwards ? "Get Next" : "Get Previous", size, 2000,
                                    [f, random_key, forwards](int b) {
                                        int bad = f->Equal(random_key()) != Status::kOk;
                                        for (int i = 0; i < b; ++i) {
                                            Status st = forwards ? f->Next() : f->Previous();
                                            if (st == Status::kEndOfFile)
                                                st = forwards ? f->First() : f->Last();
                                            bad += st != Status::kOk;
                                        }
                                        return bad;
                                    }});
            measures.push_back({s.name, "Stat", size, 500, [f](int b) {
                                    int bad = 0;
                                    for (int i = 0; i < b; ++i)
                                        bad += f->Stat() != Status::kOk;
                                    return bad;
                                }});
            auto next_new = std::make_shared<int>(0);
            measures.push_back({s.name, "Insert (durable)", size, 100, [f, next_new](int b) {
                                    int bad = 0;
                                    for (int i = 0; i < b; ++i)
                                        bad += f->Insert("NEW " + std::to_string((*next_new)++)) !=
                                               Status::kOk;
                                    return bad;
                                }});
        }
        // Get Next through files whose key has 1 to 10,000 records per value (100,000
        // records): from a random place, a batch of steps, as many inside runs as the runs
        // allow.
        for (int per_value : runs) {
            if (per_value > dup_records) continue;
            File* f = make(dup_records, per_value, true);
            if (!f) return 1;
            const int values = dup_records / per_value;
            measures.push_back(
                {s.name, "Get Next, duplicates per value", std::to_string(per_value), 2000,
                 [f, values, per_value, &random](int b) {
                     int bad = f->Equal(Key(static_cast<int>(random() % values) * per_value,
                                            per_value)) != Status::kOk;
                     for (int i = 0; i < b; ++i) {
                         Status st = f->Next();
                         if (st == Status::kEndOfFile) st = f->First();
                         bad += st != Status::kOk;
                     }
                     return bad;
                 }});
        }
    }

    std::printf("rounds: %d, interleaved\n", rounds);
    for (int round = 0; round < rounds; ++round) {
        std::vector<Measure*> order;
        for (Measure& m : measures)
            order.push_back(&m);
        std::shuffle(order.begin(), order.end(), random);
        for (Measure* m : order) {
            const auto started = Clock::now();
            m->failures += m->run(m->batch);
            const double us =
                std::chrono::duration<double, std::micro>(Clock::now() - started).count();
            m->us.push_back(us / m->batch);
        }
    }

    std::printf(
        "\n| storage | measure | records or run | µs per call (median) | lowest–highest round |\n");
    std::printf("|---|---|---|---|---|\n");
    std::map<std::string, double> medians;
    for (Measure& m : measures) {
        std::vector<double> v = m.us;
        std::sort(v.begin(), v.end());
        const double median = v[v.size() / 2];
        medians[m.storage + "|" + m.what + "|" + m.size] = median;
        std::printf("| %s | %s | %s | %.2f | %.2f–%.2f |%s\n", m.storage.c_str(), m.what.c_str(),
                    m.size.c_str(), median, v.front(), v.back(),
                    m.failures ? (" " + std::to_string(m.failures) + " calls not 0").c_str() : "");
    }
    std::printf("\n");
    for (const Backend& s : storages) {
        const std::string dup = s.name + "|Get Next, duplicates per value|10000";
        const std::string unique = s.name + "|Get Next|" + std::to_string(dup_records);
        if (medians.count(dup) && medians.count(unique))
            std::printf("%s: Get Next through 10,000 duplicates / on a unique key: %.2fx\n",
                        s.name.c_str(), medians[dup] / medians[unique]);
        const std::string stat = s.name + "|Stat|1000000";
        if (medians.count(stat))
            std::printf("%s: Stat at 1,000,000 records: %.3f ms\n", s.name.c_str(),
                        medians[stat] / 1000);
    }
    files.clear();
    std::filesystem::remove_all(dir);
    return 0;
}
