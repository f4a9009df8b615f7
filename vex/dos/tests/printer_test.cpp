#include "vex/dos/printer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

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
    Channels channels{machine};

    // A command in the test's folder, written as a shell script.
    void Command(const std::string& name, const std::string& body) {
        std::filesystem::path file = folder.path() / name;
        TempFolder::Write(file, "#!/bin/sh\n" + body + "\n");
        chmod(file.c_str(), 0755);
    }
    SystemPrinter::Routes Routes(std::vector<std::string> devices = {}) {
        return {std::move(devices), folder.path().string()};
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
        EXPECT_EQ(ErrorOf([&] { channels.PrintLine(8, "line"); }), trouble);
        EXPECT_EQ(ErrorOf([&] { channels.PrintLine(8, "line"); }), trouble);
        EXPECT_EQ(printer.received(), "");
        channels.Close(9);
    }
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
    Command("lp", "cat >> job.txt; echo END >> job.txt");
    Command("lpstat", "echo 'system default destination: desk'");
    SystemPrinter printer(Routes());
    channels.AttachPrinter(printer);
    channels.Open(8, "LPT1:", Mode::Output);
    channels.Open(9, "PRN", Mode::Output);
    channels.PrintLine(8, "one");
    channels.PrintLine(9, "two");
    channels.Close(8);
    EXPECT_FALSE(std::filesystem::exists("job.txt"));
    channels.PrintLine(9, "three");
    channels.Close(9);
    EXPECT_EQ(TempFolder::Read("job.txt"), "one\r\ntwo\r\nthree\r\nEND\n");
}

TEST_F(PrinterTest, WithNoPrinterAtAllTheFirstWriteIsADeviceTimeout) {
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
    SystemPrinter printer(Routes({(folder.path() / "missing").string(), device}));
    channels.AttachPrinter(printer);
    channels.Open(8, "LPT1:", Mode::Output);
    EXPECT_EQ(printer.route(), SystemPrinter::Route::Device);
    channels.PrintLine(8, "one");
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
    channels.PrintLine(8, "two; rm -rf $HOME");
    EXPECT_FALSE(std::filesystem::exists("job.txt"));
    channels.Close(8);
    EXPECT_EQ(TempFolder::Read("job.txt"), "one\r\ntwo; rm -rf $HOME\r\nEND\n");
}

TEST_F(PrinterTest, ARefusedJobIsADeviceErrorAtTheCloseAndIsKeptForTheNextClose) {
    Command("lpr", "exit 1");
    Command("lpstat", "echo 'system default destination: desk'");
    SystemPrinter printer(Routes());
    channels.AttachPrinter(printer);
    channels.Open(8, "LPT1:", Mode::Output);
    channels.PrintLine(8, "report");
    EXPECT_EQ(ErrorOf([&] { channels.Close(8); }), err::kDeviceIoError);
    EXPECT_TRUE(channels.IsOpen(8));
    Command("lpr", "cat >> job.txt");
    channels.Close(8);
    EXPECT_EQ(TempFolder::Read("job.txt"), "report\r\n");
    EXPECT_FALSE(channels.IsOpen(8));
}

TEST_F(PrinterTest, ASpoolerWithoutADefaultDestinationIsNoPrinter) {
    Command("lp", "cat >> job.txt");
    Command("lpstat", "echo 'no system default destination'");
    SystemPrinter printer(Routes());
    channels.AttachPrinter(printer);
    channels.Open(8, "LPT1:", Mode::Output);
    EXPECT_EQ(ErrorOf([&] { channels.PrintLine(8, "x"); }), err::kDeviceTimeout);
    channels.Close(8);
    EXPECT_FALSE(std::filesystem::exists("job.txt"));
}

}  // namespace
}  // namespace vex::dos
