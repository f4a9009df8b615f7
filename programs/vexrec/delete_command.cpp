// vexrec delete: the record whose key has a value, deleted through the record manager's Delete.
#include <optional>
#include <string>

#include "programs/vexrec/commands.h"
#include "programs/vexrec/failure.h"
#include "programs/vexrec/field_layout.h"
#include "programs/vexrec/output.h"
#include "programs/vexrec/record_by_key.h"
#include "programs/vexrec/record_file.h"

namespace vex::vexrec {

int DeleteCommand(const Options& o) {
    NeedRecordOperands(o, "delete FILE --key N VALUE [--layout LAYOUT]", false);
    std::optional<FieldLayout> layout;
    // The layout is loaded before the record file is opened, so a bad one fails first.
    if (!o.layout.empty()) layout = LoadLayout(o.layout);
    RecordFile f(ParseLocation(o.operands[0]));
    Found found = Find(f, o, false, layout ? &*layout : nullptr, true);
    // Delete gets the key number but neither the value nor the record: it depends on the place
    // Find left in `f`, so nothing that moves `f` may come between them.
    f.Expect(f.Delete(o.key), "deleting the record of " + found.shown + " (nothing was changed)");
    Print("deleted the record of " + found.shown + " from " + f.name() + "\n");
    return exit_code::kDone;
}

}  // namespace vex::vexrec
