/*
 * Drives Channels from open to close against real files, a headless machine that supplies the
 * screen and the record memory, and a simulated printer. The fixture builds these anew for each
 * test, and its temporary folder is the current one, so plain relative names land there. Failures
 * are compared by number: ErrorOf runs a lambda and gives the run-time error it raised, or 0. Two
 * tests fork, because what they check depends on which process or which user is asking.
 */
#include "vex/dos/channels.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>

#include "vex/dos/runtime_error.h"
#include "vex/dos/tests/error_of.h"
#include "vex/dos/tests/temp_folder.h"
#include "vex/pc/headless.h"

namespace vex::dos {
namespace {

using testing::TempFolder;

using testing::ErrorOf;

class ChannelsTest : public ::testing::Test {
  protected:
    // Members are built in this order and destroyed in reverse: channels is constructed from
    // machine, so machine has to stand before it, and folder outlasts the others.
    TempFolder folder;
    pc::TestMachine machine;
    Channels channels{machine};
    SimulatedPrinter printer;

    void SetUp() override { channels.AttachPrinter(printer); }
};

// --- devices ----------------------------------------------------------------------------------

TEST_F(ChannelsTest, DeviceNamesAreRecognisedInEitherCaseWithOrWithoutTheColon) {
    struct Case {
        const char* name;
        const char* where;  // "nul", "screen" or "printer"
    };
    // The first element names its type so that the loop can deduce the list's type; the bare
    // braces after it could not.
    for (Case c : {Case{"NUL", "nul"},
                   {"nul:", "nul"},
                   {"SCRN:", "screen"},
                   {"scrn:", "screen"},
                   {"CON", "screen"},
                   {"LPT1:", "printer"},
                   {"lpt1", "printer"},
                   {"PRN", "printer"}}) {
        SCOPED_TRACE(c.name);
        // The screen is cleared so that a "hello" from an earlier case cannot count. The printer
        // keeps what it received, so its text is compared with what it held before this case.
        machine.display().Clear();
        std::string before = printer.received();
        channels.Open(8, c.name, Mode::Output);
        channels.PrintLine(8, "hello");
        channels.Close(8);
        bool on_screen = machine.Text(1, 1, 5) == "hello";
        bool printed = printer.received() == before + "hello\r\n";
        EXPECT_EQ(on_screen, std::string(c.where) == "screen");
        EXPECT_EQ(printed, std::string(c.where) == "printer");
        // A name not recognised as a device would have been opened as an ordinary file and left
        // one behind in the folder.
        EXPECT_FALSE(std::filesystem::exists(folder.path() / c.name));
    }
}

TEST_F(ChannelsTest, ScreenWritesAtTheCursorInTheCurrentColourAndEndsLinesLikeEndLine) {
    machine.display().MoveTo(3, 78);
    machine.display().SetAttribute(0x1E);
    channels.Open(8, "SCRN:", Mode::Output);
    channels.Print(8, "abcd");  // wraps after column 80
    // From column 78 the letters a, b and c fill columns 78 to 80, which leaves d for column 1 of
    // row 4.
    EXPECT_EQ(machine.Text(3, 78, 3), "abc");
    EXPECT_EQ(machine.Text(4, 1, 1), "d");
    EXPECT_EQ(machine.Attr(3, 78), 0x1E);
    channels.PrintLine(8, "");  // CR LF: column 1 of the next row
    EXPECT_EQ(machine.display().row(), 5);
    EXPECT_EQ(machine.display().column(), 1);
    // A line that fills the row exactly leaves the cursor at column 1 of the row below.
    channels.PrintLine(8, std::string(80, 'x'));
    // The 80 characters filled row 5. Row 7 here would mean that the wrap and the CR LF had each
    // moved the cursor down.
    EXPECT_EQ(machine.display().row(), 6);
    EXPECT_EQ(machine.display().column(), 1);
    channels.Close(8);
}

TEST_F(ChannelsTest, ScreenShowsControlCodesOtherThanTheLineEndAsGlyphs) {
    machine.display().MoveTo(1, 1);
    channels.Open(8, "SCRN:", Mode::Output);
    // The LF stands before the CR, so the pair is no line end, and the CR is followed by "|". All
    // six bytes therefore take a cell, in columns 1 to 6 of row 1.
    channels.Print(8, std::string("\a\t\n\r|\x1b", 6));
    channels.Print(8, "\r");  // a CR split from its LF still ends the line
    channels.Print(8, "\n");
    channels.Print(8, "\r");  // and a CR that no LF follows shows at the close
    channels.Close(8);
    EXPECT_EQ(machine.Text(1, 1, 6), std::string("\a\t\n\r|\x1b", 6));
    // The split CR LF moved the cursor to row 2, so the last CR, held back until the close, shows
    // in column 1 there.
    EXPECT_EQ(machine.Text(2, 1, 1), "\r");
}

TEST_F(ChannelsTest, ScreenScrollsAtTheBottomInTheCurrentColour) {
    machine.display().MoveTo(25, 1);
    machine.display().SetAttribute(0x02);
    channels.Open(8, "SCRN:", Mode::Output);
    channels.PrintLine(8, "last");
    channels.PrintLine(8, "after");
    channels.Close(8);
    // Each of the two line ends scrolls the screen by one row: "last" goes from row 25 to 24 and
    // then 23, "after" from 25 to 24, and row 25 is left blank in the current colour.
    EXPECT_EQ(machine.Text(23, 1, 4), "last");
    EXPECT_EQ(machine.Text(24, 1, 5), "after");
    EXPECT_EQ(machine.Row(25), std::string(80, ' '));
    EXPECT_EQ(machine.Attr(25, 40), 0x02);
}

TEST_F(ChannelsTest, TheNullDeviceTakesEverythingAndGivesNothing) {
    channels.Open(1, "NUL", Mode::Input);
    // The null device is at its end from the start, so a loop that asks AtEnd first never reads
    // from it.
    EXPECT_TRUE(channels.AtEnd(1));
    EXPECT_EQ(ErrorOf([&] { channels.LineInput(1); }), err::kInputPastEnd);
    channels.Close(1);
    channels.Open(1, "NUL", Mode::Output);
    channels.PrintLine(1, "gone");
    channels.Close(1);
}

// --- names and conditions that cannot be opened -----------------------------------------------

TEST_F(ChannelsTest, OpenFailuresGiveTheRunTimeErrorOfTheirCondition) {
    std::filesystem::create_directory("folder");
    TempFolder::Write("plain.txt", "x");
    struct Case {
        std::string name;
        Mode mode;
        int error;
    };
    // A missing file in a folder that exists is 53, a missing folder 76 in either mode, and a
    // plain file used as a folder counts as a missing folder. The name of 300 letters is longer
    // than the 255 bytes a Linux file name may have.
    for (const Case& c : std::initializer_list<Case>{
             {"", Mode::Output, err::kBadFileName},
             {"MISSING.TXT", Mode::Input, err::kFileNotFound},
             {"NOWHERE/REPORT.TXT", Mode::Output, err::kPathNotFound},
             {"NOWHERE/REPORT.TXT", Mode::Input, err::kPathNotFound},
             {"plain.txt/REPORT.TXT", Mode::Output, err::kPathNotFound},
             {"folder", Mode::Output, err::kPathFileAccess},
             {"folder", Mode::Input, err::kPathFileAccess},
             {"folder", Mode::Append, err::kPathFileAccess},
             {std::string(300, 'A'), Mode::Output, err::kBadFileName},
             {"COM1:", Mode::Output, err::kDeviceUnavailable},
             {"LPT2:", Mode::Output, err::kDeviceUnavailable},
             {"C:REPORT.TXT", Mode::Output, err::kBadFileName},
             {"SCRN:", Mode::Input, err::kBadFileMode},
             {"LPT1:", Mode::Input, err::kBadFileMode},
             {"LPT1:", Mode::Random, err::kBadFileMode},
         }) {
        SCOPED_TRACE(c.name.substr(0, 30));
        EXPECT_EQ(ErrorOf([&] { channels.Open(8, c.name, c.mode); }), c.error);
        // The next case needs this too: channel 8 left open by a failure would answer 55 to every
        // later open.
        EXPECT_FALSE(channels.IsOpen(8));
    }
    // Neither the missing folder nor the drive letter may be dropped from a name so that the
    // report lands in the current folder.
    EXPECT_FALSE(std::filesystem::exists("REPORT.TXT"));
}

TEST_F(ChannelsTest, FileNamesFindTheirFilesAndFoldersInAnyCase) {
    std::filesystem::create_directories("Reports/q1");
    TempFolder::Write("Reports/q1/Sales.txt", "old\r\n");
    channels.Open(8, "REPORTS/Q1/SALES.TXT", Mode::Output);  // as the file-name field leaves it
    channels.PrintLine(8, "new");
    channels.Close(8);
    EXPECT_EQ(TempFolder::Read("Reports/q1/Sales.txt"), "new\r\n");

    // A new file gets the name as written, in the folder found.
    std::string absolute = (folder.path() / "reports/Q1/NEW.TXT").string();
    // The whole path is put in upper case, the temporary folder's own part included, so the search
    // has to match folders from the root down. The lambda takes unsigned char because toupper is
    // undefined for negative values.
    std::transform(absolute.begin(), absolute.end(), absolute.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    channels.Open(8, absolute, Mode::Output);
    channels.Close(8);
    EXPECT_TRUE(std::filesystem::exists("Reports/q1/NEW.TXT"));

    channels.Open(1, "reports/Q1/sales.TXT", Mode::Input);
    EXPECT_EQ(channels.LineInput(1), "new");
    channels.Close(1);
    // The missing part is the folder Q2, so the error is 76 and not 53, although a Sales.txt
    // exists in the folder beside it.
    EXPECT_EQ(ErrorOf([&] { channels.Open(1, "REPORTS/Q2/SALES.TXT", Mode::Input); }),
              err::kPathNotFound);
}

TEST_F(ChannelsTest, NamesAreCodePage437HereAndUtf8OnTheDisk) {
    TempFolder::Write("Gr\u00F6\u00DFe.txt", "x\r\n");
    // The literal is in two pieces because a hex escape takes every hex digit that follows:
    // unsplit, the E of "E.TXT" would join \xE1. Matching Ö to the ö on the disk also needs case
    // folding beyond ASCII.
    channels.Open(1,
                  "GR\x99\xE1"
                  "E.TXT",
                  Mode::Input);  // GRÖßE.TXT as the PC spells it
    EXPECT_EQ(channels.LineInput(1), "x");
    channels.Close(1);
    channels.Open(8,
                  "\x8E"
                  "RGER.TXT",
                  Mode::Output);  // ÄRGER.TXT
    channels.Close(8);
    EXPECT_TRUE(std::filesystem::exists("\u00C4RGER.TXT"));
}

TEST_F(ChannelsTest, FilesTheProgramDependsOnAreNeverReplacedByOutput) {
    // A record-manager file is an SQLite database with the record manager's application id.
    auto database = [](uint32_t application_id) {
        // The length is given because the 16 bytes end in a NUL, at which a string built from the
        // bare literal would stop.
        std::string header("SQLite format 3\0", 16);
        header.resize(4096, '\0');
        // SQLite keeps the application id at offset 68 with the high byte first: 0x12345678 is
        // stored as 12 34 56 78, by shifts of 24, 16, 8 and 0.
        for (int i = 0; i < 4; ++i)
            header[68 + i] = static_cast<char>(application_id >> (24 - 8 * i));
        return header;
    };
    // The two headers differ in the id alone, so the refusal of one and the replacement of the
    // other below must come from the id, not from the file being a database.
    const std::string ours = database(0x56585246), theirs = database(0x12345678);
    TempFolder::Write("CUSTOMER.MAS", ours);
    TempFolder::Write("CUSTOMER.MAS-wal", "changes not yet in the file");
    TempFolder::Write("OTHER.DB", theirs);
    TempFolder::Write("VEXDEMO.BAS", "10 REM\r\n");
    TempFolder::Write("OLD.TXT", "old");
    // A hard link is a second name for the same file. Refusing SAME.BAS while channel 1 reads
    // VEXDEMO.BAS takes a comparison of the files themselves, since the names have nothing in
    // common.
    ASSERT_EQ(link("VEXDEMO.BAS", "SAME.BAS"), 0);
    channels.Open(1, "VEXDEMO.BAS", Mode::Input);  // the file the report copies

    for (const char* name : {"customer.mas", "CUSTOMER.MAS", "./Customer.Mas", "customer.mas-wal",
                             "vexdemo.bas", "SAME.BAS"}) {
        for (Mode mode : {Mode::Output, Mode::Append}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(ErrorOf([&] { channels.Open(8, name, mode); }), err::kPermissionDenied);
            EXPECT_FALSE(channels.IsOpen(8));
        }
    }
    EXPECT_EQ(TempFolder::Read("CUSTOMER.MAS"), ours);
    EXPECT_EQ(TempFolder::Read("CUSTOMER.MAS-wal"), "changes not yet in the file");
    // The refused opens must leave the reading channel as it was, with the source's first line
    // still to come.
    EXPECT_EQ(channels.LineInput(1), "10 REM");
    channels.Close(1);

    // Other files are replaced, as DOS replaces them; the report's source once it is closed.
    for (const char* name : {"other.db", "old.txt", "vexdemo.bas"}) {
        SCOPED_TRACE(name);
        channels.Open(8, name, Mode::Output);
        channels.PrintLine(8, "report");
        channels.Close(8);
    }
    EXPECT_EQ(TempFolder::Read("OTHER.DB"), "report\r\n");
    EXPECT_EQ(TempFolder::Read("OLD.TXT"), "report\r\n");
    EXPECT_EQ(TempFolder::Read("VEXDEMO.BAS"), "report\r\n");
}

TEST_F(ChannelsTest, AFileOpenElsewhereInTheProgramIsRefusedWithoutTouchingItsLocks) {
    // As the record manager holds a database: a descriptor of its own, with a POSIX lock.
    TempFolder::Write("LEDGER.DAT", "records");
    int fd = open("LEDGER.DAT", O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Start and length stay zero, which for a POSIX lock means the whole file.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(fd, F_SETLK, &lock), 0);

    EXPECT_EQ(ErrorOf([&] { channels.Open(8, "ledger.dat", Mode::Output); }),
              err::kPermissionDenied);

    // Any descriptor of the file opened and closed here would have dropped the lock.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int other = open("LEDGER.DAT", O_RDONLY);
        // POSIX locks belong to a process and are not inherited by fork, so the child sees the
        // parent's lock as a stranger's. The parent could not ask this itself, as its own locks
        // never conflict with its requests. F_GETLK overwrites l_type with the type of the
        // blocking lock, or with F_UNLCK when there is none.
        struct flock probe {};
        probe.l_type = F_RDLCK;
        probe.l_whence = SEEK_SET;
        // The child leaves by _exit so that it does not run the test program's exit handlers or
        // flush its buffered output a second time.
        _exit(other >= 0 && fcntl(other, F_GETLK, &probe) == 0 && probe.l_type == F_WRLCK ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the lock was lost";
    close(fd);
    EXPECT_EQ(TempFolder::Read("LEDGER.DAT"), "records");
}

TEST_F(ChannelsTest, AFileInAReadOnlyFolderIsPermissionDenied) {
    std::filesystem::create_directory("locked");
    ASSERT_EQ(chmod("locked", 0555), 0);
    // Permissions do not stop the super-user, so the open is tried as an ordinary user.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group is changed first, because after setuid the process no longer has the right to
        // change it. Status 100 is none of the run-time error numbers, so a failed switch of user
        // cannot pass for the expected 70.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
        pc::TestMachine m;
        Channels c(m);
        // The error number travels back as the exit status, which has room for 0 to 255.
        _exit(ErrorOf([&] { c.Open(8, "locked/REPORT.TXT", Mode::Output); }));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), err::kPermissionDenied);
}

TEST_F(ChannelsTest, ChannelNumbersAndModesAreChecked) {
    // Channel numbers run from 1 to 255, so 0 and 256 are the nearest values outside. A number in
    // range with nothing open on it gives the same error, except at Close.
    EXPECT_EQ(ErrorOf([&] { channels.Open(0, "NUL", Mode::Output); }), err::kBadFileNumber);
    EXPECT_EQ(ErrorOf([&] { channels.Open(256, "NUL", Mode::Output); }), err::kBadFileNumber);
    EXPECT_EQ(ErrorOf([&] { channels.PrintLine(8, "x"); }), err::kBadFileNumber);
    EXPECT_EQ(ErrorOf([&] { channels.LineInput(3); }), err::kBadFileNumber);
    EXPECT_EQ(ErrorOf([&] { channels.Close(300); }), err::kBadFileNumber);
    EXPECT_EQ(ErrorOf([&] { channels.Close(8); }), 0);  // closing a closed channel is no error

    TempFolder::Write("IN.TXT", "line\r\n");
    channels.Open(1, "IN.TXT", Mode::Input);
    // The channel is what is already open here: the null device could be opened on another number.
    EXPECT_EQ(ErrorOf([&] { channels.Open(1, "NUL", Mode::Output); }), err::kFileAlreadyOpen);
    EXPECT_EQ(ErrorOf([&] { channels.PrintLine(1, "x"); }), err::kBadFileMode);
    EXPECT_EQ(ErrorOf([&] { channels.RecordBuffer(1); }), err::kBadFileMode);
    channels.Open(8, "OUT.TXT", Mode::Output);
    EXPECT_EQ(ErrorOf([&] { channels.LineInput(8); }), err::kBadFileMode);
    EXPECT_EQ(ErrorOf([&] { channels.AtEnd(8); }), err::kBadFileMode);
    // A record length of 0 is refused as an illegal argument, even for a device that stores
    // nothing.
    EXPECT_EQ(ErrorOf([&] { channels.Open(2, "NUL", Mode::Random, 0); }),
              err::kIllegalFunctionCall);
    channels.CloseAll();
    EXPECT_FALSE(channels.IsOpen(1));
    EXPECT_FALSE(channels.IsOpen(8));
}

// --- sequential text --------------------------------------------------------------------------

TEST_F(ChannelsTest, LinesAreReadUpToCrLfOrALoneLfAndTheLastLineWithoutALineEnd) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    std::string long_line(20000, 'L');  // longer than one read
    // A CR without an LF stays in the text, and a line end at the very end of the file starts no
    // further empty line: two CR LFs give two lines, not three. With 16383 letters the CR is byte
    // 16384, so a reader taking 16384 bytes at a time meets the LF in its next read.
    for (const Case& c : std::initializer_list<Case>{
             {"", {}},
             {"one\r\ntwo\r\n", {"one", "two"}},
             {"one\ntwo\n", {"one", "two"}},
             {"one\r\ntwo", {"one", "two"}},
             {"\r\n\r\n", {"", ""}},
             {"a\rb\r\n", {"a\rb"}},
             {"tab\there\r\n", {"tab\there"}},
             {long_line + "\r\nend", {long_line, "end"}},
             {std::string(16383, 'c') + "\r\nnext", {std::string(16383, 'c'), "next"}},
         }) {
        SCOPED_TRACE(c.bytes.substr(0, 20));
        TempFolder::Write("IN.TXT", c.bytes);
        channels.Open(1, "IN.TXT", Mode::Input);
        std::vector<std::string> lines;
        while (!channels.AtEnd(1))
            lines.push_back(channels.LineInput(1));
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(ErrorOf([&] { channels.LineInput(1); }), err::kInputPastEnd);
        channels.Close(1);
    }
}

TEST_F(ChannelsTest, OutputEndsLinesWithCrLfAndReachesTheFileAtTheClose) {
    TempFolder::Write("OUT.TXT", "old contents that must go");
    channels.Open(8, "OUT.TXT", Mode::Output);
    channels.PrintLine(8, "first");
    channels.Print(8, "sec");
    channels.PrintLine(8, "ond");
    // The empty file also shows that the old contents went at the open, not at the close.
    EXPECT_EQ(TempFolder::Read("OUT.TXT"), "");  // buffered until the close
    channels.Close(8);
    EXPECT_EQ(TempFolder::Read("OUT.TXT"), "first\r\nsecond\r\n");

    channels.Open(8, "out.txt", Mode::Append);  // the same file, in any case
    channels.PrintLine(8, "other");
    channels.Close(8);
    channels.Open(8, "OUT.TXT", Mode::Append);
    channels.PrintLine(8, "third");
    channels.Close(8);
    EXPECT_EQ(TempFolder::Read("OUT.TXT"), "first\r\nsecond\r\nother\r\nthird\r\n");
    // Append must extend OUT.TXT under the lower-case name; a second file here would mean that the
    // search in any case was skipped.
    EXPECT_FALSE(std::filesystem::exists("out.txt"));
}

TEST_F(ChannelsTest, AReportLongerThanTheBufferArrivesWhole) {
    channels.Open(8, "BIG.TXT", Mode::Output);
    std::string expected;
    // The lines are 8 to 11 bytes long with their CR LF and come to 20,890 bytes, so the buffer is
    // written out during the loop as well as at the close.
    for (int i = 0; i < 2000; ++i) {
        std::string line = "line " + std::to_string(i);
        channels.PrintLine(8, line);
        expected += line + "\r\n";
    }
    channels.Close(8);
    EXPECT_EQ(TempFolder::Read("BIG.TXT"), expected);
}

TEST_F(ChannelsTest, ADiskFullAtTheCloseIsAnErrorThereAndKeepsTheChannel) {
    // Linux opens /dev/full like a file and fails writes to it with "no space left". The line fits
    // in the buffer, so PrintLine succeeds and the error first appears at the close.
    channels.Open(8, "/dev/full", Mode::Output);
    channels.PrintLine(8, "short report");
    EXPECT_EQ(ErrorOf([&] { channels.Close(8); }), err::kDiskFull);
    EXPECT_TRUE(channels.IsOpen(8));
    EXPECT_EQ(ErrorOf([&] { channels.CloseAll(); }), err::kDiskFull);
    // Close and CloseAll raise and keep the channel, so that the close can be tried again.
    // CloseAllAtEnd returns the failures in a list and gives the channel up, as nothing can follow
    // it.
    std::vector<Channels::CloseFailure> failures = channels.CloseAllAtEnd();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].channel, 8);
    EXPECT_EQ(failures[0].number, err::kDiskFull);
    EXPECT_EQ(failures[0].Describe(),
              "Channel 8 (/dev/full) could not be closed: run-time error 61 (Disk full); what it "
              "held is lost");
    EXPECT_FALSE(channels.IsOpen(8));
}

TEST_F(ChannelsTest, ADiskFullAtAWriteIsAnErrorAtThatWrite) {
    channels.Open(8, "/dev/full", Mode::Output);
    std::string line(100, 'x');
    int written = 0, error = 0;
    // The error is assigned inside the condition, so the loop stops at the first failing write and
    // written counts the good ones. With 102 bytes a line, an error before 100 good lines means
    // that the buffer is emptied within 10,200 bytes.
    while (written < 1000 && (error = ErrorOf([&] { channels.PrintLine(8, line); })) == 0)
        ++written;
    EXPECT_EQ(error, err::kDiskFull);
    EXPECT_LT(written, 100);
    // An ordinary close would raise again for the text still held; this one lets the channel go
    // without raising.
    channels.CloseAllAtEnd();
}

// --- random access ----------------------------------------------------------------------------

TEST_F(ChannelsTest, TheNullDeviceGivesARecordBufferInConventionalMemory) {
    uint32_t free_before = machine.arena().FreeBytes();
    channels.Open(1, "NUL", Mode::Random, 185);
    pc::Address work = channels.RecordBuffer(1);
    EXPECT_GE(work.Linear(), pc::Arena::kStart);
    EXPECT_LT(work.Linear() + 185, pc::Arena::kEnd);
    EXPECT_EQ(channels.RecordLength(1), 185);
    EXPECT_LT(machine.arena().FreeBytes(), free_before);
    // Offset 184 is the last byte of a 185-byte record, so the buffer is tried at its far end.
    machine.memory().Write8(work + 184, 0x5A);
    EXPECT_EQ(machine.memory().Read8(work + 184), 0x5A);
    channels.Close(1);
    // The close has to return the whole block to the arena, or repeated opens would use up
    // conventional memory.
    EXPECT_EQ(machine.arena().FreeBytes(), free_before);
}

TEST_F(ChannelsTest, RandomRecordsGoToTheirPlaceInTheFile) {
    channels.Open(2, "DATA.DAT", Mode::Random, 4);
    pc::Address buffer = channels.RecordBuffer(2);
    auto put = [&](long record, const char* bytes) {
        for (int i = 0; i < 4; ++i)
            machine.memory().Write8(buffer + i, bytes[i]);
        channels.PutRecord(2, record);
    };
    // Record n starts at (n - 1) * 4, so record 2 goes to offset 4 while the file is still empty,
    // and record 1 then fills bytes 0 to 3 without disturbing it.
    put(2, "BBBB");
    put(1, "AAAA");
    EXPECT_EQ(TempFolder::Read("DATA.DAT"), "AAAABBBB");
    // The buffer still holds "AAAA" from the last put, so a B can only have come from the file.
    channels.GetRecord(2, 2);
    EXPECT_EQ(machine.memory().Read8(buffer), 'B');
    EXPECT_FALSE(channels.AtEnd(2));
    // Record 3 would start at offset 8, where the file ends. Reading it is no error: the buffer is
    // filled with zeros, and AtEnd turns true.
    channels.GetRecord(2, 3);
    EXPECT_EQ(machine.memory().Read8(buffer), 0);
    EXPECT_TRUE(channels.AtEnd(2));
    EXPECT_EQ(ErrorOf([&] { channels.GetRecord(2, 0); }), err::kBadRecordNumber);
    channels.Close(2);
}

}  // namespace
}  // namespace vex::dos
