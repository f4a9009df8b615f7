// The library groups a demonstration program works with, built once for the run over one
// machine. Each group is built on the ones before it.
#pragma once

#include "programs/vexdemo/constant_data.h"
#include "programs/vexdemo/demos.h"
#include "vex/console/boxes.h"
#include "vex/console/console.h"
#include "vex/datetime/dates.h"
#include "vex/datetime/times.h"
#include "vex/dos/calendar.h"
#include "vex/dos/channels.h"
#include "vex/dos/data_block.h"
#include "vex/dos/error_trap.h"
#include "vex/errors/error_handlers.h"
#include "vex/input/field_input.h"
#include "vex/input/form_input.h"
#include "vex/input/menu_bar.h"
#include "vex/pc/machine.h"
#include "vex/prompts/output_select.h"
#include "vex/prompts/prompts.h"

namespace vex::demo {

struct Library {
    explicit Library(pc::Machine& m) : machine(m) {}

    pc::Machine& machine;
    dos::ErrorTrap trap;
    dos::DataBlock data = ConstantData();
    console::Console console{machine};
    console::Boxes boxes{console};
    prompts::Prompts prompts{console};
    input::Menu menu{console};
    input::Field field{console};
    input::Form form{field};
    datetime::Dates dates{data};
    datetime::Times times;
    Demos demos{console, prompts, field, dates, times};
    dos::Calendar calendar;
    dos::Channels channels{machine};
    prompts::OutputSelect output{console, field, channels};
    errors::ErrorHandlers errors{console, boxes, prompts, trap, channels};
};

}  // namespace vex::demo
