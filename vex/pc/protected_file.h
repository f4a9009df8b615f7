// Files that nothing of ours but the record manager may write: the one rule that every writer
// asks before it opens (the report channels, vexrec's save file and its targets).
//
// A file is protected by what it is, never by the name it was given: two names of one file (in
// another case, through a symbolic link, a hard link) are one device and inode. It is
//
// - in use by this program: some descriptor of this process is open on it (the record
//   manager's database, a channel's file, the file a tool is reading), so writing it would
//   destroy what the program is working on. Such a file is never opened here to look into it:
//   closing any descriptor of a file drops every POSIX lock the process holds on it, a
//   database's among them;
// - a record-manager file: an SQLite database with the record manager's application id (by its
//   header, or by the header in its write-ahead log while its own file is still empty);
// - a side file of one: the -wal, -shm or -journal beside a record-manager file (the database
//   found by the DOS-name rule, in any case) or beside a file in use here, whether or not the
//   side file exists yet; or a file whose content is an SQLite write-ahead log, rollback journal
//   or shared-memory index, under any name. A side file may hold a database's latest changes.
//
// Paths are the host's (after pc::HostPath); a name that does not exist is protected only as a
// side file. Only regular files are protected: writing a device or a FIFO harms no file.
#pragma once

#include <sys/stat.h>

#include <span>
#include <string>

#include "vex/pc/api.h"

namespace vex::pc {

// Why a file may not be written: not protected, open in this program, a record-manager file, or
// a side file of one (see above).
enum class Protection { kNone, kInUse, kRecordManagerFile, kSideFile };

// Why `host_path` may not be written, or kNone. Descriptors in `except` (those that have the
// file open to write it, such as a redirected standard output) do not make it in use.
VEX_API Protection ProtectionOf(const std::string& host_path, std::span<const int> except = {});
// The reason in words, to follow "it is ": "open in this program", "a record-manager file", ...
VEX_API const char* ProtectionReason(Protection protection);

// Whether a descriptor of this process other than those in `except` is open on `file`.
VEX_API bool OpenInThisProgram(const struct stat& file, std::span<const int> except = {});

}  // namespace vex::pc
