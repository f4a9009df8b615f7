// The terminal back end on a pseudo-terminal: the mode it sets and gives back, keys read from
// the terminal, what it writes, and the signals that end or redraw a run. Nothing here waits
// for time to pass: every wait finds its key or signal already there.
#include "vex/terminal/terminal_backend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>

#include "vex/dos/program_end.h"
#include "vex/pc/keyboard.h"
#include "vex/pc/machine.h"

namespace vex::terminal {
namespace {

class Pty : public testing::Test {
  protected:
    void SetUp() override {
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
        fcntl(master_, F_SETFL, O_NONBLOCK);
        ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    }
    void TearDown() override {
        close(master_);
        close(slave_);
    }

    void Type(std::string_view bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // What the program wrote to the terminal so far.
    std::string Output() {
        std::string out;
        char buffer[4096];
        ssize_t n;
        while ((n = read(master_, buffer, sizeof buffer)) > 0)
            out.append(buffer, size_t(n));
        return out;
    }
    termios Mode() {
        termios t{};
        tcgetattr(slave_, &t);
        return t;
    }
    static bool SameMode(const termios& a, const termios& b) {
        return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
               a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
    }

    int master_ = -1, slave_ = -1;
    termios before_{};
};

TEST_F(Pty, RawModeWithSignalKeysAndTheModeGivenBack) {
    {
        TerminalBackend backend(slave_, slave_);
        termios raw = Mode();
        EXPECT_FALSE(raw.c_lflag & ICANON);
        EXPECT_FALSE(raw.c_lflag & ECHO);
        EXPECT_TRUE(raw.c_lflag & ISIG);  // Ctrl-C and Ctrl-Z stay signals
        EXPECT_FALSE(raw.c_iflag & ICRNL);
        auto machine = std::make_unique<pc::Machine>(backend);
        backend.Finish();
        EXPECT_TRUE(SameMode(Mode(), before_));
    }
    EXPECT_TRUE(SameMode(Mode(), before_));
}

TEST_F(Pty, TheModeIsGivenBackWithoutFinishToo) {
    { TerminalBackend backend(slave_, slave_); }
    EXPECT_TRUE(SameMode(Mode(), before_));
    const std::string out = Output();
    EXPECT_NE(out.find("\x1b[?25h"), std::string::npos);
}

TEST_F(Pty, KeysArriveAsPcKeyTexts) {
    TerminalBackend backend(slave_, slave_);
    pc::Machine machine(backend);
    Type("\x1b[Bq\r\x7f");
    machine.WaitForKey();
    EXPECT_EQ(machine.ReadKey(), pc::key::Extended(pc::key::kDown));
    EXPECT_EQ(machine.ReadKey(), "q");
    EXPECT_EQ(machine.ReadKey(), "\r");
    EXPECT_EQ(machine.ReadKey(), "\b");
    EXPECT_FALSE(machine.KeyWaiting());
    backend.Finish();
}

TEST_F(Pty, TheScreenIsSentWhenTheProgramWaitsAndLeftInPlaceAtTheEnd) {
    TerminalBackend backend(slave_, slave_);
    pc::Machine machine(backend);
    Output();
    const char text[] = "Hello";
    for (int i = 0; i < 5; ++i)
        machine.display().SetCell(3, 10 + i, uint8_t(text[i]), 0x0A);
    machine.display().MoveTo(16, 1);
    EXPECT_FALSE(machine.KeyWaiting());  // the program finds no key: it is shown the screen
    std::string out = Output();
    EXPECT_NE(out.find("Hello"), std::string::npos);
    EXPECT_EQ(out.find("\x1b[?1049h"), std::string::npos);
    machine.display().SetCell(3, 10, 'J', 0x0A);
    backend.Finish();
    out = Output();
    EXPECT_NE(out.find('J'), std::string::npos);  // the last change still goes out
    EXPECT_NE(out.find("\x1b[16H"), std::string::npos);
    EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);  // the final screen is not cleared
}

TEST_F(Pty, TheBellForATone) {
    TerminalBackend backend(slave_, slave_);
    pc::Machine machine(backend);
    Output();
    backend.Tone(800);
    EXPECT_NE(Output().find('\a'), std::string::npos);
    backend.Finish();
}

TEST_F(Pty, EndingSignalsEndTheRunWithTheirStatus) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        TerminalBackend backend(slave_, slave_);
        pc::Machine machine(backend);
        raise(sig);
        try {
            machine.WaitForKey();
            ADD_FAILURE() << "the wait went on after signal " << sig;
        } catch (const dos::ProgramEnd& end) {
            EXPECT_EQ(end.status, 128 + sig);
        }
        backend.Finish();
        EXPECT_TRUE(SameMode(Mode(), before_));
    }
}

TEST_F(Pty, AResizeBelowTheScreenShowsTheMessageAndBackRedrawsWhole) {
    TerminalBackend backend(slave_, slave_);
    pc::Machine machine(backend);
    machine.display().SetCell(1, 1, 'A', 0x07);
    machine.backend().Present();
    Output();
    winsize small{};
    small.ws_row = 20;
    small.ws_col = 60;
    ioctl(master_, TIOCSWINSZ, &small);
    raise(SIGWINCH);
    EXPECT_FALSE(machine.KeyWaiting());
    EXPECT_NE(Output().find("Please make the terminal at least 80 x 25."), std::string::npos);
    winsize large{};
    large.ws_row = 30;
    large.ws_col = 100;
    ioctl(master_, TIOCSWINSZ, &large);
    raise(SIGWINCH);
    EXPECT_FALSE(machine.KeyWaiting());
    const std::string out = Output();
    EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(out.find('A'), std::string::npos);
    backend.Finish();
}

TEST_F(Pty, TypeAheadIsFifteenKeysWhileTheProgramIsNotReadingAndWholeWhileItIs) {
    TerminalBackend backend(slave_, slave_);
    pc::Machine machine(backend);
    Output();
    // Read one after another, a paste arrives whole.
    const std::string name = "Abcdefghijklmnopqrstuvwxy";  // 25 characters
    Type(name);
    std::string got;
    for (size_t i = 0; i < name.size(); ++i) {
        machine.WaitForKey();
        got += machine.ReadKey();
    }
    EXPECT_EQ(got, name);
    EXPECT_EQ(Output().find('\a'), std::string::npos);

    // A long paste while the program beeps (is not reading): 15 keys wait, one bell for the rest.
    Type(std::string(300, 'x'));
    machine.WaitForKey();
    EXPECT_EQ(machine.ReadKey(), "x");
    backend.Wait(machine.keyboard(), backend.Ticks());  // a tone's wait, already over
    EXPECT_EQ(machine.keyboard().Size(), TerminalBackend::kTypeAhead);
    Type(std::string(300, 'y'));  // more of the burst, during the next beep
    backend.Wait(machine.keyboard(), backend.Ticks());
    EXPECT_EQ(machine.keyboard().Size(), TerminalBackend::kTypeAhead);
    std::string out = Output();
    EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 2) << "one bell a spell";
    for (size_t i = 0; i < TerminalBackend::kTypeAhead; ++i)
        EXPECT_EQ(machine.ReadKey(), "x");
    Type("n");  // typed after the burst: taken
    machine.WaitForKey();
    EXPECT_EQ(machine.ReadKey(), "n");
    backend.Finish();
}

TEST_F(Pty, OneBackEndAtATime) {
    TerminalBackend backend(slave_, slave_);
    EXPECT_THROW(TerminalBackend(slave_, slave_), std::logic_error);
    backend.Finish();
    TerminalBackend again(slave_, slave_);  // the first one let go
    again.Finish();
}

// The signals that would end the program get a handler that gives the terminal back first,
// except one ignored by whoever started the program, which stays ignored; the end puts every
// handler back as it was.
TEST_F(Pty, ASignalIgnoredAtTheStartStaysIgnoredAndEveryHandlerIsGivenBack) {
    struct sigaction ignore {
    }, mine{}, saved_usr1{}, saved_rt{}, now{};
    ignore.sa_handler = SIG_IGN;
    mine.sa_handler = [](int) {};
    ASSERT_EQ(sigaction(SIGUSR1, &mine, &saved_usr1), 0);
    ASSERT_EQ(sigaction(SIGRTMIN + 1, &ignore, &saved_rt), 0);
    {
        TerminalBackend backend(slave_, slave_);
        sigaction(SIGRTMIN + 1, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_IGN);
        sigaction(SIGUSR1, nullptr, &now);
        EXPECT_NE(now.sa_handler, mine.sa_handler);
        EXPECT_NE(now.sa_handler, SIG_DFL);
        backend.Finish();
    }
    sigaction(SIGUSR1, nullptr, &now);
    EXPECT_EQ(now.sa_handler, mine.sa_handler);
    sigaction(SIGRTMIN + 1, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    sigaction(SIGUSR1, &saved_usr1, nullptr);
    sigaction(SIGRTMIN + 1, &saved_rt, nullptr);
}

// The keypad's application mode is asked for at the start and given back on the way out, with
// or without Finish, and asked for again after a suspension.
TEST_F(Pty, TheKeypadModeIsAskedForAndGivenBack) {
    const char* term = std::getenv("TERM");
    const std::string saved = term ? term : "";
    setenv("TERM", "xterm", 1);
    const std::string on = "\x1b[?1h\x1b=", off = "\x1b[?1l\x1b>";
    {
        TerminalBackend backend(slave_, slave_);
        EXPECT_EQ(Output(), on + "\x1b[>c\x1b[c");  // and which terminal it is (no answer)
        pc::Machine machine(backend);
        Type("\x1bOM\x1bOq");  // the keypad's Enter and 1
        machine.WaitForKey();
        EXPECT_EQ(machine.ReadKey(), "\r");
        EXPECT_EQ(machine.ReadKey(), "1");
        backend.Finish();
        const std::string out = Output();
        ASSERT_GE(out.size(), off.size());
        EXPECT_EQ(out.substr(out.size() - off.size()), off);
        EXPECT_TRUE(SameMode(Mode(), before_));
    }
    EXPECT_EQ(Output(), "");  // nothing more once finished
    { TerminalBackend backend(slave_, slave_); }
    const std::string out = Output();
    EXPECT_EQ(out.substr(0, on.size()), on);
    EXPECT_NE(out.find(off, on.size()), std::string::npos);
    EXPECT_TRUE(SameMode(Mode(), before_));
    if (term)
        setenv("TERM", saved.c_str(), 1);
    else
        unsetenv("TERM");
}

// TERM for one test.
class TermIs {
  public:
    explicit TermIs(const char* term) {
        if (const char* now = std::getenv("TERM")) saved_ = now, had_ = true;
        setenv("TERM", term, 1);
    }
    ~TermIs() {
        if (had_)
            setenv("TERM", saved_.c_str(), 1);
        else
            unsetenv("TERM");
    }

  private:
    std::string saved_;
    bool had_ = false;
};

// What is written at the start and on both ways out (Finish, and the back end ending without
// it) by the terminal's type and its answers, which wait on the terminal before the start here
// as a terminal's do once asked; a key typed after them still arrives.
TEST_F(Pty, TheCursorsLookFollowsTheTerminalAndTheUsersShapeIsGivenBack) {
    const std::string queries = "\x1b[>c\x1b[c", shape_query = "\x1bP$q q\x1b\\\x1b[c";
    struct Case {
        const char* what;
        const char* term;
        std::string answers;
        bool queried, shape_queried;
        std::string give_back;  // empty: the mark, and no shape written at all
    } cases[] = {
        {"xterm with an underline cursor", "xterm",
         "\x1b[>41;379;0c\x1b[?64;1c\x1bP1$r4 q\x1b\\\x1b[?64;1c", true, true, "\x1b[4 q"},
        {"xterm not answering: its terminfo's Se", "xterm", "", true, false, "\x1b[2 q"},
        // Never asked for its shape: it would show the request as text.
        {"pterm (TERM=xterm)", "xterm", "\x1b[>0;136;0c\x1b[?6c", true, false, ""},
        {"rxvt-unicode", "rxvt-unicode-256color", "", false, false, ""},
        {"GNU screen", "screen", "", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TermIs term(c.term);
        for (bool finish : {true, false}) {
            Type(c.answers + "n");
            std::string out;
            {
                TerminalBackend backend(slave_, slave_);
                out = Output();
                EXPECT_EQ(out.find(queries) != std::string::npos, c.queried) << out;
                pc::Machine machine(backend);
                machine.display().SetCursorShape(0, 7);  // a block: insert mode
                machine.WaitForKey();
                EXPECT_EQ(machine.ReadKey(), "n");
                EXPECT_FALSE(machine.KeyWaiting());  // no key: the screen is shown
                out = Output();
                // Asked once the first answers have been read, before the first frame.
                EXPECT_EQ(out.find(shape_query) != std::string::npos, c.shape_queried) << out;
                EXPECT_EQ(out.find(" q") != std::string::npos, !c.give_back.empty()) << out;
                // The mark: the terminal's own cursor hidden, the cell in reverse video.
                if (c.give_back.empty()) {
                    EXPECT_NE(out.find("\x1b[?25l"), std::string::npos);
                }
                if (finish) backend.Finish();
            }
            out = Output();
            EXPECT_NE(out.find("\x1b[?25h"), std::string::npos) << out;
            if (!c.give_back.empty())
                EXPECT_NE(out.find(c.give_back), std::string::npos) << out;
            else
                EXPECT_EQ(out.find(" q"), std::string::npos) << out;
            EXPECT_TRUE(SameMode(Mode(), before_));
        }
    }
}

// Answers that come after the wait (a slow link) are taken out, never typed keys, and still
// serve: pterm's, late, turns the shape into the mark.
TEST_F(Pty, LateAnswersAreNeverKeysAndStillServe) {
    TermIs term("xterm");
    TerminalBackend backend(slave_, slave_);
    pc::Machine machine(backend);
    machine.display().SetCursorShape(0, 7);  // a block: insert mode
    EXPECT_FALSE(machine.KeyWaiting());      // the wait ends unanswered, the first frame goes out
    EXPECT_NE(Output().find("\x1b[1 q"), std::string::npos);  // the shape, as terminfo says
    Type("\x1b[>0;136;0c\x1b[?6cn");
    machine.WaitForKey();
    EXPECT_EQ(machine.ReadKey(), "n");
    EXPECT_FALSE(machine.KeyWaiting());
    const std::string out = Output();
    EXPECT_NE(out.find("\x1b[?25l"), std::string::npos) << out;  // the mark now
    backend.Finish();
    EXPECT_EQ(Output().find(" q"), std::string::npos);
}

// A crash writes the reset prepared once the terminal answered: the user's shape comes back.
TEST_F(Pty, ACrashGivesTheUsersShapeBackToo) {
    TermIs term("xterm");
    Type("\x1b[>41;379;0c\x1b[?64;1c\x1bP1$r4 q\x1b\\\x1b[?64;1c");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TerminalBackend backend(slave_, slave_);
        pc::Machine machine(backend);
        machine.KeyWaiting();  // the answers read, the first frame drawn
        raise(SIGUSR1);        // its default action ends the process
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGUSR1);
    const std::string out = Output();
    const size_t asked = out.find("\x1bP$q q");
    ASSERT_NE(asked, std::string::npos) << out;
    EXPECT_NE(out.find("\x1b[?25h\x1b[4 q", asked), std::string::npos) << out;
    EXPECT_TRUE(SameMode(Mode(), before_));
}

// While the terminal is too small for the screen, keys wait: the program gets them (at most
// 15, with one bell for the rest) only once its screen shows again.
TEST_F(Pty, KeysTypedWhileTheTerminalIsTooSmallActOnlyOnceTheScreenShows) {
    winsize small{};
    small.ws_row = 24;
    small.ws_col = 80;
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &small), 0);
    TerminalBackend backend(slave_, slave_);
    pc::Machine machine(backend);
    Output();
    Type("abcdefghijklmnopqrst");
    EXPECT_FALSE(machine.KeyWaiting());
    EXPECT_FALSE(machine.KeyWaiting());
    std::string out = Output();
    EXPECT_NE(out.find("too small"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 1) << out;
    winsize large = small;
    large.ws_row = 25;
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &large), 0);
    raise(SIGWINCH);
    machine.WaitForKey();
    std::string keys;
    while (machine.KeyWaiting())
        keys += machine.ReadKey();
    EXPECT_EQ(keys, "abcdefghijklmno");
    backend.Finish();
}

}  // namespace
}  // namespace vex::terminal
