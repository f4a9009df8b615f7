// The status window: what every program runs right after each record-manager call. Success and
// the expected conditions (4, 5, 9, 11, 35, 59, 80, 84, 85) return at once and show nothing; any
// other status draws a framed window at rows 10 to 15, columns 10 to 31, with the message of the
// status's group and the status, operation and key number of the call, and ends the program with
// the window left on the screen.
#pragma once

#include <string_view>

#include "vex/btrieve/btrieve_call.h"
#include "vex/console/console.h"
#include "vex/pc/api.h"

namespace vex::btrieve {

// The one-line message for a status, empty for a status in no group.
VEX_API std::string_view StatusMessage(int status);
// Whether a status is one of the expected conditions above (4, 5, 9, 11, 35, 59, 80, 84, 85),
// for which ShowBtrieveStatus shows nothing.
VEX_API bool ExpectedStatus(int status);

// The status window after a record-manager call.
class VEX_API BtrieveStatus {
  public:
    // The window shows through `console` and reads the call variables of `btrieve`.
    BtrieveStatus(console::Console& console, Btrieve& btrieve)
        : console_(console), btrieve_(btrieve) {}

    // Reads BtrStatus, BtrOp and BtrKeyNum. Returns when the status is 0 or expected; otherwise
    // shows the window and ends the program (dos::ProgramEnd with exit status 3).
    void ShowBtrieveStatus();

  private:
    console::Console& console_;
    Btrieve& btrieve_;
};

}  // namespace vex::btrieve
