// vexrec recover: the records that can still be read from a damaged local file, into a new file.
//
// The damaged file is only ever read: its bytes (and those of its write-ahead log, which holds
// records already committed) are copied into a private temporary folder, and only that copy is
// opened with SQLite, so nothing is written beside the damaged file, not even a side file
// (damaged_copy.h).
//
// The copy's records are read through SQLite, which checks every page it reads: what it hands
// back was stored so, and nothing is made up. The rows are read around the damage (Walk) and,
// for what the table's tree no longer leads to, from the pages themselves (PageReader): both in
// recover_walk.h, the rows' shape told by the record manager's record format.
// Every record is then
// checked against the description: its length, key 0 as it was stored beside it, and the unique
// keys (a value met twice: the second record is refused). The counts the file kept, when they
// can still be read, say how many records it held, and so how many are lost.
#include <fcntl.h>
#include <sqlite3.h>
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

#include "programs/vexrec/commands.h"
#include "programs/vexrec/damaged_copy.h"
#include "programs/vexrec/description.h"
#include "programs/vexrec/failure.h"
#include "programs/vexrec/input.h"
#include "programs/vexrec/output.h"
#include "programs/vexrec/record_file.h"
#include "programs/vexrec/recover_walk.h"
#include "vex/recmgr/sqlite/record_format.h"
#include "vex/recmgr/sqlite/schema.h"
#include "vex/recmgr/status.h"

namespace vex::vexrec {

using recmgr::Status;

namespace {

using Bytes = std::vector<uint8_t>;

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
    // Found as the record manager finds a file: "customer.mas" is CUSTOMER.MAS.
    const std::string damaged_path = HostPathOf(ParseLocation(damaged));
    const Location target = ParseLocation(o.operands[1]);
    if (!target.server) {
        struct stat a {
        }, b{};
        if (stat(damaged_path.c_str(), &a) == 0 && stat(HostPathOf(target).c_str(), &b) == 0 &&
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

    DamagedCopy copy(damaged_path, damaged, "nothing can be recovered");
    sqlite3* const db = copy.db();
    // Nothing is written to the copy; and a file cut short (its header counting more pages
    // than there are) is read as far as it goes instead of being refused whole.
    sqlite3_exec(db, "PRAGMA query_only=1; PRAGMA writable_schema=1", nullptr, nullptr, nullptr);
    int layout = 0;
    {
        Statement v = Prepare(db, "PRAGMA user_version");
        if (v && sqlite3_step(v.get()) == SQLITE_ROW) layout = sqlite3_column_int(v.get(), 0);
    }
    // The table's own columns tell the layout when the header's number cannot be trusted.
    if (layout != 1 && layout != 2) {
        for (int candidate : {2, 1})
            if (Prepare(db, std::string("SELECT id, ") + recmgr::sqlite::StoredColumns(candidate) +
                                " FROM records LIMIT 0")) {
                layout = candidate;
                break;
            }
    }
    if (layout != 1 && layout != 2)
        throw Failure(exit_code::kError,
                      damaged +
                          ": no table of records can be found in it (its first pages may be "
                          "damaged, or it is not a record-manager file); nothing was recovered");

    // The description the file keeps, when every part of it can still be read and the record
    // manager's rules accept it.
    std::optional<recmgr::FileSpec> stored;
    {
        recmgr::FileSpec read;
        std::string fault;
        if (recmgr::sqlite::ReadSchema(db, read, fault) == SQLITE_OK) stored = read;
    }
    if (!given && !stored)
        throw Failure(exit_code::kError,
                      damaged +
                          ": its description cannot be read; give the one it had with --like "
                          "OTHER (a file of the same kind) or --from DESCRIPTION (stat --json's "
                          "form); nothing was recovered");
    const recmgr::FileSpec spec = given ? *given : *stored;
    std::string description = given ? given_from : "the file's own";
    if (given && stored && !recmgr::SameRecordsAndKeys(*given, *stored))
        description += "; the file's own description, which differs, was not used";
    else if (given && !stored)
        description += "; the file's own could not be read";

    // How the rows hold the records: the record format's word (formats 2 and 3 keep rows alike).
    const std::unique_ptr<recmgr::sqlite::RecordFormat> format =
        recmgr::sqlite::RecordFormat::Of(layout, spec);

    Walk walk(db, *format, spec.keys[0].duplicates());
    walk.Run();
    // The pages themselves, for what the tree no longer leads to.
    const size_t walked = walk.rows.size();
    uint64_t too_long = 0;
    bool pages_read = false;
    if (copy.folded()) {
        PageReader pages(copy.path(), *format);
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
    Bytes record(spec.record_length), value, first, second;
    uint64_t from_pages = 0;
    for (size_t i = 0; i < walk.rows.size(); ++i) {
        const Row& row = walk.rows[i];
        if (!seen_ids.insert(row.id).second) continue;
        if (!row.typed || !format->Join(row.first, row.second, record)) {
            ++wrong_length;
            continue;
        }
        // Overlapping segments of key 0 keep one byte twice: both must agree, that is the
        // record must split into the very columns it was read from.
        format->Split(record, first, second);
        if (first != row.first || second != row.second) {
            ++wrong_key;
            continue;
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
    // The count the file kept of its records, when it keeps one and it can still be read.
    std::optional<sqlite3_int64> counted;
    if (const char* kept = format->kept_count()) {
        Statement c = Prepare(db, kept);
        if (c && sqlite3_step(c.get()) == SQLITE_ROW &&
            sqlite3_column_type(c.get(), 0) == SQLITE_INTEGER)
            counted = sqlite3_column_int64(c.get(), 0);
    }
    copy.Close();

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
    out += "  layout:            " + std::to_string(layout) +
           (copy.had_log() ? ", with its log" : "") + "\n";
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
            : copy.folded() ? "not read one by one: the list of free pages cannot be followed"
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
