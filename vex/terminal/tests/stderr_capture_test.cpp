// Standard error caught while the screen is ours, and what of it the user is shown afterwards.
#include "vex/terminal/stderr_capture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace vex::terminal {
namespace {

// Standard error is followed from descriptor 2 to the text the user sees. While a StderrCapture
// lives, writes to descriptor 2 are held, and Release hands them over as one string. Worth then
// turns such a string into prefixed lines, dropping or masking some. The second test gives Worth
// plain strings, so it needs no capture.
TEST(StderrCapture, WhatLibrariesWriteIsCaughtAndStandardErrorComesBack) {
    int before = dup(2);
    ASSERT_GE(before, 0);
    std::string caught;
    {
        StderrCapture capture;
        std::fprintf(stderr,
                     "WARNING: password file \"/home/u/.pgpass\" has group or world "
                     "access\n");
        ASSERT_EQ(write(2, "raw\n", 4), 4);
        const std::string big(300000, 'x');  // more than fits: the writer is not held up
        // The count is ignored because a short write is acceptable here, while a blocking one
        // would hang the test.
        EXPECT_NO_FATAL_FAILURE((void)write(2, big.data(), big.size()));
        caught = capture.Release();
        // The first Release took everything, so a second one yields an empty string.
        EXPECT_EQ(capture.Release(), "");
    }
    EXPECT_EQ(caught.rfind("WARNING: password file", 0), 0u) << caught.substr(0, 80);
    // The leading newline ends the warning, so this also checks that stdio and raw writes keep
    // their order.
    EXPECT_NE(caught.find("\nraw\n"), std::string::npos);
    // Descriptor 2 is the one it was before.
    struct stat a {
    }, b{};
    // Device and inode together identify the open file, which the descriptor number alone cannot.
    ASSERT_EQ(fstat(2, &a), 0);
    ASSERT_EQ(fstat(before, &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(a.st_dev, b.st_dev);
    close(before);
}

TEST(StderrCapture, OnlyWhatMattersIsShownAndNoPassword) {
    // DETAIL appears twice: after LOG it is dropped with its message, after the connection failure
    // it is kept.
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
    EXPECT_EQ(Worth("DEBUG:  a\nDEBUG:  b\n", "vexdemo"), "");

    std::string many;
    for (int i = 0; i < kMaxReplayedLines + 5; ++i)
        many += "line " + std::to_string(i) + "\n";
    const std::string shown = Worth(many, "p");
    EXPECT_NE(shown.find("p: line 0\n"), std::string::npos);
    // Numbering starts at 0, so line kMaxReplayedLines is the first one left out, and 5 remain to
    // be counted.
    EXPECT_EQ(shown.find("p: line " + std::to_string(kMaxReplayedLines) + "\n"), std::string::npos);
    EXPECT_NE(shown.find("(5 more lines"), std::string::npos);
}

}  // namespace
}  // namespace vex::terminal
