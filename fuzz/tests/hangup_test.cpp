// The terminal hung up under a running program: while it waits for a key, and while it draws
// with its output blocked because the terminal stopped reading. Either way the program ends as
// SIGHUP ends it (status 129), and the report it had written to a file, still in the channel's
// buffer, is in the file whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string Expected() {
    std::string s;
    for (int i = 1; i <= 50; ++i)
        s += "report line " + std::to_string(i) + "\r\n";
    return s;
}

// Reads what the program shows until `text` has appeared; false after five seconds without.
bool ReadUntil(int master, const std::string& text) {
    std::string seen;
    while (seen.find(text) == std::string::npos) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0) return false;
        char buffer[4096];
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) return false;
        seen.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

std::string Contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The system call a process is in ("1 0x1 ..." is a write to standard output), from /proc.
std::string SystemCall(pid_t pid) {
    return Contents("/proc/" + std::to_string(pid) + "/syscall");
}

class HangUp : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vex-hangup-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        report = folder / "REPORT.TXT";
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path folder, report;
};

TEST_P(HangUp, EndsTheProgramWithNothingLostFromItsFiles) {
    const std::string mode = GetParam();
    winsize size{25, 80, 0, 0};
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("TERM", "xterm", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        int errors = open((folder / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(errors, 2);
        execl(HANGUP_PROGRAM, HANGUP_PROGRAM, report.c_str(), mode.c_str(), nullptr);
        _exit(127);
    }
    ASSERT_TRUE(ReadUntil(master, "READY"));
    if (mode == "draw") {
        ASSERT_EQ(write(master, "x", 1), 1);
        // Nobody reads any more: the program's writes fill the terminal's buffer and block.
        // Waits (up to ten seconds) until the program sleeps in a write to the terminal.
        bool blocked = false;
        for (int i = 0; i < 1000 && !blocked; ++i) {
            blocked = SystemCall(pid).rfind("1 0x1 ", 0) == 0;
            if (!blocked) poll(nullptr, 0, 10);
        }
        EXPECT_TRUE(blocked) << SystemCall(pid);
    }
    close(master);  // the hang-up

    int status = 0;
    for (int i = 0; i < 1000 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        poll(nullptr, 0, 10);
    if (waitpid(pid, &status, WNOHANG) == 0 && !WIFEXITED(status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the program did not end after the hang-up";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGHUP) << Contents(folder / "stderr.txt");
    EXPECT_EQ(Contents(report), Expected());
}

INSTANTIATE_TEST_SUITE_P(WhileWaitingOrBlocked, HangUp, ::testing::Values("wait", "draw"));

}  // namespace
