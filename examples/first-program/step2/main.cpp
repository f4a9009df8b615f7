// Step 2 as a program: the form, then the name typed.
#include "step2/form.h"
#include "vex/prompts/prompts.h"
#include "vex/terminal/run.h"

int main() {
    return vex::terminal::RunOnTerminal("step2", [](vex::pc::Machine& machine) {
        vex::console::Console console{machine};
        vex::input::Field field{console};
        vex::input::Form form{field};
        vex::prompts::Prompts prompts{console};
        // With no start contact or field given, the three fields open blank and editing begins at
        // field 1, the name.
        const auto contact = contacts::EnterContact(console, form);
        console.Locate(20, 10);
        // Esc leaves the optional empty, so it is tested before the name is read.
        console.PrintText(contact ? "Kept: " + contact->name : std::string("Dropped."));
        prompts.WaitKey();
    });
}
