// Records loaded into a file in one change, from any source (a save file, CSV rows, another
// record-manager file): all of them or, on any failure, none, with the failure said in the
// words of the source.
#pragma once

#include <cstdint>
#include <string>

#include "programs/vexrec/record_file.h"
#include "vex/recmgr/status.h"

namespace vex::vexrec {

// Loads the records `next` gives into `f` in one change, naming `source` in what it says, until
// `next` answers 9 or a stopping signal comes; `count` is the number of records handed on.
// `failure_text` holds the source's own reason when it stopped the load; `*source_status`,
// when given, the status a source that is a record-manager file stopped on. Throws Failure.
void LoadAll(RecordFile& f, const recmgr::StoredFile::RecordSource& next, const std::string& source,
             const std::string& failure_text, uint64_t& count,
             const recmgr::Status* source_status = nullptr);

}  // namespace vex::vexrec
