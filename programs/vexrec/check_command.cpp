// vexrec check: the storage's own check, then every key walked in its order: each record's key
// value against its index, the order, uniqueness and the counts the file keeps. A local file the
// record manager cannot open at all gets the storage's check on a private copy.
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "programs/vexrec/commands.h"
#include "programs/vexrec/damaged_copy.h"
#include "programs/vexrec/failure.h"
#include "programs/vexrec/file_opening.h"
#include "programs/vexrec/output.h"
#include "programs/vexrec/record_file.h"
#include "programs/vexrec/shown.h"

namespace vex::vexrec {

using recmgr::Status;

namespace {

// The findings of SQLite's own check on a private copy of a local file that the record manager
// cannot open (answer 2: damaged where the record manager looks first), so that the owner learns
// what is wrong and that recover can still save what is readable. Nothing when not even a copy
// can be opened: then the record manager's answer is all there is to say.
std::optional<int> CheckUnopened(const RecordFile& f, const Location& where, Status opened) {
    std::optional<DamagedCopy> copy;
    try {
        copy.emplace(HostPathOf(where), f.name(), "it cannot be checked");
    } catch (const Failure&) {
        return std::nullopt;
    }
    // A schema that cannot be read whole still lets the check look at every page it can.
    sqlite3_exec(copy->db(), "PRAGMA writable_schema=1; PRAGMA query_only=1", nullptr, nullptr,
                 nullptr);
    std::vector<std::string> lines;
    sqlite3_stmt* check = nullptr;
    int rc = sqlite3_prepare_v2(copy->db(), "PRAGMA integrity_check", -1, &check, nullptr);
    while (rc == SQLITE_OK && lines.size() < 49) {
        const int step = sqlite3_step(check);
        if (step != SQLITE_ROW) {
            if (step != SQLITE_DONE) rc = step;
            break;
        }
        const unsigned char* line = sqlite3_column_text(check, 0);
        // A row may hold several findings, a line each.
        std::istringstream each(line ? reinterpret_cast<const char*>(line) : "");
        for (std::string text; std::getline(each, text);)
            if (!text.empty() && text != "ok" && !text.starts_with("*** in database"))
                lines.push_back("the storage's own check: " + Shown(text));
    }
    sqlite3_finalize(check);
    if (rc != SQLITE_OK)
        lines.push_back(std::string("the storage's own check stopped: ") + sqlite3_errstr(rc));
    std::string out = f.name() + ": the record manager cannot open it: status " +
                      std::to_string(recmgr::Code(opened)) + " (" +
                      recmgr::StatusMeaning(recmgr::Code(opened)) + "); " +
                      Counted(lines.size(), "finding") + " of the storage's own check";
    out += lines.empty() ? " (its pages are well formed; what the record manager reads first "
                           "is not what it keeps)\n"
                         : ":\n";
    for (const std::string& line : lines)
        out += "  " + line + "\n";
    out += "  vexrec recover " + f.name() + " NEW saves what can still be read into a new file\n";
    Print(out);
    return exit_code::kError;
}

}  // namespace

int CheckCommand(const Options& o) {
    NeedOperands(o, 1, "check FILE");
    const Location where = ParseLocation(o.operands[0]);
    RecordFile f(where);
    std::vector<std::string> findings;
    const auto find = [&findings](const std::string& what) {
        if (findings.size() < 50) findings.push_back(what);
    };
    // A description that does not fit the records: the file does not open, and that is the
    // finding.
    const Status opened = f.Open(true);
    if (opened == Status::kIoError && !f.OpenFault().empty()) {
        Print(f.name() + ": 1 problem found:\n  the file's description: " + f.OpenFault() + "\n");
        return exit_code::kError;
    }
    if (opened == Status::kIoError && !where.server)
        if (std::optional<int> listed = CheckUnopened(f, where, opened)) return *listed;
    f.Expect(opened, "opening it");
    Description d;
    f.Expect(f.Stat(d), "reading its description");
    std::string storage;
    const Status checked = f.CheckStorage(storage);
    if (checked != Status::kOk) {
        // The storage's findings, one a line (it gives them with "; " or line ends between).
        std::string lines = storage;
        for (size_t at; (at = lines.find("; ")) != std::string::npos;)
            lines.replace(at, 2, "\n");
        std::istringstream each(lines);
        for (std::string line; std::getline(each, line);)
            if (!line.empty() && !line.starts_with("*** in database"))
                find("the storage's own check: " + line);
        find("the storage's own check answered status " + std::to_string(recmgr::Code(checked)));
    }

    std::string summary;
    for (size_t k = 0; k < d.spec.keys.size(); ++k) {
        const recmgr::KeySpec& key = d.spec.keys[k];
        std::vector<uint8_t> value(key.length()), previous;
        uint64_t records = 0, distinct = 0;
        const std::string name = "key " + std::to_string(k);
        const Status walked = f.Each(static_cast<int>(k), [&](std::span<const uint8_t> record,
                                                              std::span<const uint8_t> returned) {
            ++records;
            const std::string at = name + ", record " + std::to_string(records);
            if (record.size() != d.spec.record_length) {
                find(at + ": " + std::to_string(record.size()) + " bytes, not the record length");
                return true;
            }
            key.Extract(record, value);
            if (!std::equal(value.begin(), value.end(), returned.begin()))
                find(at + ": the key value in the record is not the one its index holds");
            if (!previous.empty()) {
                const int order = std::memcmp(previous.data(), value.data(), value.size());
                if (order > 0) find(at + ": out of the key's order");
                if (order == 0 && !key.duplicates())
                    find(at + ": a value the key holds twice, though it is unique");
                if (order != 0) ++distinct;
            } else {
                ++distinct;
            }
            previous = value;
            return true;
        });
        if (walked != Status::kOk) {
            // What could be read was checked; the rest of this key cannot be.
            find(name + ": reading its records stopped after record " + std::to_string(records) +
                 ": the record manager answered status " + std::to_string(recmgr::Code(walked)) +
                 " (" + recmgr::StatusMeaning(recmgr::Code(walked)) + ")");
            summary += "; " + name + ": unreadable";
            continue;
        }
        if (records != d.records)
            find(name + ": " + std::to_string(records) +
                 " records in its order, but the file "
                 "counts " +
                 std::to_string(d.records));
        if (distinct != d.distinct[k])
            find(name + ": " + std::to_string(distinct) + " distinct values, but the file counts " +
                 std::to_string(d.distinct[k]));
        summary += "; " + name + ": " + Counted(records, "record") + " in order, " +
                   Counted(distinct, "value");
    }
    if (findings.empty()) {
        Print(f.name() + ": all is well: " + Counted(d.records, "record") + " of " +
              std::to_string(d.spec.record_length) + " bytes" + summary + "; storage: " + storage +
              "\n");
        return exit_code::kDone;
    }
    std::string out = f.name() + ": " + std::to_string(findings.size()) +
                      (findings.size() == 50 ? " or more" : "") + " problems found:\n";
    for (const std::string& line : findings)
        out += "  " + line + "\n";
    Print(out);
    return exit_code::kError;
}

}  // namespace vex::vexrec
