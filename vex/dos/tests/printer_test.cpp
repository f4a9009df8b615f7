/*
 * Sends report lines through channels to a simulated printer, a device path or a spooler command,
 * and checks which error each failure gives and which bytes arrive. Shell scripts in a temporary
 * folder play the spooler commands, and a plain file or a pseudo-terminal plays the device. A
 * device gets its data at each write, whereas a spooler gets one job when the last channel on the
 * printer closes. A write or close that fails can be tried again, and the tests compare the whole
 * output to show that nothing is lost or doubled.
 */
#include "vex/dos/printer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>

#include "vex/dos/channels.h"
#include "vex/dos/runtime_error.h"
#include "vex/dos/tests/error_of.h"
#include "vex/dos/tests/temp_folder.h"
#include "vex/pc/headless.h"

namespace vex::dos {
namespace {

using testing::TempFolder;

using testing::ErrorOf;

class PrinterTest : public ::testing::Test {
  protected:
    TempFolder folder;
    pc::TestMachine machine;
    // A printer attached here is a local of the test and is destroyed before this member, so tests
    // close their printer channels before they return.
    Channels channels{machine};

    // A command in the test's folder, written as a shell script.
    void Command(const std::string& name, const std::string& body) {
        // Tests call this again with the same name to change how a command behaves between two
        // closes. The mode is set afterwards because a newly written file is not executable.
        std::filesystem::path file = folder.path() / name;
        TempFolder::Write(file, "#!/bin/sh\n" + body + "\n");
        chmod(file.c_str(), 0755);
    }
    // Passes on the folder that Command writes to, so the scripts there serve as the spooler
    // commands. With no devices given, only the spooler route is left to try.
    SystemPrinter::Routes Routes(std::vector<std::string> devices = {}) {
        return {std::move(devices), folder.path().string()};
    }
};

// Whether the process whose number a file holds has ended (gone, or a zombie waiting for its
// parent), looked at for a few seconds: a process killed is gone a moment later. No file: it
// was never started.
bool Ended(const std::string& pid_file) {
    std::ifstream in(pid_file);
    int pid = 0;
    // A file that holds no number yet counts as never started too.
    if (!(in >> pid)) return true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // The process name stands in parentheses and may itself contain spaces or a parenthesis,
        // so the last one is searched for. In "123 (sleep) Z 1" it is at index 10 and the state
        // letter at 12.
        const size_t close = text.rfind(')');
        if (text.empty() || (close != std::string::npos && text.substr(close + 2, 1) == "Z"))
            return true;
        if (std::chrono::steady_clock::now() > until) return false;
        sched_yield();
    }
}

// A locale variable for the length of a test.
struct Environment {
    std::string name;
    std::string old;
    bool had;
    Environment(std::string n, const char* value) : name(std::move(n)) {
        // The old value is copied before setenv, which may invalidate the pointer from getenv.
        // Whether it was set is kept apart, because an unset variable is not the same as an empty
        // one.
        const char* v = std::getenv(name.c_str());
        had = v != nullptr;
        if (had) old = v;
        setenv(name.c_str(), value, 1);
    }
    ~Environment() {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

TEST_F(PrinterTest, EachTroubleStateIsItsNumberAtTheWriteAndTheLineIsNotTaken) {
    SimulatedPrinter printer;
    channels.AttachPrinter(printer);
    channels.Open(8, "LPT1:", Mode::Output);  // trouble shows only when written to
    for (int trouble : {24, 25, 27, 57}) {
        SCOPED_TRACE(trouble);
        printer.SetTrouble(trouble);
        channels.Open(9, "NUL", Mode::Output);
        // The same line is tried twice to show that trouble without a count stays until it is
        // cleared.
        EXPECT_EQ(ErrorOf([&] { channels.PrintLine(8, "line"); }), trouble);
        EXPECT_EQ(ErrorOf([&] { channels.PrintLine(8, "line"); }), trouble);
        EXPECT_EQ(printer.received(), "");
        channels.Close(9);
    }
    // Four kinds of trouble with two tries each make 8 refusals.
    EXPECT_EQ(printer.refused(), 8);
    printer.SetTrouble(0);
    channels.PrintLine(8, "line");
    channels.Close(8);
    EXPECT_EQ(printer.received(), "line\r\n");
    EXPECT_EQ(printer.jobs(), 1);
    EXPECT_THROW(printer.SetTrouble(61), std::invalid_argument);
}

TEST_F(PrinterTest, TroubleForACountOfWritesClearsByItself) {
    SimulatedPrinter printer;
    channels.AttachPrinter(printer);
    // The second argument is the number of writes to refuse: the first two fail with 27, the third
    // goes through, and only that one is received.
    printer.SetTrouble(27, 2);
    channels.Open(8, "PRN", Mode::Output);
    EXPECT_EQ(ErrorOf([&] { channels.PrintLine(8, "a"); }), 27);
    EXPECT_EQ(ErrorOf([&] { channels.PrintLine(8, "a"); }), 27);
    EXPECT_EQ(ErrorOf([&] { channels.PrintLine(8, "a"); }), 0);
    EXPECT_EQ(printer.trouble(), 0);
    EXPECT_EQ(printer.received(), "a\r\n");
    channels.Close(8);
}

TEST_F(PrinterTest, TwoChannelsOnThePrinterMakeOneJob) {
    // The script appends END once per run, so a second job would show up as a second END in the
    // file.
    Command("lp", "cat >> job.txt; echo END >> job.txt");
    Command("lpstat", "echo 'system default destination: desk'");
    SystemPrinter printer(Routes());
    channels.AttachPrinter(printer);
    channels.Open(8, "LPT1:", Mode::Output);
    channels.Open(9, "PRN", Mode::Output);
    channels.PrintLine(8, "one");
    channels.PrintLine(9, "two");
    channels.Close(8);
    // Channel 9 still holds the printer, so closing channel 8 must not hand over the job yet.
    EXPECT_FALSE(std::filesystem::exists("job.txt"));
    channels.PrintLine(9, "three");
    channels.Close(9);
    EXPECT_EQ(TempFolder::Read("job.txt"), "one\r\ntwo\r\nthree\r\nEND\n");
}

TEST_F(PrinterTest, WithNoPrinterAtAllTheFirstWriteIsADeviceTimeout) {
    // The only device path does not exist and the folder has no spooler scripts, so neither route
    // can be taken. Opening still succeeds, and the error waits for the first write.
    SystemPrinter printer(Routes({(folder.path() / "no-such-device").string()}));
    channels.AttachPrinter(printer);
    channels.Open(8, "LPT1:", Mode::Output);
    EXPECT_EQ(printer.route(), SystemPrinter::Route::None);
    EXPECT_EQ(ErrorOf([&] { channels.PrintLine(8, "x"); }), err::kDeviceTimeout);
    channels.Close(8);
}

TEST_F(PrinterTest, APrinterDeviceThatCanBeOpenedGetsEveryWriteAtOnce) {
    std::string device = (folder.path() / "lp0").string();
    TempFolder::Write(device, "");  // a device without status lines, as far as we can tell
    Command("lp", "cat > never-used");
    Command("lpstat", "echo 'system default destination: desk'");
    // The missing path is passed over and the next one is used. A device that opens wins over the
    // spooler, although a working one is present.
    SystemPrinter printer(Routes({(folder.path() / "missing").string(), device}));
    channels.AttachPrinter(printer);
    channels.Open(8, "LPT1:", Mode::Output);
    EXPECT_EQ(printer.route(), SystemPrinter::Route::Device);
    channels.PrintLine(8, "one");
    // Read while the channel is still open, which shows that the line was not held back until the
    // close.
    EXPECT_EQ(TempFolder::Read(device), "one\r\n");
    channels.PrintLine(8, "two");
    channels.Close(8);
    EXPECT_EQ(TempFolder::Read(device), "one\r\ntwo\r\n");
    EXPECT_FALSE(std::filesystem::exists("never-used"));
}

TEST_F(PrinterTest, TheSpoolerGetsTheReportAsOneJobAtTheClose) {
    Command("lp", "cat >> job.txt; echo END >> job.txt");
    Command("lpstat", "echo 'system default destination: desk'");
    SystemPrinter printer(Routes());
    channels.AttachPrinter(printer);
    channels.Open(8, "LPT1:", Mode::Output);
    EXPECT_EQ(printer.route(), SystemPrinter::Route::Spooler);
    channels.PrintLine(8, "one");
    // The semicolon and the variable must arrive as plain text; a shell given this line would act
    // on them.
    channels.PrintLine(8, "two; rm -rf $HOME");
    EXPECT_FALSE(std::filesystem::exists("job.txt"));
    channels.Close(8);
    EXPECT_EQ(TempFolder::Read("job.txt"), "one\r\ntwo; rm -rf $HOME\r\nEND\n");
}

TEST_F(PrinterTest, ARefusedJobIsADeviceErrorAtTheCloseAndIsKeptForTheNextClose) {
    // With no lp script in the folder, the job has to go through lpr.
    Command("lpr", "exit 1");
    Command("lpstat", "echo 'system default destination: desk'");
    SystemPrinter printer(Routes());
    channels.AttachPrinter(printer);
    channels.Open(8, "LPT1:", Mode::Output);
    channels.PrintLine(8, "report");
    EXPECT_EQ(ErrorOf([&] { channels.Close(8); }), err::kDeviceIoError);
    EXPECT_TRUE(channels.IsOpen(8));
    // The replacement accepts the job, so the second close delivers the text kept from the first
    // without it being printed again.
    Command("lpr", "cat >> job.txt");
    channels.Close(8);
    EXPECT_EQ(TempFolder::Read("job.txt"), "report\r\n");
    EXPECT_FALSE(channels.IsOpen(8));
}

TEST_F(PrinterTest, ASpoolerWithoutADefaultDestinationIsNoPrinter) {
    Command("lp", "cat >> job.txt");
    // An lp command exists, but without a default destination in this answer it must not be used.
    Command("lpstat", "echo 'no system default destination'");
    SystemPrinter printer(Routes());
    channels.AttachPrinter(printer);
    channels.Open(8, "LPT1:", Mode::Output);
    EXPECT_EQ(ErrorOf([&] { channels.PrintLine(8, "x"); }), err::kDeviceTimeout);
    channels.Close(8);
    EXPECT_FALSE(std::filesystem::exists("job.txt"));
}

TEST_F(PrinterTest, TheSpoolerIsAskedInTheCLocaleWhateverTheUsersLocale) {
    Environment language("LC_ALL", "de_DE.UTF-8");
    Command("lp", "cat >> job.txt");
    // A spooler that translates its answer, as real ones do.
    Command("lpstat",
            "if [ \"$LC_ALL\" = C ]; then echo 'system default destination: desk'; "
            "else echo 'Standardziel des Systems: desk'; fi");
    SystemPrinter printer(Routes());
    channels.AttachPrinter(printer);
    channels.Open(8, "LPT1:", Mode::Output);
    EXPECT_EQ(printer.route(), SystemPrinter::Route::Spooler);
    channels.PrintLine(8, "x");
    channels.Close(8);
    EXPECT_EQ(TempFolder::Read("job.txt"), "x\r\n");
}

TEST_F(PrinterTest, ASpoolerThatDoesNotAnswerIsGivenUpAndEnded) {
    using std::chrono::milliseconds;
    // lpstat hangs: no spooler, found out within the wait.
    Command("lp", "cat >> job.txt");
    // The sleep runs in the background so that its own number can be written down, and wait keeps
    // the shell alive. Ended then looks at the shell's child, so stopping the shell alone would
    // not satisfy the test.
    Command("lpstat", "sleep 30 & echo $! > lpstat.pid; wait");
    SystemPrinter::Routes routes = Routes();
    routes.command_wait = milliseconds(300);
    {
        SystemPrinter printer(routes);
        channels.AttachPrinter(printer);
        const auto start = std::chrono::steady_clock::now();
        channels.Open(8, "LPT1:", Mode::Output);
        EXPECT_EQ(printer.route(), SystemPrinter::Route::None);
        EXPECT_EQ(ErrorOf([&] { channels.PrintLine(8, "x"); }), err::kDeviceTimeout);
        // The limit lies well above the 300 ms wait but far below the 30 seconds of the sleep, so
        // it fails if the command is waited out.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        channels.Close(8);
        EXPECT_TRUE(Ended("lpstat.pid"));
    }
    // lp takes the job and never ends: a device timeout at the close, the job kept.
    Command("lpstat", "echo 'system default destination: desk'");
    // The job is read in full before the hang, so the timeout comes from the command not ending.
    // Each run overwrites the file, so the retry leaves a single copy.
    Command("lp", "cat > job.txt; sleep 30 & echo $! > lp.pid; wait");
    SystemPrinter printer(routes);
    channels.AttachPrinter(printer);
    channels.Open(8, "LPT1:", Mode::Output);
    channels.PrintLine(8, "report");
    EXPECT_EQ(ErrorOf([&] { channels.Close(8); }), err::kDeviceTimeout);
    EXPECT_TRUE(channels.IsOpen(8));
    EXPECT_TRUE(Ended("lp.pid"));
    Command("lp", "cat > job.txt");
    channels.Close(8);
    EXPECT_EQ(TempFolder::Read("job.txt"), "report\r\n");
}

// A printer port nobody drains unless the test says so: the slave side of a pseudo-terminal in
// raw mode. A write takes what fits in the terminal's buffer and then finds no room, as a
// printer that stops taking data in the middle of a line.
class StalledPort {
  public:
    StalledPort() {
        // The slave side can be opened only after grantpt and unlockpt. If any of these steps
        // fails, slave_ stays -1 and ready() is false.
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        path_ = ptsname(master_);
        slave_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw{};
        if (slave_ < 0 || tcgetattr(slave_, &raw) != 0) return;
        // Without raw mode the terminal would change line ends on output, and the bytes could not
        // be compared with the report.
        cfmakeraw(&raw);
        tcsetattr(slave_, TCSANOW, &raw);
        // Lets Drain stop when the port is empty; a blocking read would wait for more data.
        fcntl(master_, F_SETFL, O_NONBLOCK);
    }
    ~StalledPort() {
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
    }
    bool ready() const { return slave_ >= 0; }
    const std::string& path() const { return path_; }

    // Takes up to `limit` bytes off the port; what the printer printed is kept.
    void Drain(size_t limit) {
        char buffer[4096];
        while (limit > 0) {
            // A read may return less than asked for, so the loop counts what really came. A limit
            // of 5000 asks for 4096 bytes first and for no more than 904 after a full read.
            ssize_t n = read(master_, buffer, std::min(limit, sizeof buffer));
            if (n <= 0) return;
            printed_.append(buffer, static_cast<size_t>(n));
            limit -= static_cast<size_t>(n);
        }
    }
    const std::string& printed() const { return printed_; }

  private:
    int master_ = -1, slave_ = -1;
    std::string path_, printed_;
};

TEST_F(PrinterTest, RetriedLinesReachThePrinterExactlyOnceWhateverPartEachWriteTook) {
    StalledPort port;
    ASSERT_TRUE(port.ready()) << "no pseudo-terminal: " << std::strerror(errno);
    SystemPrinter::Routes routes = Routes({port.path()});
    // With no time to wait, a full port is reported as a timeout at once.
    routes.write_wait = std::chrono::milliseconds(0);
    SystemPrinter printer(routes);
    channels.AttachPrinter(printer);
    channels.Open(8, "LPT1:", Mode::Output);
    ASSERT_EQ(printer.route(), SystemPrinter::Route::Device);

    // The report's copying loop with the error handler's retry: the failing statement runs
    // again whole until the printer takes it. Between tries the printer prints a random amount
    // (sometimes nothing), so writes are refused after a random part of them, or at once.
    std::mt19937 random(14);
    std::string report;
    int refused = 0;
    for (int n = 0; n < 1500; ++n) {
        std::string line = "line " + std::to_string(n) + " ";
        line.resize(200, static_cast<char>('a' + n % 26));
        report += line + "\r\n";
        for (;;) {
            int error = ErrorOf([&] { channels.PrintLine(8, line); });
            if (error == 0) break;
            ASSERT_EQ(error, err::kDeviceTimeout);
            ++refused;
            // The average of 150 bytes is less than one line, so once the port has filled up many
            // lines need more than one try.
            port.Drain(std::uniform_int_distribution<size_t>(0, 300)(random));
        }
    }
    channels.Close(8);
    // The last lines are still in the terminal's buffer and have to be taken off before comparing.
    port.Drain(report.size());
    EXPECT_GT(refused, 500);
    EXPECT_EQ(port.printed().size(), report.size());
    // Compared inside EXPECT_TRUE so that a failure does not print both texts of about 300 KB.
    EXPECT_TRUE(port.printed() == report) << "some bytes were printed twice or not at all";
}

TEST_F(PrinterTest, AfterAPartlyTakenWriteADifferentWriteGoesOutWhole) {
    StalledPort port;
    ASSERT_TRUE(port.ready());
    SystemPrinter::Routes routes = Routes({port.path()});
    routes.write_wait = std::chrono::milliseconds(0);
    SystemPrinter printer(routes);
    channels.AttachPrinter(printer);
    channels.Open(8, "LPT1:", Mode::Output);
    // One megabyte is far more than the terminal's buffer holds, so the write is sure to stop
    // part-way.
    const std::string big(1 << 20, 'x');
    EXPECT_EQ(ErrorOf([&] { channels.Print(8, big); }), err::kDeviceTimeout);
    // Makes room as well, since the next write would otherwise be refused by the full port.
    port.Drain(big.size());
    const size_t taken = port.printed().size();
    ASSERT_GT(taken, 0u);
    ASSERT_LT(taken, big.size());
    channels.Print(8, "other");  // not the retry: nothing of it was taken before
    channels.Close(8);
    port.Drain(big.size());
    // The rest of the big text is given up, and the new text starts at its first byte, not at the
    // offset the failed write had reached.
    EXPECT_EQ(port.printed(), big.substr(0, taken) + "other");
}

}  // namespace
}  // namespace vex::dos
