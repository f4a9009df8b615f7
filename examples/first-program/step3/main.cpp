// Step 3 as a program: the form until its birthday is a date, then the day of the year.
#include <string>

#include "step3/date_check.h"
#include "vex/prompts/prompts.h"
#include "vex/terminal/run.h"

int main() {
    return vex::terminal::RunOnTerminal("step3", [](vex::pc::Machine& machine) {
        vex::console::Console console{machine};
        vex::input::Field field{console};
        vex::input::Form form{field};
        vex::prompts::Prompts prompts{console};
        vex::dos::DataBlock data = contacts::ConstantData();
        vex::datetime::Dates dates{data};
        if (auto contact = contacts::EnterCheckedContact(console, form, dates)) {
            console.Locate(20, 10);
            console.PrintText("Born on day " +
                              std::to_string(*contacts::JulianOf(dates, contact->birthday) % 1000) +
                              " of the year.");
            prompts.WaitKey();
        }
    });
}
