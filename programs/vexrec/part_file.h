// A save file is written beside its place as "OUT.part-PID" and renamed to OUT once complete, so
// that a save that does not end leaves nothing that looks like a save file. The part file goes
// on every way out the program survives (a failure, a stopping signal); one left by a process
// that was killed outright is removed by the next save to the same place: a part file whose
// process is gone and that nobody holds locked (each save holds its own with flock).
#pragma once

#include <cstdio>
#include <string>

namespace vex::vexrec {

class PartFile {
  public:
    // Removes the stale part files of `target`, then makes this process's own; throws Failure
    // when it cannot.
    explicit PartFile(std::string target);
    ~PartFile();  // removes the part file unless it became the target
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    std::FILE* file() const { return file_; }
    const std::string& path() const { return part_; }
    // Everything written on the disk, then the part file renamed to the target; throws Failure
    // when it cannot (the part file is removed then).
    void Commit();

  private:
    std::string target_, part_;
    std::FILE* file_ = nullptr;
    bool committed_ = false;
};

// Removes the part files of `target` that no running process owns; answers how many. A file
// the library protects (pc/protected_file.h) is never one, whatever its name.
int RemoveStaleParts(const std::string& target);

}  // namespace vex::vexrec
