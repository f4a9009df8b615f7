/*
 * These tests write through a real console and machine and check the text that LineBackend sends
 * to a string stream when Present is called. Screen positions become plain lines: rows above the
 * text turn into empty lines, leading columns into blanks, and each line ends in a newline.
 */
#include "programs/mkcust/line_backend.h"

#include <gtest/gtest.h>

#include <sstream>

#include "vex/console/console.h"
#include "vex/pc/machine.h"

namespace vex::mkcust {
namespace {

struct LineBackendTest : ::testing::Test {
    std::ostringstream out;
    LineBackend backend{out};
    pc::Machine machine{backend};
    console::Console con{machine};
};

// The second Present adds nothing, so a row that has gone out is not repeated.
TEST_F(LineBackendTest, APrintedLineGoesOutAsOneLine) {
    con.PrintText("CUSTOMER.MAS file has been successfully created.");
    con.EndLine();
    backend.Present();
    EXPECT_EQ(out.str(), "CUSTOMER.MAS file has been successfully created.\n");
    backend.Present();
    EXPECT_EQ(out.str(), "CUSTOMER.MAS file has been successfully created.\n") << "only once";
}

// Row 3, column 5 gives two empty lines and four blanks before the x. Moving the cursor back up to
// row 2 must not cut row 3 off.
TEST_F(LineBackendTest, RowsGoOutThroughTheLastWrittenWithoutTrailingBlanks) {
    con.Locate(3, 5);
    con.PrintText("x   ");
    con.Locate(2, 1);
    backend.Present();
    EXPECT_EQ(out.str(), "\n\n    x\n");
}

TEST_F(LineBackendTest, EmptyLinesBeforeTheCursorCount) {
    con.EndLine();
    con.EndLine();
    backend.Present();
    EXPECT_EQ(out.str(), "\n\n");
}

TEST_F(LineBackendTest, NothingWrittenIsNothingOut) {
    backend.Present();
    EXPECT_EQ(out.str(), "");
}

// The encoder gets one code at a time and may return several bytes, as it does here for 0xCD. The
// row goes out with a newline although EndLine was never called.
TEST(LineBackend, CodesGoThroughTheEncoder) {
    std::ostringstream out;
    LineBackend backend(out, [](uint8_t code) {
        return code == 0xCD ? std::string("\u2550") : std::string(1, char(code));
    });
    pc::Machine machine(backend);
    console::Console con(machine);
    con.PrintText("a\xCD");
    backend.Present();
    EXPECT_EQ(out.str(), "a\u2550\n");
}

}  // namespace
}  // namespace vex::mkcust
