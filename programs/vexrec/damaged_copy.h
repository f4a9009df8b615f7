// A private copy of a local record file that may be damaged, opened with SQLite: what recover
// reads its records from and what check runs the storage's own check on when the record manager
// cannot open the file at all.
//
// The file itself is only ever read: its bytes and those of its write-ahead log (which holds
// records already committed) are copied into a private temporary folder, and only the copy is
// opened, so nothing is written beside the file, not even a side file. The log is the one beside
// the file itself, where every program that writes the file keeps it, not beside a symbolic link
// to it. The copy and its folder go with the object.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>

namespace vex::vexrec {

class DamagedCopy {
  public:
    // Copies the file at `path` (named `shown` in messages) and opens the copy, the log folded
    // in where it can be. Throws Failure when the file cannot be read or the copy made;
    // `what_then` ends the message when SQLite cannot open the copy at all ("nothing can be
    // recovered").
    DamagedCopy(const std::string& path, const std::string& shown, const std::string& what_then);
    ~DamagedCopy();
    DamagedCopy(const DamagedCopy&) = delete;
    DamagedCopy& operator=(const DamagedCopy&) = delete;

    sqlite3* db() const { return db_.get(); }
    // The copy's path (its pages may be read straight from it once the log is folded in).
    const std::string& path() const { return copy_; }
    bool had_log() const { return had_log_; }
    // The copy's pages hold what the file holds: there was no log, or it was folded in whole.
    bool folded() const { return folded_; }
    // Closes the copy (its folder stays until the object goes).
    void Close() { db_.reset(); }

  private:
    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };
    std::string folder_, copy_;
    std::unique_ptr<sqlite3, Closer> db_;
    bool had_log_ = false, folded_ = false;
};

}  // namespace vex::vexrec
