// A program for the hang-up tests: on the terminal it was started from, it writes a report of
// numbered lines to the file its first argument names (they stay in the channel's buffer), shows
// "READY", and then, as its second argument says, waits for a key ("wait") or, after a key,
// draws without end ("draw"), so that a terminal that stops reading blocks its output.
#include <cstring>
#include <string>

#include "vex/console/console.h"
#include "vex/dos/channels.h"
#include "vex/terminal/run.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string file = argv[1], mode = argv[2];
    return vex::terminal::RunOnTerminal("hangup_program", [&](vex::pc::Machine& machine) {
        vex::console::Console con(machine);
        vex::dos::Channels channels(machine);
        channels.Open(8, file, vex::dos::Mode::Output);
        for (int i = 1; i <= 50; ++i)
            channels.PrintLine(8, "report line " + std::to_string(i));
        con.ClearScreen();
        con.PrintText("READY");
        con.WaitForKey();
        if (mode == "wait") return;
        con.ReadKey();
        for (unsigned long n = 0;; ++n) {
            con.Locate(1 + n % 25, 1);
            con.SetColor(static_cast<int>(n % 16), static_cast<int>(n % 8));
            con.PrintText(std::string(80, static_cast<char>('A' + n % 26)));
        }
    });
}
