// vexrec get: the record (every record, in a key with duplicates) whose key has a value, as a
// hexadecimal view, or decoded by a field layout as CSV, a JSON line or a table of fields.
#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "programs/vexrec/commands.h"
#include "programs/vexrec/csv.h"
#include "programs/vexrec/failure.h"
#include "programs/vexrec/field_layout.h"
#include "programs/vexrec/field_output.h"
#include "programs/vexrec/output.h"
#include "programs/vexrec/record_by_key.h"
#include "programs/vexrec/record_file.h"

namespace vex::vexrec {

namespace {

std::string HexView(std::span<const uint8_t> record) {
    std::string out;
    // A full row takes 5 + 2 + 48 + 1 + 16 + 1 = 73 characters and a null; even a 20-digit offset
    // stays within 128.
    char line[128];
    for (size_t at = 0; at < record.size(); at += 16) {
        std::string hex, text;
        // Runs over 16 places even in a short last row, where three blanks stand for each absent
        // byte, so the text column stays aligned: a 20-byte record's second row has 4 bytes and 36
        // blanks.
        for (size_t i = at; i < at + 16; ++i) {
            if (i < record.size()) {
                char b[4];
                std::snprintf(b, sizeof b, "%02X ", record[i]);
                hex += b;
                const char c = static_cast<char>(record[i]);
                // Bytes outside printable ASCII appear as dots, so a stored 1Bh cannot act on the
                // terminal.
                text +=
                    record[i] >= 0x20 && record[i] < 0x7F ? std::string(1, c) : std::string(1, '.');
            } else {
                hex += "   ";
            }
        }
        // Offsets count from 1, as positions in a layout do: the rows start at 1, 17, 33.
        std::snprintf(line, sizeof line, "%5zu  %s %s\n", at + 1, hex.c_str(), text.c_str());
        out += line;
    }
    return out;
}

}  // namespace

int GetCommand(const Options& o) {
    NeedRecordOperands(o, "get FILE --key N VALUE [--layout L [--format csv|jsonl|table]]", false);
    const std::string format = OutputFormat(o);
    // Tests the option itself, because format has been given a default by now and is never empty.
    if (!o.format.empty() && o.layout.empty())
        throw Failure(exit_code::kUsage, "--format decodes fields: it needs --layout LAYOUT");
    std::optional<FieldLayout> layout;
    if (!o.layout.empty()) layout = LoadLayout(o.layout);
    RecordFile f(ParseLocation(o.operands[0]));
    Found found = Find(f, o, true, layout ? &*layout : nullptr, false);
    // Every record of the value, in the key's order (more than one in a key with duplicates).
    std::vector<std::vector<uint8_t>> records = {found.record};
    if (found.d.spec.keys[static_cast<size_t>(o.key)].duplicates()) {
        // The list is rebuilt from the walk through the key, so the record Find returned is not
        // listed twice.
        records.clear();
        f.Expect(f.Each(o.key,
                        [&](std::span<const uint8_t> r, std::span<const uint8_t> v) {
                            // This form of std::equal reads as many bytes of v as found.value has,
                            // so v must be at least that long.
                            if (std::equal(found.value.begin(), found.value.end(), v.begin()))
                                records.emplace_back(r.begin(), r.end());
                            return true;
                        }),
                 "reading the records of " + found.shown);
    }
    // Output is gathered here and printed once, after the records have been read, so a failure in
    // the walk leaves no partial listing.
    std::string out;
    if (!layout) {
        for (const auto& r : records)
            out += (out.empty() ? "" : "\n") + HexView(r);
        Print(out);
        return exit_code::kDone;
    }
    std::vector<std::string> names;
    size_t widest = 0;
    for (const Field& field : layout->fields) {
        names.push_back(field.name);
        widest = std::max(widest, field.name.size());
    }
    if (format == "csv") out += CsvLine(names);
    for (const auto& r : records) {
        std::vector<std::string> values;
        for (const Field& field : layout->fields)
            values.push_back(FieldText(field, r));
        if (format == "csv") {
            out += CsvLine(values);
        } else if (format == "jsonl") {
            nlohmann::ordered_json line;
            for (size_t i = 0; i < values.size(); ++i)
                line[names[i]] = TypedValue(layout->fields[i], values[i]);
            out += line.dump() + "\n";
        } else {
            // Compares addresses, not contents, so r must stay a reference; two identical records
            // still get a blank line between them.
            if (&r != &records.front()) out += "\n";
            // Values line up two columns after the longest name: with "reference" (9) as the
            // longest, "name" is followed by 9 - 4 + 2 = 7 blanks.
            for (size_t i = 0; i < values.size(); ++i)
                out += names[i] + std::string(widest - names[i].size() + 2, ' ') + values[i] + "\n";
        }
    }
    Print(out);
    return exit_code::kDone;
}

}  // namespace vex::vexrec
