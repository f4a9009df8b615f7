// A program for the tests of what reaches a program whose screen is up: it shows "READY",
// writes the number of lines its argument gives, 100 bytes each, to standard error (as a
// library would), then takes keys until Enter and ends with a report of the characters it
// got. A write to standard error that fails or comes out short ends it with status 3.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "vex/console/console.h"
#include "vex/dos/program_end.h"
#include "vex/terminal/run.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const int lines = std::atoi(argv[1]);
    return vex::terminal::RunOnTerminal("screen_program", [&](vex::pc::Machine& machine) {
        vex::console::Console con(machine);
        con.ClearScreen();
        con.PrintText("READY");
        for (int i = 0; i < lines; ++i) {
            char line[101];
            std::snprintf(line, sizeof line, "message %-91d\n", i);
            if (write(2, line, 100) != 100) throw vex::dos::ProgramEnd{3, "a write failed"};
        }
        con.PrintText(" WRITTEN");
        std::string typed;
        for (;;) {
            machine.WaitForKey();
            const std::string key = machine.ReadKey();
            if (key == "\r") break;
            typed += key.size() == 1 ? key : "<" + std::to_string(int(key.back())) + ">";
        }
        throw vex::dos::ProgramEnd{0, "typed: " + typed};
    });
}
