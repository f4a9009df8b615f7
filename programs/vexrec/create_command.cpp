// vexrec create: an empty file with another file's description (--like) or one written as JSON
// (--from, stat --json's form).
#include <string>

#include "programs/vexrec/commands.h"
#include "programs/vexrec/description.h"
#include "programs/vexrec/failure.h"
#include "programs/vexrec/file_opening.h"
#include "programs/vexrec/input.h"
#include "programs/vexrec/output.h"
#include "programs/vexrec/record_file.h"
#include "programs/vexrec/targets.h"

namespace vex::vexrec {

using recmgr::Status;

// The description is settled in full before the new file is touched, so a --like file that cannot
// be opened or a --from text that is refused leaves nothing created.
int CreateCommand(const Options& o) {
    NeedOperands(o, 1, "create FILE --like OTHER | --from DESCRIPTION");
    // Both empty and both given compare equal, so this one test refuses a command with neither
    // option as well as one with two.
    if (o.like.empty() == o.from.empty())
        throw Failure(exit_code::kUsage, "create takes one of --like OTHER and --from DESCRIPTION");
    recmgr::FileSpec spec;
    if (!o.like.empty()) {
        RecordFile other(ParseLocation(o.like));
        spec = Opened(other, true).spec;
    } else {
        spec = SpecFromJson(ReadText(o.from, "the description"), InputName(o.from));
    }
    const Location where = ParseLocation(o.operands[0]);
    ExpectRecordFileTarget(where, "");
    RecordFile f(where);
    const Status s = f.Create(spec);
    // An existing file is answered apart from the other statuses, so the message can say that it
    // was left as it was.
    if (s == Status::kFileAlreadyExists)
        throw Failure(exit_code::kError, f.name() + " already exists; nothing was changed");
    f.Expect(s, "creating it");
    Print("created " + f.name() + ", empty\n");
    return exit_code::kDone;
}

}  // namespace vex::vexrec
