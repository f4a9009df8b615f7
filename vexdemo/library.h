// The library groups a demonstration program works with, built once for the run over one
// machine. Each group is built on the ones before it.
#pragma once

#include "console/boxes.h"
#include "console/console.h"
#include "datetime/dates.h"
#include "datetime/times.h"
#include "dos/calendar.h"
#include "dos/channels.h"
#include "dos/data_block.h"
#include "dos/error_trap.h"
#include "errors/error_handlers.h"
#include "input/field_input.h"
#include "input/form_input.h"
#include "input/menu_bar.h"
#include "pc/machine.h"
#include "prompts/output_select.h"
#include "prompts/prompts.h"
#include "vexdemo/constant_data.h"
#include "vexdemo/demos.h"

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
