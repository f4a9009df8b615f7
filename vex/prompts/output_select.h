// The output destination question: the user sends a report to the screen, the printer or a
// file with one key, and channel 8 is opened there, so that the report is written the same way
// wherever it goes. For a file the name is edited in a field after "File name:  ". Esc at the
// question or in the name field backs out with nothing opened.
//
// Opening can fail (a name the system rejects, a folder that does not exist, channel 8 already
// open): that is the open's run-time error, and it names the caller's statement. Printer trouble
// shows only when the report is written.
#pragma once

#include <cstdint>
#include <string>

#include "vex/console/console.h"
#include "vex/dos/channels.h"
#include "vex/input/field_input.h"
#include "vex/pc/api.h"

namespace vex::prompts {

// The output destination question and its shared variables.
class VEX_API OutputSelect {
  public:
    static constexpr int OutputChannel = 8;  // the channel a report is written to

    // Asks through `console`, edits a file name with `field` and opens channel 8 among `channels`.
    OutputSelect(console::Console& console, input::Field& field, dos::Channels& channels)
        : console_(console), field_(field), channels_(channels) {}

    std::string PrinterDevice;  // the device opened for the printer ("LPT1:")
    std::string OutputChoice;   // the key taken at the question, as typed; "x" after Esc
    int16_t PageLines = 0;      // lines per page: 22 on the screen, 60 on paper or in a file

    // Asks, opens channel 8 and returns "S", "P", "F", or "X" after Esc. The caller has placed
    // the cursor where the question goes, and closes the channel when the report is written.
    // Reads PrinterDevice; sets OutputChoice and PageLines, and uses the field editor's
    // variables for the file name.
    std::string SelectOutput(console::Where where = console::Where::current());

  private:
    console::Console& console_;
    input::Field& field_;
    dos::Channels& channels_;
};

}  // namespace vex::prompts
