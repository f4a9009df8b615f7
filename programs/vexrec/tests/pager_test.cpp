// dump's table through $PAGER: on a terminal when the table is longer than the terminal is high,
// never when it is not longer, never when standard output is not a terminal.
#include <pty.h>
#include <sys/ioctl.h>

#include "programs/vexrec/tests/run_vexrec.h"

namespace vex::vexrec {
namespace {

using namespace vex::vexrec::testing;

// Runs vexrec with a terminal of `rows` rows as its standard input and output; answers what
// the terminal showed.
std::string OnTerminal(const TempFolder& folder, const std::vector<std::string>& args,
                       unsigned short rows) {
    winsize size{};
    size.ws_row = rows;
    size.ws_col = 80;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        if (chdir(folder.path.c_str()) != 0) _exit(126);
        unsetenv("RECMGR_SERVER");
        setenv("PAGER", "cat > PAGED.TXT", 1);
        ExecVexrec(args);
    }
    std::string shown;
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
        shown.append(buffer, static_cast<size_t>(n));
    waitpid(pid, nullptr, 0);
    close(master);
    return shown;
}

TEST(Pager, ALongTableOnATerminalGoesThroughThePagerAndNothingElseDoes) {
    TempFolder folder;
    Records records;
    for (int i = 0; i < 30; ++i)
        records.push_back("Customer " + std::to_string(100 + i) + std::string(18, ' ') +
                          std::string(18, ' '));
    MakeFile(folder / "LONG.MAS", Spec(kCustomer), records);
    MakeFile(folder / "SHORT.MAS", Spec(kCustomer), {records[0], records[1]});

    const std::string shown = OnTerminal(folder, {"dump", "SHORT.MAS", "--layout", "customer"}, 24);
    EXPECT_NE(shown.find("Customer 101"), std::string::npos) << shown;
    EXPECT_FALSE(fs::exists(folder / "PAGED.TXT")) << "a short table went to the pager";

    OnTerminal(folder, {"dump", "LONG.MAS", "--layout", "customer"}, 24);
    const std::string paged = Slurp(folder / "PAGED.TXT");
    EXPECT_EQ(paged.rfind("name ", 0), 0u) << paged;
    EXPECT_NE(paged.find("Customer 129"), std::string::npos) << paged;
    fs::remove(folder / "PAGED.TXT");

    // Into a file, even as a table and with PAGER set: never a pager.
    Outcome file = Shell(folder,
                         "PAGER='cat > PAGED.TXT' \"$VEXREC\" dump LONG.MAS --layout customer "
                         "--format table");
    EXPECT_EQ(file.exit_status, 0) << file.err;
    EXPECT_NE(file.out.find("Customer 129"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder / "PAGED.TXT"));
}

}  // namespace
}  // namespace vex::vexrec
