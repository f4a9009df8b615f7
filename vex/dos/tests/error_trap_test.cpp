/*
 * Drives statements through an error trap with and without a handler armed. A handler that returns
 * makes the statement run again, while one that throws ends the attempt and its exception reaches
 * the caller.
 */
#include "vex/dos/error_trap.h"

#include <gtest/gtest.h>

#include "vex/dos/program_end.h"

namespace vex::dos {
namespace {

TEST(ErrorTrap, UnarmedErrorsGoPastTheStatement) {
    ErrorTrap trap;
    int line = 0;
    try {
        trap.Statement([&] {
            // Raise must stay on the line right after this one, or the + 1 no longer gives its
            // location.
            line = __LINE__ + 1;
            Raise(53);
        });
        FAIL();
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), 53);
        EXPECT_EQ(e.location(), line);
        EXPECT_NE(DefaultReport(e).find("Run-time error 53 (File not found) at line"),
                  std::string::npos);
    }
}

TEST(ErrorTrap, AResumedStatementRunsAgainFromItsStart) {
    ErrorTrap trap;
    std::vector<int> seen;
    trap.Arm([&](const RuntimeError& e) { seen.push_back(e.number()); });
    int attempts = 0;
    trap.Statement([&] {
        ++attempts;
        // Attempt 1 raises 24, attempt 2 raises 27 and attempt 3 gets through.
        if (attempts < 3) Raise(attempts == 1 ? 24 : 27);
    });
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(seen, (std::vector<int>{24, 27}));
    EXPECT_FALSE(trap.running());
}

TEST(ErrorTrap, AnErrorInsideTheHandlerEndsWithTheDefaultReport) {
    ErrorTrap trap;
    int calls = 0;
    trap.Arm([&](const RuntimeError&) {
        ++calls;
        Raise(5);
    });
    try {
        trap.Statement([] { Raise(24); });
        FAIL();
    } catch (const RuntimeError& e) {
        // The handler's own 5 comes out in place of 24 and is not handed back to the handler.
        EXPECT_EQ(e.number(), 5);
        EXPECT_TRUE(e.in_handler());
    }
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(trap.running());
}

TEST(ErrorTrap, TheHandlerEndsTheProgramByThrowingProgramEnd) {
    ErrorTrap trap;
    trap.Arm([](const RuntimeError& e) { throw ProgramEnd{exit_status::kRuntimeError, e.what()}; });
    EXPECT_THROW(trap.Statement([] { Raise(61); }), ProgramEnd);
}

}  // namespace
}  // namespace vex::dos
