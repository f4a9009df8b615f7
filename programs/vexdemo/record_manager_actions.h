// vexdemo's two conversations with the record manager: the check at start-up that it answers
// (a Version call), and menu item 4, which stores the customer typed on the entry screen in
// "CUSTOMER.MAS" (Open, Insert, Close). Every call is followed by the status window, which ends
// the program on an error; a duplicate name (5) is an expected condition and passes silently.
//
// A file that another program holds locked past the record manager's wait (84 or 85 at the Open
// or the Insert) has not taken the customer, so that is never passed over as done: a box
// "Customer File in Use......" says so (rows 14-16, columns 26-55, level 2, with a beep, until a
// key), and the entry screen comes back with what was typed, for F10 to try again or Esc to
// give up.
//
// vexform has none of this: the group is built by vexdemo's main alone, over the shared Library.
#pragma once

#include <functional>
#include <string>

#include "programs/vexdemo/customer_entry.h"
#include "programs/vexdemo/frame.h"
#include "programs/vexdemo/library.h"
#include "vex/btrieve/btrieve_call.h"
#include "vex/btrieve/status_window.h"
#include "vex/btrieve/variables.h"

namespace vex::demo {

class RecordManagerActions {
  public:
    RecordManagerActions(Library& lib, Frame& frame, btrieve::Btrieve& btrieve,
                         btrieve::BtrieveStatus& status);

    // The program's copy of the position block between calls.
    btrieve::ByteString SavedPosBlock;

    // Returns only when the record manager answered with a status the status window lets pass.
    void RecordManagerCheck();
    // The customer entry screen; on F10 the record goes into the customer file.
    void RecordManagerTest();

    // When the status window ends the program: the line that tells the user what happened and
    // what to do (left as an exit note), given the operation and the status; may be empty.
    std::function<std::string(int operation, int status)> advice;

  private:
    void Call(pc::Address data_buffer);
    // The status window after a call, leaving the advice for the status when it ends the run.
    void ShowStatus();
    // Open, Insert and Close of one customer; false when the file was in use and the customer
    // is not in it.
    bool StoreCustomer(const CustomerValues& entry);
    void ShowFileInUse();

    Library& lib_;
    Frame& frame_;
    btrieve::Btrieve& btrieve_;
    btrieve::BtrieveStatus& status_;
};

}  // namespace vex::demo
