// A unit test of a screen of one's own on the headless machine: the project's own console/ and
// dos/ headers beside the library's, a prompt answered by a scripted key, the screen read back.
#include <cstdio>
#include <string>

#include "console/console.h"
#include "dos/channels.h"
#include "vex/console/console.h"
#include "vex/dos/channels.h"
#include "vex/pc/headless.h"
#include "vex/prompts/prompts.h"

int main() {
    vex::pc::TestMachine machine;
    vex::console::Console screen{machine};
    vex::prompts::Prompts prompts{screen};

    screen.Locate(1, 1);
    screen.PrintText(console::Greeting());
    screen.Locate(3, 1);
    screen.PrintText("Print the report? ");
    machine.Type("y");
    const std::string answer = prompts.AskYesNo();

    const bool ok = machine.Text(1, 1, 5) == "Hello" && machine.Text(3, 1, 5) == "Print" &&
                    answer == "Y" && dos::kReportChannel == 3;
    std::printf("%s\n", ok ? "own folders: ok" : "own folders: the screen or the answer is wrong");
    return ok ? 0 : 1;
}
