// Times of day typed as text: two digits of hours, a separator place, two digits of minutes.
// CheckTime decides whether TimeText is acceptable in the layout TimeFormat names and, for a good
// time, yields it as hours x 100 + minutes folded onto a 12-hour dial. It shows nothing, reads no
// key and fails on no text: a rejected text gives TimeBad 1 and TimeNumber 0.
//
//   TimeFormat  separator   hours
//   1           ":"         00-12
//   2           "-"         00-12
//   3           any         00-24
//   4           ":"         00-24
//   5           "-"         00-24        any other code rejects every text
#pragma once

#include <cstdint>
#include <string>

#include "vex/pc/api.h"

namespace vex::datetime {

// The time routine and its shared variables.
class VEX_API Times {
  public:
    std::string TimeText;    // the time to check
    int16_t TimeFormat = 0;  // layout code 1-5
    int16_t TimeBad = 0;     // 0 the time is good, 1 it is not
    int16_t TimeNumber = 0;  // hours x 100 + minutes, less 1200 when above 1200; 0 if rejected

    // Judges TimeText in the layout TimeFormat (1 hh:mm and 2 hh-mm up to 12 hours; 3 any
    // separator, 4 hh:mm and 5 hh-mm up to 24 hours) and sets TimeBad and TimeNumber. Never fails.
    void CheckTime();
};

}  // namespace vex::datetime
