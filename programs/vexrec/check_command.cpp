// vexrec check: the storage's own check, then every key walked in its order: each record's key
// value against its index, the order, uniqueness and the counts the file keeps.
#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "programs/vexrec/commands.h"
#include "programs/vexrec/failure.h"
#include "programs/vexrec/file_opening.h"
#include "programs/vexrec/output.h"
#include "programs/vexrec/record_file.h"

namespace vex::vexrec {

using recmgr::Status;

int CheckCommand(const Options& o) {
    NeedOperands(o, 1, "check FILE");
    RecordFile f(ParseLocation(o.operands[0]));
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
