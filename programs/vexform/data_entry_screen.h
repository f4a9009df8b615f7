// vexform's fourth menu item: the customer entry screen shown only to let the form be tried.
// The values an accepted form hands back are dropped; nothing is stored or shown.
#pragma once

#include "programs/vexdemo/frame.h"
#include "programs/vexdemo/library.h"

namespace vex::vexform {

// Runs the customer entry screen; after F10 pauses a quarter of a second, after Esc returns at
// once.
void DataEntryScreen(demo::Library& lib, demo::Frame& frame);

}  // namespace vex::vexform
