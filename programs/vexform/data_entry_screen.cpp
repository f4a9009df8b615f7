/*
 * Runs the shared customer entry form and lets its boolean result alone decide whether a pause
 * follows.
 */
#include "programs/vexform/data_entry_screen.h"

#include "programs/vexdemo/customer_entry.h"

namespace vex::vexform {

void DataEntryScreen(demo::Library& lib, demo::Frame& frame) {
    if (!demo::CustomerEntry(lib, frame)) return;
    lib.console.Delay(0.25);
}

}  // namespace vex::vexform
