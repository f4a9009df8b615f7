// The system date as DOS gives it: the text mm-dd-yyyy of the local date. A test fixes the date
// so that what depends on "today" can be checked.
#pragma once

#include <optional>
#include <string>

#include "vex/pc/api.h"

namespace vex::dos {

// The system date, as the programs read it, or a date fixed for a test.
class VEX_API Calendar {
  public:
    // Today as mm-dd-yyyy: the fixed date when one is set, else the local date of the system.
    std::string DateText() const;

    // From now on DateText gives this date (month 1-12, day 1-31, year 1980-2099, as DOS keeps
    // them); Unfix goes back to the system's date. A date outside those ranges is refused with
    // std::invalid_argument.
    void Fix(int month, int day, int year);
    void Unfix() { fixed_.reset(); }

  private:
    std::optional<std::string> fixed_;
};

}  // namespace vex::dos
