// vexrec remove: a file taken away through the storage's own Remove, which refuses while a
// program has the file open (so does its Replace, for copy --replace). Locally that is SQLite's
// exclusive lock, which any other connection to the file prevents; on the server every session that
// has a file open holds the file's advisory lock shared, and the removal takes it alone (waiting at
// most the record manager's lock wait).
#include <string>

#include "programs/vexrec/commands.h"
#include "programs/vexrec/failure.h"
#include "programs/vexrec/file_opening.h"
#include "programs/vexrec/output.h"
#include "programs/vexrec/record_file.h"
#include "vex/recmgr/status.h"

namespace vex::vexrec {

using recmgr::Status;

int RemoveCommand(const Options& o) {
    NeedOperands(o, 1, "remove FILE");
    RecordFile f(ParseLocation(o.operands[0]));
    if (const Status s = f.Remove(); s != Status::kOk) Refused(f, s, "removed");
    Print("removed " + f.name() + "\n");
    return exit_code::kDone;
}

}  // namespace vex::vexrec
