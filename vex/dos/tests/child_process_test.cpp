// The child process runner: how a command ended, its output and environment, and that no child
// outlives its owner: one that ignores SIGTERM is killed at the limit, one still running when
// the owner goes (by a return or an exception) is ended, and each is collected (no zombie).
#include "vex/dos/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "vex/dos/ending_signal.h"
#include "vex/dos/program_end.h"

namespace vex::dos {
namespace {

using namespace std::chrono_literals;

// Gone and collected: no process of that number, not even a zombie.
bool Gone(pid_t pid) {
    return kill(pid, 0) != 0 && errno == ESRCH;
}

// A pipe whose write end the children inherit (no close-on-exec): a child says it is ready on
// it, and the test reads that, so that it never waits on the clock.
struct ReadyPipe {
    int fds[2] = {-1, -1};
    ReadyPipe() {
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
    }
    ~ReadyPipe() {
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
    // A shell line that says so on the pipe.
    std::string Say() const { return "echo ready >&" + std::to_string(fds[1]); }
    // Waits for the child's word.
    bool Heard() const {
        char buffer[6] = {};
        return read(fds[0], buffer, sizeof buffer) == 6;
    }
};

// A child blocked reading its standard input from a pipe whose other end the test holds.
struct BlockedInput : ReadyPipe {};

TEST(ChildProcess, ReportsTheExitStatusTheSignalOrThatItCouldNotStart) {
    struct Case {
        const char* script;
        ChildEnd::How how;
        int code;
    } cases[] = {
        {"exit 0", ChildEnd::kExited, 0},
        {"exit 3", ChildEnd::kExited, 3},
        {"kill -USR1 $$", ChildEnd::kSignalled, SIGUSR1},
        {"kill -KILL $$", ChildEnd::kSignalled, SIGKILL},
    };
    for (const Case& c : cases) {
        ChildProcess child({"/bin/sh", "-c", c.script}, {});
        ASSERT_TRUE(child.started()) << c.script;
        const ChildEnd end = child.Wait(60s);
        EXPECT_EQ(end.how, c.how) << c.script;
        EXPECT_EQ(end.code, c.code) << c.script;
        EXPECT_FALSE(child.running());
        EXPECT_TRUE(Gone(child.pid())) << c.script;
    }
    ChildProcess missing({"/no/such/program"}, {});
    EXPECT_FALSE(missing.started());
    EXPECT_EQ(missing.Wait(1s).how, ChildEnd::kGaveUp);
}

TEST(ChildProcess, OutputInputAndEnvironment) {
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(write(in[1], "typed\n", 6), 6);
    close(in[1]);
    ChildProcess child({"/bin/sh", "-c", "read line; echo \"$line $VEX_ONE $LANG\"; echo no >&2"},
                       {in[0], true, {"VEX_ONE=1", "LANG=C"}});
    close(in[0]);
    EXPECT_EQ(child.Wait(60s).how, ChildEnd::kExited);
    EXPECT_EQ(child.output(), "typed 1 C\n");
    // Without capture the output goes nowhere and standard input is empty.
    ChildProcess quiet({"/bin/sh", "-c", "read line || echo empty"}, {});
    EXPECT_EQ(quiet.Wait(60s).code, 0);
    EXPECT_EQ(quiet.output(), "");
}

TEST(ChildProcess, OneThatIgnoresTermIsKilledAtTheLimitAndCollected) {
    ReadyPipe ready;
    BlockedInput input;
    // The child ignores SIGTERM only once it has said so: the trap stands when the limit comes.
    ChildProcess child({"/bin/sh", "-c", "trap '' TERM; " + ready.Say() + "; read never"},
                       {input.fds[0], true, {}});
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(ready.Heard());
    EXPECT_EQ(child.Wait(10ms).how, ChildEnd::kTimedOut);
    EXPECT_FALSE(child.running());
    EXPECT_TRUE(Gone(child.pid()));
}

TEST(ChildProcess, TheOwnerEndsARunningChildWhicheverWayItGoes) {
    for (bool by_exception : {false, true}) {
        ReadyPipe ready;
        BlockedInput input;
        pid_t pid = 0;
        try {
            ChildProcess child({"/bin/sh", "-c", ready.Say() + "; sleep 1000"},
                               {input.fds[0], false, {}});
            pid = child.pid();
            ASSERT_TRUE(ready.Heard());
            ASSERT_FALSE(Gone(pid));
            if (by_exception) throw std::runtime_error("on the way out");
        } catch (const std::runtime_error&) {
        }
        EXPECT_GT(pid, 0);
        EXPECT_TRUE(Gone(pid)) << (by_exception ? "by an exception" : "by the scope's end");
        EXPECT_EQ(RunningCommand(), 0);
    }
}

TEST(ChildProcess, NothingStartsOnceAnEndingSignalIsNoted) {
    NoteEndingSignal(SIGTERM);
    EXPECT_THROW(ChildProcess({"/bin/true"}, {}), ProgramEnd);
    ChildProcess child({"/bin/true"}, {});  // acted on already: not started
    EXPECT_FALSE(child.started());
    ForgetEndingSignal();
}

}  // namespace
}  // namespace vex::dos
