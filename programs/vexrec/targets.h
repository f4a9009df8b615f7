// What vexrec may write, asked before anything is opened for writing: the library's rule
// (pc/protected_file.h) for the save file it makes and for the files it loads, copies or creates
// into. A refusal is a Failure (exit status 1) naming the file and why it is protected.
#pragma once

#include <string>

#include "programs/vexrec/record_file.h"

namespace vex::vexrec {

// A save file's place, as typed: refused when that name, or the file a program would reach by
// it in any case, is in use here (the file being saved), a record-manager file or a side file
// of one. `in_use` says what a file in use is ("the file being saved").
void ExpectSaveFileTarget(const std::string& path, const std::string& in_use);

// A file to load, copy or create into through the record manager: it may be a record-manager
// file (that is the job), but never a side file of one, nor a file in use here (the file being
// read, which `in_use` names), nor a file with several hard links (SQLite would keep a log for
// each name). Files on the server are the server's to guard.
void ExpectRecordFileTarget(const Location& where, const std::string& in_use);

// Standard output, when it is a regular file: refused when that file is a record-manager file
// or a side file of one (`vexrec save A.MAS - >> A.MAS`), before anything is written to it.
void ExpectStandardOutputTarget();

}  // namespace vex::vexrec
