/*
 * Runs one all-or-nothing insert over a caller's record source and turns the status it ends with
 * into a Failure told in the caller's words.
 */
#include "programs/vexrec/load_all.h"

#include "programs/vexrec/failure.h"
#include "programs/vexrec/output.h"
#include "programs/vexrec/progress.h"

namespace vex::vexrec {

using recmgr::Status;

// `failure_text` and `*source_status` are read only after InsertAll has returned, so `next` can
// fill them during the load through variables it shares with the caller.
void LoadAll(RecordFile& f, const recmgr::StoredFile::RecordSource& next, const std::string& source,
             const std::string& failure_text, uint64_t& count, const Status* source_status) {
    // A stopping signal ends the source at its next record.
    const Status s = f.InsertAll(
        [&next](std::span<const uint8_t>& record) {
            return StopRequested() ? Status::kInvalidOperation : next(record);
        },
        count);
    if (s == Status::kOk) return;
    // Asked before the other causes: on a signal the wrapper above answers kInvalidOperation,
    // which would otherwise be told as a failed load of some record.
    if (StopRequested()) Stopped("nothing was loaded into " + f.name());
    if (!failure_text.empty())
        // A source that is a record-manager file stopped on its own status: exit status 3.
        throw Failure(source_status && *source_status != Status::kOk ? exit_code::kRecordManager
                                                                     : exit_code::kError,
                      failure_text + "; nothing was loaded into " + f.name());
    if (s == Status::kDuplicateKey)
        throw Failure(exit_code::kRecordManager,
                      "record " + std::to_string(count) + " of " + source +
                          " has a key value that " + f.name() +
                          " already holds in a unique key (or an earlier record has it); "
                          "nothing was loaded (status 5)");
    f.Expect(s,
             "loading record " + std::to_string(count) + " of " + source + " (nothing was loaded)");
}

}  // namespace vex::vexrec
