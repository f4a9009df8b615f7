// The library groups vexbrowse is built from, over one machine: the console and its boxes, the
// prompts, the menu bar, the field editor and the form loop, the channels and the
// run-time error handler.
#pragma once

#include "vex/console/boxes.h"
#include "vex/console/console.h"
#include "vex/dos/channels.h"
#include "vex/dos/error_trap.h"
#include "vex/errors/error_handlers.h"
#include "vex/input/field_input.h"
#include "vex/input/form_input.h"
#include "vex/input/menu_bar.h"
#include "vex/pc/machine.h"
#include "vex/prompts/prompts.h"

namespace vex::vexbrowse {

struct Library {
    explicit Library(pc::Machine& m) : machine(m) {}

    pc::Machine& machine;
    dos::ErrorTrap trap;
    console::Console console{machine};
    console::Boxes boxes{console};
    prompts::Prompts prompts{console};
    input::Menu menu{console};
    input::Field field{console};
    input::Form form{field};
    dos::Channels channels{machine};
    errors::ErrorHandlers errors{console, boxes, prompts, trap, channels};
};

}  // namespace vex::vexbrowse
