// Standard error caught while the screen is ours, and what of it the user is shown afterwards.
#include "vex/terminal/stderr_capture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace vex::terminal {
namespace {

TEST(StderrCapture, WhatLibrariesWriteIsCaughtAndStandardErrorComesBack) {
    int before = dup(2);
    ASSERT_GE(before, 0);
    std::string shown;
    {
        StderrCapture capture;
        std::fprintf(stderr,
                     "WARNING: password file \"/home/u/.pgpass\" has group or world "
                     "access\n");
        ASSERT_EQ(write(2, "raw\n", 4), 4);
        shown = capture.Release("p");
        EXPECT_EQ(capture.Release("p"), "");
    }
    EXPECT_EQ(shown,
              "p: WARNING: password file \"/home/u/.pgpass\" has group or world access\n"
              "p: raw\n");
    // Descriptor 2 is the one it was before.
    struct stat a {
    }, b{};
    ASSERT_EQ(fstat(2, &a), 0);
    ASSERT_EQ(fstat(before, &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(a.st_dev, b.st_dev);
    close(before);
}

// More than any pipe holds, written while nobody but the capture reads: every write succeeds
// whole, at once or after the capture's thread has read, and every line is counted.
TEST(StderrCapture, AMebibyteIsTakenWholeAndEveryLineCounted) {
    const int lines = 1024 * 1024 / 100 + 1;  // 100 bytes each: just over 1 MiB
    std::string shown;
    {
        StderrCapture capture;
        int whole = 0;
        for (int i = 0; i < lines; ++i) {
            char line[101];
            std::snprintf(line, sizeof line, "line %-94d\n", i);
            whole += write(2, line, 100) == 100;
        }
        const std::string big(1024 * 1024, 'x');  // and one write of 1 MiB, a line of its own
        const ssize_t n = write(2, big.data(), big.size());
        shown = capture.Release("p");
        EXPECT_EQ(whole, lines);
        EXPECT_EQ(n, ssize_t(big.size()));
    }
    EXPECT_EQ(shown.rfind("p: line 0 ", 0), 0u) << shown.substr(0, 80);
    EXPECT_NE(shown.find("p: line 39 "), std::string::npos);
    EXPECT_EQ(shown.find("p: line 40 "), std::string::npos);
    EXPECT_NE(shown.find("p: (" + std::to_string(lines + 1 - kMaxReplayedLines) +
                         " more lines of messages not shown)\n"),
              std::string::npos)
        << shown.substr(shown.size() > 200 ? shown.size() - 200 : 0);
}

// What is kept is bounded: long lines are cut (never inside a UTF-8 character), and lines
// beyond the first 40 worth showing are only counted, however they come.
TEST(StderrCapture, LongLinesAreCutAndWhatIsKeptIsBounded) {
    Messages m;
    m.Take(std::string(Messages::kMaxLineBytes - 1, 'a') + "\xc3\xbc" + std::string(3000, 'b'));
    m.Take(std::string(5000, 'c') + "\nshort\n");
    const std::string shown = m.Report("p");
    EXPECT_EQ(shown, "p: " + std::string(Messages::kMaxLineBytes - 1, 'a') + "...\np: short\n");

    Messages split;  // the same text in pieces of one byte as in one piece
    const std::string text = "DEBUG:  x\nDETAIL: y\nkept\r\n\n  \nlast";
    for (char c : text)
        split.Take(std::string(1, c));
    EXPECT_EQ(split.Report("p"), Worth(text, "p"));
    EXPECT_EQ(Worth(text, "p"), "p: kept\np: last\n");
}

TEST(StderrCapture, OnlyWhatMattersIsShownAndNoPassword) {
    const std::string captured =
        "DEBUG:  CommitTransaction(1) name: unnamed; blockState: STARTED; state: INPROGRESS\n"
        "DEBUG2:  StartTransaction(1) name: unnamed\n"
        "LOG:  statement: SELECT 1\n"
        "DETAIL:  parameters: $1 = 'secret customer'\n"
        "NOTICE:  table created\n"
        "HINT:  whatever\n"
        "WARNING: password file \"/home/u/.pgpass\" has group or world access; permissions "
        "should be u=rw (0600) or less\n"
        "\n"
        "could not connect: host=db password=hunter2 user=me\n"
        "DETAIL:  what the warning was about\n"
        "ERROR:  relation \"x\" does not exist\n";
    EXPECT_EQ(Worth(captured, "vexdemo"),
              "vexdemo: WARNING: password file \"/home/u/.pgpass\" has group or world access; "
              "permissions should be u=rw (0600) or less\n"
              "vexdemo: could not connect: host=db password=(hidden) user=me\n"
              "vexdemo: DETAIL:  what the warning was about\n"
              "vexdemo: ERROR:  relation \"x\" does not exist\n");
    EXPECT_EQ(Worth("", "vexdemo"), "");
    // No control character reaches the terminal: a message may quote a record's bytes.
    EXPECT_EQ(Worth("ERROR:  key (name)=(\x1b]0;title\x07\x1b[2J\tx\ry\x7f\xC2\x9B"
                    "31m \xC2\xA0\xC3\xA9) exists\r\n",
                    "p"),
              "p: ERROR:  key (name)=(^[]0;title^G^[[2J\tx^My^?\uFFFD"
              "31m \xC2\xA0\xC3\xA9) exists\n");
    // Bytes outside UTF-8: 9Bh (CSI to a terminal of an 8-bit character set) goes, Latin-1's
    // letters stay.
    EXPECT_EQ(Worth("caf\xE9 \x9B"
                    "2J \xE2\x82 \xF0\x9F\x98\x80\n",
                    "p"),
              "p: caf\xE9 \uFFFD"
              "2J \xE2\uFFFD \xF0\x9F\x98\x80\n");
    EXPECT_EQ(Worth("DEBUG:  a\nDEBUG:  b\n", "vexdemo"), "");

    std::string many;
    for (int i = 0; i < kMaxReplayedLines + 5; ++i)
        many += "line " + std::to_string(i) + "\n";
    const std::string shown = Worth(many, "p");
    EXPECT_NE(shown.find("p: line 0\n"), std::string::npos);
    EXPECT_EQ(shown.find("p: line " + std::to_string(kMaxReplayedLines) + "\n"), std::string::npos);
    EXPECT_NE(shown.find("(5 more lines"), std::string::npos);
}

}  // namespace
}  // namespace vex::terminal
