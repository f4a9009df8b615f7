// Step 1 as a program: the menu on the terminal, then the item chosen.
#include <string>

#include "step1/menu.h"
#include "vex/prompts/prompts.h"
#include "vex/terminal/run.h"

int main() {
    return vex::terminal::RunOnTerminal("step1", [](vex::pc::Machine& machine) {
        vex::console::Console console{machine};
        vex::console::Boxes boxes{console};
        vex::input::Menu menu{console};
        vex::prompts::Prompts prompts{console};
        const int item = contacts::ChooseItem(console, boxes, menu);
        console.Locate(20, 28);
        console.PrintText("You chose item " + std::to_string(item) + ". Press a key.");
        prompts.WaitKey();
    });
}
