// Items 1 to 3 of the main menu: the date, time and password demonstrations. Each works on rows
// 17 and 18 below the menu box, in the colour the menu left (2 on 0), and leaves the menu itself
// untouched; each ends by blanking columns 10 to 59 of both rows.
//
// The date and time demos edit a field that starts with whatever its cells show, check the text
// and, on a refused text, beep and offer the same field again with the text still in it; Esc
// leaves without a check. A good entry shows its message for half a second. The password demo
// reads a masked entry and then shows what was typed, which is what it demonstrates.
#pragma once

#include "vex/console/console.h"
#include "vex/datetime/dates.h"
#include "vex/datetime/times.h"
#include "vex/input/field_input.h"
#include "vex/prompts/prompts.h"

namespace vex::demo {

class Frame;

class Demos {
  public:
    Demos(console::Console& console, prompts::Prompts& prompts, input::Field& field,
          datetime::Dates& dates, datetime::Times& times)
        : console_(console), prompts_(prompts), field_(field), dates_(dates), times_(times) {}

    void DateDemo();
    void TimeDemo();
    void PasswordDemo();

  private:
    // Prints the prompt, edits the field and checks it until the check takes it or Esc is
    // pressed; then shows the message, pauses and blanks the rows.
    template <typename Check>
    void EditAndCheck(const char* prompt, bool prompt_ends_line, int column, int length,
                      Check check, const char* message);
    void CleanUp();

    console::Console& console_;
    prompts::Prompts& prompts_;
    input::Field& field_;
    datetime::Dates& dates_;
    datetime::Times& times_;
};

// Makes the demos the actions of menu items 1, 2 and 3.
void SetDemoActions(Frame& frame, Demos& demos);

}  // namespace vex::demo
