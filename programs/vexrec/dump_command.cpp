// vexrec dump: every record decoded into fields by a field layout, in the order of one key, as
// CSV, JSON lines or a table (through the pager when it is longer than the terminal).
#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "programs/vexrec/commands.h"
#include "programs/vexrec/csv.h"
#include "programs/vexrec/failure.h"
#include "programs/vexrec/field_layout.h"
#include "programs/vexrec/field_output.h"
#include "programs/vexrec/file_opening.h"
#include "programs/vexrec/output.h"
#include "programs/vexrec/pager.h"
#include "programs/vexrec/record_file.h"

namespace vex::vexrec {

int DumpCommand(const Options& o) {
    NeedOperands(o, 1, "dump FILE --layout LAYOUT [--format csv|jsonl|table] [--key N]");
    if (o.layout.empty()) throw Failure(exit_code::kUsage, "dump takes --layout LAYOUT");
    const std::string format = OutputFormat(o);
    const FieldLayout layout = LoadLayout(o.layout);
    RecordFile f(ParseLocation(o.operands[0]));
    const Description d = Opened(f, true);
    layout.ExpectFits(d.spec.record_length, f.name());
    ExpectKey(f, d, o.key);

    std::vector<std::string> names;
    std::vector<size_t> widths;
    for (const Field& field : layout.fields) {
        names.push_back(field.name);
        widths.push_back(std::max<size_t>(
            field.name.size(), field.type == Field::Type::kHex ? 2 * field.length : field.length));
    }
    // A row of the table: each value padded to its column (the values are code page 437
    // characters, each one column wide).
    const auto table_row = [&](const std::vector<std::string>& values) {
        std::string line;
        for (size_t i = 0; i < values.size(); ++i) {
            size_t shown = 0;
            for (unsigned char c : values[i])
                shown += (c & 0xC0) != 0x80;
            line += values[i];
            if (i + 1 < values.size()) line += std::string(widths[i] - shown + 2, ' ');
        }
        return line + "\n";
    };
    TableOutput table;  // through the pager, when it is longer than the terminal
    if (format == "csv") Emit(CsvLine(names));
    if (format == "table") {
        table.Write(table_row(names));
        std::vector<std::string> rules;
        for (size_t w : widths)
            rules.push_back(std::string(w, '-'));
        table.Write(table_row(rules));
    }
    std::vector<std::string> values(layout.fields.size());
    f.Expect(f.ReadAll(o.key,
                       [&](std::span<const uint8_t> record) {
                           for (size_t i = 0; i < layout.fields.size(); ++i)
                               values[i] = FieldText(layout.fields[i], record);
                           if (format == "csv") {
                               Emit(CsvLine(values));
                           } else if (format == "table") {
                               table.Write(table_row(values));
                           } else {
                               nlohmann::ordered_json line;
                               for (size_t i = 0; i < values.size(); ++i)
                                   line[names[i]] = TypedValue(layout.fields[i], values[i]);
                               Emit(line.dump() + "\n");
                           }
                           return !std::ferror(stdout) && table.good();
                       }),
             "reading its records");
    table.Finish();
    Flushed();
    return exit_code::kDone;
}

}  // namespace vex::vexrec
