// One file, one name at a time. SQLite keeps a file's write-ahead log and its index beside the
// name the file was opened by ("NAME-wal", "NAME-shm"; a symbolic link is followed first). A
// file with two hard-link names opened by both at once therefore has two logs and two indexes:
// each connection believes it has the file to itself, the logs' changes are folded into the one
// file in any order, and records are lost or the file damaged.
//
// So every connection of the record manager claims the name it opened the file by: a shared
// lock, on an open file description of its own, on one byte of a range far beyond any lock
// SQLite takes, the byte chosen by the name's real path (a hash). Connections through the same
// name share the byte. A file that has more than one link is then refused (85, in use) while a
// lock is held on any other byte of the range: it is open under another of its names. Two
// opens through two names at one moment both see the other's claim, as each claims before it
// looks. A file with one link has one name; it is claimed all the same, for an open through a
// link made later. Hashes of two names falling on one byte (one in a million) go unnoticed, and
// so does everything on a file system that keeps no locks of this kind (nothing is claimed).
#pragma once

#include <string>

#include "vex/recmgr/sqlite/lock_fd.h"
#include "vex/recmgr/status.h"

namespace vex::recmgr::sqlite {

class NameClaim {
  public:
    // Claims `name` for as long as this object holds it: kOk, 85 when the file is open under
    // another of its names, or the status of a file that cannot be opened.
    Status Take(const std::string& name);
    void Release() { fd_.Close(); }

  private:
    LockFd fd_;
};

}  // namespace vex::recmgr::sqlite
