// Opening a record-manager file for a command, and the answers the commands share about it: the
// file opened with its description read, a key number checked against it, a target that holds
// records refused unless the load adds to them, the file a load made taken away again when the
// load fails, and the words for a refused Remove or Replace or a damaged file.
#pragma once

#include <sys/stat.h>

#include <string>

#include "programs/vexrec/commands.h"
#include "programs/vexrec/record_file.h"
#include "vex/recmgr/status.h"

namespace vex::vexrec {

// Opens a file to load into: alone with it when nobody else has it open (the storage's fastest
// way), else shared.
recmgr::Status OpenToLoad(RecordFile& f);

// The file opened (read-only, or to load into) and its description; throws Failure when
// either fails.
Description Opened(RecordFile& f, bool read_only);

// Throws a usage Failure when the file described has no key `key`.
void ExpectKey(const RecordFile& f, const Description& d, int key);

// The target of a load refused when it already holds records, unless the load adds to them
// (--append): a load run again after one that was stopped cannot double the file.
void ExpectEmptyOrAppend(const RecordFile& f, const Description& d, const Options& o);

// For a status 2 while reading the local file `name`: how to read what can still be read.
std::string DamageHint(const std::string& name, recmgr::Status status);

// The answer to a Remove or Replace that was refused; `doing` is "removed" or "changed".
[[noreturn]] void Refused(const RecordFile& f, recmgr::Status s, const std::string& doing);

// A file that a load made because none was there: removed again when the load fails, so that
// the place is as it was before. A file on the server stays, empty (the record manager has no
// way to remove one); the failure says so.
class MadeForLoad {
  public:
    MadeForLoad(RecordFile& f, const Location& where) : f_(f), where_(where) {}
    void Made();
    bool made() const { return made_; }
    // Undoes the making; says what became of the file, for the failure's message.
    std::string Undo();

  private:
    RecordFile& f_;
    Location where_;
    bool made_ = false;
    std::string path_;
    struct stat made_st_ {};
};

}  // namespace vex::vexrec
