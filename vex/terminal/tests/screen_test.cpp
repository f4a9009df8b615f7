// A program on a pseudo-terminal with its screen up: what libraries write to standard error
// meanwhile is taken whole (every write succeeds, every line is counted after the end), and
// what the terminal sends that is no key (its answers to queries, late ones too) never reaches
// the program.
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

std::string Contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class Screen : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vex-screen-XXXXXX").string();
        folder_ = mkdtemp(pattern.data());
    }
    void TearDown() override {
        if (master_ >= 0) close(master_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        std::filesystem::remove_all(folder_);
    }

    void Start(int lines) {
        winsize size{25, 80, 0, 0};
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            setenv("TERM", "xterm", 1);
            setenv("LC_ALL", "C.UTF-8", 1);
            int errors = open(Errors().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(errors, 2);
            const std::string count = std::to_string(lines);
            execl(SCREEN_PROGRAM, SCREEN_PROGRAM, count.c_str(), nullptr);
            _exit(127);
        }
    }
    // Reads what the program shows until `text` has appeared; false after ten seconds without.
    bool ReadUntil(const std::string& text) {
        while (shown_.find(text) == std::string::npos) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) return false;
            char buffer[4096];
            ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) return false;
            shown_.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }
    void Type(std::string_view bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // The exit status, once the program has ended, reading what it shows meanwhile; -1 when
    // it shows nothing for ten seconds and has not ended.
    int Status() {
        for (;;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) return -1;
            char buffer[4096];
            if (read(master_, buffer, sizeof buffer) <= 0) {  // the terminal's other end is gone
                waitpid(pid_, &status, 0);
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
    }
    std::filesystem::path Errors() const { return folder_ / "stderr.txt"; }

    std::filesystem::path folder_;
    int master_ = -1;
    pid_t pid_ = -1;
    std::string shown_;
};

TEST_F(Screen, AMebibyteOnStandardErrorIsTakenWholeAndCounted) {
    const int lines = 1024 * 1024 / 100 + 1;
    Start(lines);
    ASSERT_TRUE(ReadUntil("WRITTEN"));
    EXPECT_EQ(shown_.find("message "), std::string::npos);  // nothing of it on the screen
    Type("\r");
    EXPECT_EQ(Status(), 0) << Contents(Errors()).substr(0, 400);
    const std::string errors = Contents(Errors());
    EXPECT_EQ(errors.rfind("screen_program: message 0 ", 0), 0u) << errors.substr(0, 200);
    EXPECT_NE(errors.find("screen_program: message 39 "), std::string::npos);
    EXPECT_EQ(errors.find("screen_program: message 40 "), std::string::npos);
    EXPECT_NE(errors.find("screen_program: (" + std::to_string(lines - 40) +
                          " more lines of messages not shown)\n"),
              std::string::npos)
        << errors.substr(errors.size() > 300 ? errors.size() - 300 : 0);
}

TEST_F(Screen, TheTerminalsAnswersNeverReachTheProgram) {
    Start(0);
    ASSERT_TRUE(ReadUntil("WRITTEN"));
    // A colour answer and a setting's answer, as another program's late answers come, around
    // typed digits; then 64 KiB of a string in pieces.
    Type("\x1b]11;rgb:0000/0000/0000\x1b\\1");
    Type("2\x1bP1$r0m\x1b\\3");
    Type("\x1b_");
    for (int i = 0; i < 64; ++i)
        Type(std::string(1024, 'G'));
    Type(
        "\x1b\\4\x9d"
        "0;title\a5\r");
    EXPECT_EQ(Status(), 0);
    EXPECT_EQ(Contents(Errors()), "typed: 12345\n");
}

}  // namespace
