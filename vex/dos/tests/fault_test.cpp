// Faults where the channels meet the operating system: a report file whose writes stop part-way
// (the file size limit: a short write, then EFBIG), fail (EIO from a hung-up terminal line) or
// find the disk full, and a printer device that fails or stops taking data. Each is the
// run-time error of its condition at the statement that met it, and the report is never taken
// as written when it was not.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "vex/dos/channels.h"
#include "vex/dos/printer.h"
#include "vex/dos/runtime_error.h"
#include "vex/dos/tests/error_of.h"
#include "vex/dos/tests/temp_folder.h"
#include "vex/pc/headless.h"

namespace vex::dos {
namespace {

using testing::TempFolder;

using testing::ErrorOf;

// Runs f in a child process (so that limits and signals stay there) and gives its exit status,
// or -1 when it did not end by itself within ten seconds.
int InChild(const std::function<int()>& f) {
    pid_t pid = fork();
    if (pid == 0) {
        alarm(10);
        _exit(f());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A terminal line: its name, and the other end, whose close hangs it up (every write on the
// line is then EIO).
struct Line {
    int master = -1;
    std::string name;
    Line() {
        int slave = -1;
        char buffer[128];
        if (openpty(&master, &slave, buffer, nullptr, nullptr) != 0) return;
        close(slave);
        name = buffer;
    }
    void HangUp() {
        if (master >= 0) close(master);
        master = -1;
    }
    ~Line() { HangUp(); }
};

class FaultTest : public ::testing::Test {
  protected:
    TempFolder folder;
    pc::TestMachine machine;
    Channels channels{machine};
};

TEST_F(FaultTest, AReportFileCutShortByTheSizeLimitIsDiskFullAndKeepsWhatWasWritten) {
    // 1000 bytes may be written: the write that crosses the limit is short, the next fails.
    const std::string line(98, 'x');  // 100 bytes with the line end
    int status = InChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        channels.Open(8, "REPORT.TXT", Mode::Output);
        for (int i = 0; i < 30; ++i)
            channels.PrintLine(8, line);  // buffered
        int error = ErrorOf([&] { channels.Close(8); });
        if (error != err::kDiskFull) return 10;
        if (!channels.IsOpen(8)) return 11;  // the report is still held, not dropped
        return 0;
    });
    EXPECT_EQ(status, 0);
    std::string written = TempFolder::Read("REPORT.TXT");
    EXPECT_EQ(written.size(), 1000u);
    EXPECT_EQ(written.substr(0, 100), line + "\r\n");
}

TEST_F(FaultTest, AReportFileOnAHungUpLineIsADeviceIoError) {
    Line line;
    ASSERT_FALSE(line.name.empty());
    channels.Open(8, line.name, Mode::Output);
    channels.PrintLine(8, "lost on the way");
    line.HangUp();
    EXPECT_EQ(ErrorOf([&] { channels.Close(8); }), err::kDeviceIoError);
    EXPECT_TRUE(channels.IsOpen(8));
    EXPECT_EQ(channels.CloseAllAtEnd().size(), 1u);
}

TEST_F(FaultTest, APrinterDeviceThatFailsIsADeviceIoErrorAtTheWrite) {
    for (bool full : {true, false}) {
        SCOPED_TRACE(full ? "a full device" : "a hung-up line");
        Line line;
        ASSERT_FALSE(line.name.empty());
        SystemPrinter printer(
            SystemPrinter::Routes{{full ? "/dev/full" : line.name}, folder.path().string()});
        channels.AttachPrinter(printer);
        channels.Open(8, "LPT1:", Mode::Output);
        ASSERT_EQ(printer.route(), SystemPrinter::Route::Device);
        line.HangUp();
        EXPECT_EQ(ErrorOf([&] { channels.PrintLine(8, "first line"); }), err::kDeviceIoError);
        channels.Close(8);
    }
}

TEST_F(FaultTest, APrinterThatStopsTakingDataIsADeviceTimeoutNotAHang) {
    // A line nobody reads: it takes a few kilobytes, then the device has no more room. The
    // test gives it no time at all to make room again.
    Line line;
    ASSERT_FALSE(line.name.empty());
    int status = InChild([&] {
        SystemPrinter printer(SystemPrinter::Routes{
            {line.name}, folder.path().string(), std::chrono::milliseconds(0)});
        channels.AttachPrinter(printer);
        channels.Open(8, "LPT1:", Mode::Output);
        const std::string text(200, 'p');
        int error = 0;
        for (int i = 0; i < 10000 && error == 0; ++i)
            error = ErrorOf([&] { channels.PrintLine(8, text); });
        channels.CloseAllAtEnd();
        return error;
    });
    EXPECT_EQ(status, err::kDeviceTimeout);
}

}  // namespace
}  // namespace vex::dos
