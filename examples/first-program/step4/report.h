// Step 4: a report to the screen, the printer or a file. SelectOutput asks where and opens
// channel 8 there; the report is written to channel 8 the same way wherever it goes, and closed.
#pragma once

#include <string>
#include <vector>

#include "step2/form.h"
#include "vex/dos/channels.h"
#include "vex/prompts/output_select.h"

namespace contacts {

// Asks at row 20 and writes one line per contact; false when the user backed out with Esc.
inline bool Report(vex::console::Console& console, vex::prompts::OutputSelect& output,
                   vex::dos::Channels& channels, const std::vector<Contact>& list) {
    constexpr int kOut = vex::prompts::OutputSelect::OutputChannel;
    console.Locate(20, 1);
    if (output.SelectOutput() == "X") return false;
    channels.PrintLine(kOut, "Contacts");
    for (const Contact& c : list)
        channels.PrintLine(kOut, c.name + " " + c.phone + " " + c.birthday);
    channels.Close(kOut);  // a file or the printer gets everything at the latest here
    return true;
}

}  // namespace contacts
