/*
 * Opens record files and turns refusals into messages for the user. Opened returns the description
 * that ExpectKey and ExpectEmptyOrAppend check a request against. MadeForLoad spans a load: Made
 * notes which file was created, and Undo removes it only while the path still leads to that same
 * file.
 */
#include "programs/vexrec/file_opening.h"

#include <unistd.h>

#include <optional>

#include "programs/vexrec/failure.h"
#include "vex/pc/dos_names.h"

namespace vex::vexrec {

using recmgr::Status;

Status OpenToLoad(RecordFile& f) {
    const Status alone = f.Open(false, true);
    // Only the two statuses that mean the file is in use elsewhere lead to the shared attempt;
    // success or any other failure is answered as it is.
    if (alone != Status::kIncompatibleMode && alone != Status::kFileInUse) return alone;
    return f.Open(false);
}

Description Opened(RecordFile& f, bool read_only) {
    f.Expect(read_only ? f.Open(true) : OpenToLoad(f), "opening it");
    Description d;
    f.Expect(f.Stat(d), "reading its description");
    return d;
}

void ExpectKey(const RecordFile& f, const Description& d, int key) {
    if (key < 0 || key >= static_cast<int>(d.spec.keys.size()))
        throw Failure(exit_code::kUsage, f.name() + " has no key " + std::to_string(key));
}

void ExpectEmptyOrAppend(const RecordFile& f, const Description& d, const Options& o) {
    if (d.records == 0 || o.append) return;
    throw Failure(exit_code::kError,
                  f.name() + " already holds " + std::to_string(d.records) +
                      " records; nothing was loaded (--append adds to them; 'vexrec stat " +
                      f.name() + "' shows whether an earlier load went through)");
}

std::string DamageHint(const std::string& name, Status status) {
    if (status != Status::kIoError || ParseLocation(name).server) return {};
    return ". If the file is damaged, vexrec recover " + name +
           " NEW puts the records that can still be read into a new file";
}

void Refused(const RecordFile& f, Status s, const std::string& doing) {
    if (s == Status::kFileInUse || s == Status::kIncompatibleMode)
        throw Failure(exit_code::kRecordManager,
                      f.name() + ": a program has it open (status " +
                          std::to_string(recmgr::Code(s)) + ", " +
                          recmgr::StatusMeaning(recmgr::Code(s)) + "); nothing was " + doing +
                          ". End the program, or close the file there, and try again");
    f.Expect(s, std::string(doing == "removed" ? "removing" : "replacing") + " it (nothing was " +
                    doing + ")");
    // Reached when Expect lets the status pass; the function is declared noreturn, so it must
    // throw here too.
    throw Failure(exit_code::kError, f.name() + ": nothing was " + doing);
}

void MadeForLoad::Made() {
    made_ = true;
    if (where_.server) return;
    if (std::optional<std::string> dos = pc::Utf8ToCp437(where_.name)) path_ = pc::HostPath(*dos);
    // An empty path makes Undo leave the disk alone, since there is no identity to compare with.
    if (stat(path_.c_str(), &made_st_) != 0) path_.clear();
}

std::string MadeForLoad::Undo() {
    made_ = false;
    f_.Close();
    if (where_.server) return "; " + where_.written + ", made by this load, is left empty";
    struct stat st {};
    // Device and inode together identify the file, so another file put at the same path meanwhile
    // is not deleted.
    if (path_.empty() || stat(path_.c_str(), &st) != 0 || st.st_dev != made_st_.st_dev ||
        st.st_ino != made_st_.st_ino)
        return {};
    // The suffix goes after the whole path: data.vex has data.vex-wal. A side file that is not
    // there just makes unlink fail, which is ignored.
    for (const char* side : {"-wal", "-shm", "-journal"})
        unlink((path_ + side).c_str());
    if (unlink(path_.c_str()) != 0) return {};
    return "; " + where_.written + ", made by this load, was removed";
}

}  // namespace vex::vexrec
