// mkcust's one job: ask the record manager to create the empty customer file "CUSTOMER.MAS" in
// the current directory, and say in one line how it went. A file that is already there is left
// as it is.
#pragma once

#include "vex/btrieve/btrieve_call.h"
#include "vex/btrieve/status_window.h"
#include "vex/console/console.h"
#include "vex/dos/channels.h"

namespace vex::mkcust {

class CustomerFileMaker {
  public:
    CustomerFileMaker(console::Console& console, dos::Channels& channels, btrieve::Btrieve& btrieve,
                      btrieve::BtrieveStatus& status)
        : console_(console), channels_(channels), btrieve_(btrieve), status_(status) {}

    // Issues the Create and prints its line. Returns the program's exit status: 0 created,
    // exit_status::kFileExists when the file was there already, exit_status::kRecordManager for
    // another status that the status window lets pass. Any other status ends the program in the
    // status window.
    int MakeCustomerFile();

  private:
    console::Console& console_;
    dos::Channels& channels_;
    btrieve::Btrieve& btrieve_;
    btrieve::BtrieveStatus& status_;
};

}  // namespace vex::mkcust
