#include "vex/dos/exit_notes.h"

#include <algorithm>
#include <utility>

namespace vex::dos {

namespace {
// One program runs in a process, and what it leaves is read once at its very end.
std::vector<std::string>& Notes() {
    static std::vector<std::string> notes;
    return notes;
}
}  // namespace

void LeaveExitNote(std::string line) {
    std::vector<std::string>& notes = Notes();
    if (std::find(notes.begin(), notes.end(), line) == notes.end())
        notes.push_back(std::move(line));
}

std::vector<std::string> TakeExitNotes() {
    return std::exchange(Notes(), {});
}

}  // namespace vex::dos
