// vexrec update: the record whose key has a value, with fields changed, through the record
// manager's Update, so that the change meets every rule a program's change meets (its length,
// unique keys, keys that may not change) and answers the same statuses.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "programs/vexrec/commands.h"
#include "programs/vexrec/failure.h"
#include "programs/vexrec/field_layout.h"
#include "programs/vexrec/output.h"
#include "programs/vexrec/record_by_key.h"
#include "programs/vexrec/record_file.h"

namespace vex::vexrec {

using recmgr::Status;

int UpdateCommand(const Options& o) {
    NeedRecordOperands(o, "update FILE --key N VALUE --layout LAYOUT FIELD=TEXT...", true);
    if (o.layout.empty()) throw Failure(exit_code::kUsage, "update takes --layout LAYOUT");
    const FieldLayout layout = LoadLayout(o.layout);
    // The changes, read before the file is opened: each names a field of the layout.
    std::vector<std::pair<const Field*, std::string>> changes;
    for (size_t i = 2; i < o.operands.size(); ++i) {
        const std::string& change = o.operands[i];
        const size_t eq = change.find('=');
        const Field* field = nullptr;
        for (const Field& f : layout.fields)
            if (eq != std::string::npos && f.name == change.substr(0, eq)) field = &f;
        if (!field)
            throw Failure(exit_code::kUsage,
                          "'" + change + "' is not FIELD=TEXT for a field of the layout");
        changes.emplace_back(field, change.substr(eq + 1));
    }
    RecordFile f(ParseLocation(o.operands[0]));
    Found found = Find(f, o, false, &layout, true);
    std::vector<uint8_t> record = found.record;
    for (const auto& [field, text] : changes)
        if (const std::string wrong = SetField(*field, text, record); !wrong.empty())
            throw Failure(exit_code::kError,
                          "field " + field->name + ": " + wrong + "; nothing was changed");
    // The whole record as its layout has it: every field's value can be written back as it is.
    for (const Field& field : layout.fields) {
        std::vector<uint8_t> again = record;
        if (const std::string wrong = SetField(field, FieldText(field, record), again);
            !wrong.empty() || again != record)
            throw Failure(exit_code::kError,
                          "field " + field.name + ": the record's value does not fit the layout" +
                              (wrong.empty() ? "" : " (" + wrong + ")") + "; nothing was changed");
    }
    std::vector<uint8_t> value(std::max<size_t>(found.value.size(), 1));
    const Status s = f.Update(o.key, record, value);
    if (s == Status::kDuplicateKey)
        throw Failure(exit_code::kRecordManager,
                      f.name() +
                          ": the changed record has a value that another record holds in a "
                          "unique key; nothing was changed (status 5)");
    if (s == Status::kKeyNotModifiable)
        throw Failure(exit_code::kRecordManager,
                      f.name() +
                          ": the change would alter a key that may not change; nothing "
                          "was changed (status 10)");
    f.Expect(s, "updating the record of " + found.shown + " (nothing was changed)");
    Print("updated the record of " + found.shown + " in " + f.name() + "\n");
    return exit_code::kDone;
}

}  // namespace vex::vexrec
