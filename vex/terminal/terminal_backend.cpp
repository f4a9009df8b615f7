#include "vex/terminal/terminal_backend.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <system_error>

#include "vex/dos/program_end.h"
#include "vex/pc/machine.h"

namespace vex::terminal {

namespace {

// Signal handling is process-wide, so its state is too: the pipe the handlers write the
// signal's number to, the flag the renderer checks, and what a crash handler writes back.
struct SignalState {
    int pipe_read = -1, pipe_write = -1;
    volatile sig_atomic_t pending = 0;
    bool active = false;
    int tty = -1, out = -1;
    termios saved{};
    char reset[64] = {};
    size_t reset_length = 0;
};
SignalState signals;

constexpr int kNoted[] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGTSTP, SIGCONT};
constexpr int kCrash[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
struct sigaction previous[std::size(kNoted) + std::size(kCrash)];

void Note(int sig) {
    const int saved_errno = errno;
    const unsigned char number = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t n = write(signals.pipe_write, &number, 1);
    signals.pending = 1;
    errno = saved_errno;
}

// Async-signal-safe only: write, tcsetattr, raise.
void Crash(int sig) {
    if (signals.active) {
        [[maybe_unused]] ssize_t n = write(signals.out, signals.reset, signals.reset_length);
        tcsetattr(signals.tty, TCSANOW, &signals.saved);
    }
    raise(sig);  // the handler was reset to the default on entry
}

void Install() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "signal pipe");
    signals.pipe_read = fds[0];
    signals.pipe_write = fds[1];
    size_t i = 0;
    for (int sig : kNoted) {
        struct sigaction sa {};
        sa.sa_handler = Note;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(sig, &sa, &previous[i++]);
    }
    for (int sig : kCrash) {
        struct sigaction sa {};
        sa.sa_handler = Crash;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigaction(sig, &sa, &previous[i++]);
    }
}

void Uninstall() {
    size_t i = 0;
    for (int sig : kNoted)
        sigaction(sig, &previous[i++], nullptr);
    for (int sig : kCrash)
        sigaction(sig, &previous[i++], nullptr);
    signals.active = false;
    close(signals.pipe_read);
    close(signals.pipe_write);
    signals.pipe_read = signals.pipe_write = -1;
    signals.pending = 0;
}

bool IsEnding(int sig) {
    return sig == SIGINT || sig == SIGTERM || sig == SIGHUP;
}

[[noreturn]] void EndBySignal(int sig) {
    throw dos::ProgramEnd{128 + sig, ""};
}

}  // namespace

TerminalBackend::TerminalBackend(int in_fd, int out_fd)
    : in_(in_fd),
      out_(out_fd),
      renderer_(DetectCapabilities(out_fd), [this](std::string_view b) { Write(b); }),
      keypad_(DetectKeypadMode(out_fd)),
      decoder_(std::getenv("TERM"), renderer_.capabilities().utf8) {
    if (signals.pipe_read >= 0) throw std::logic_error("a terminal back end is already active");
    if (tcgetattr(in_, &saved_) != 0)
        throw std::system_error(errno, std::generic_category(), "reading the terminal mode");
    Install();
    signals.tty = in_;
    signals.out = out_;
    signals.saved = saved_;
    std::string reset = renderer_.ResetSequence() + keypad_.off + "\r\n";
    signals.reset_length = std::min(reset.size(), sizeof signals.reset);
    std::memcpy(signals.reset, reset.data(), signals.reset_length);
    signals.active = true;
    try {
        EnterRawMode();
    } catch (...) {
        Uninstall();
        throw;
    }
    ReadSize();
}

TerminalBackend::~TerminalBackend() {
    if (finished_) return;
    // The machine may be gone already: give the terminal back without drawing.
    Write(renderer_.ResetSequence() + "\r\n");
    LeaveRawMode();
    Uninstall();
}

void TerminalBackend::Finish() {
    if (finished_) return;
    if (machine_) {
        Present();
        renderer_.Restore(ScreenOf(*machine_));
    } else {
        Write(renderer_.ResetSequence());
    }
    LeaveRawMode();
    Uninstall();
    finished_ = true;
}

void TerminalBackend::EnterRawMode() {
    termios raw = saved_;
    raw.c_iflag &= ~(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | INPCK | PARMRK);
    raw.c_lflag &=
        ~(ICANON | ECHO | ECHONL | IEXTEN);  // ISIG stays: Ctrl-C, Ctrl-Z, Ctrl-backslash
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(in_, TCSADRAIN, &raw) != 0)
        throw std::system_error(errno, std::generic_category(), "setting the terminal mode");
    raw_ = true;
    // The keypad's application mode: its Enter and digits then differ from the line feed and
    // the digits of the main keys, as on the PC (the crash handler's reset turns it off too).
    Write(keypad_.on);
}

void TerminalBackend::LeaveRawMode() {
    if (!raw_) return;
    Write(keypad_.off);
    tcsetattr(in_, TCSADRAIN, &saved_);
    raw_ = false;
}

void TerminalBackend::Write(std::string_view bytes) {
    while (!bytes.empty() && !output_lost_) {
        ssize_t n = write(out_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{out_, POLLOUT, 0};
            poll(&p, 1, -1);
        } else if (!(n < 0 && errno == EINTR)) {
            output_lost_ = true;  // the terminal is gone; the end comes with the next read
        }
    }
}

void TerminalBackend::ReadSize() {
    winsize ws{};
    if (ioctl(out_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        renderer_.SetSize(ws.ws_row, ws.ws_col);
}

uint64_t TerminalBackend::Ticks() {
    std::chrono::duration<double> elapsed = Clock::now() - start_;
    return static_cast<uint64_t>(elapsed.count() * pc::kTicksPerSecond);
}

int TerminalBackend::MillisecondsUntil(uint64_t tick) {
    auto at = start_ + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(double(tick) / pc::kTicksPerSecond));
    auto left = std::chrono::ceil<std::chrono::milliseconds>(at - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

void TerminalBackend::Deliver(const std::vector<std::string>& keys, pc::Keyboard& keyboard) {
    for (const std::string& k : keys)
        keyboard.Push(k);
}

void TerminalBackend::ReadInput(pc::Keyboard& keyboard) {
    char buffer[512];
    ssize_t n = read(in_, buffer, sizeof buffer);
    if (n > 0) {
        Deliver(decoder_.Push({buffer, static_cast<size_t>(n)}), keyboard);
        if (decoder_.waiting()) esc_since_ = Clock::now();
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        EndBySignal(SIGHUP);  // the terminal was hung up
    }
}

void TerminalBackend::PollInput(pc::Keyboard& keyboard) {
    HandleSignals();
    pollfd p{in_, POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)))
        ReadInput(keyboard);
    if (decoder_.waiting() &&
        Clock::now() - esc_since_ >= std::chrono::milliseconds(KeyDecoder::kEscWaitMs))
        Deliver(decoder_.Flush(), keyboard);
    if (keyboard.Empty()) Present();  // the program finds no key: it is waiting
}

void TerminalBackend::Wait(pc::Keyboard& keyboard, std::optional<uint64_t> until_tick) {
    Present();
    for (;;) {
        HandleSignals();
        // A pause lasts its length whatever is typed meanwhile; a key wait ends at a key.
        if (!until_tick && !keyboard.Empty()) return;
        int timeout = -1;
        if (until_tick) {
            if (Ticks() >= *until_tick) return;
            timeout = MillisecondsUntil(*until_tick);
        }
        if (decoder_.waiting()) {
            auto since =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - esc_since_);
            int left = KeyDecoder::kEscWaitMs - static_cast<int>(since.count());
            if (left <= 0) {
                Deliver(decoder_.Flush(), keyboard);
                continue;
            }
            timeout = timeout < 0 ? left : std::min(timeout, left);
        }
        pollfd fds[2] = {{in_, POLLIN, 0}, {signals.pipe_read, POLLIN, 0}};
        int n = poll(fds, 2, timeout);
        if (n < 0 && errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "waiting for the terminal");
        if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) ReadInput(keyboard);
    }
}

void TerminalBackend::Tone(int) {
    Present();
    Write("\a");
}

void TerminalBackend::ScreenChanged() {
    if (signals.pending) HandleSignals();
    // A program that draws without waiting is shown every 1/60 s, counted from its first
    // change since the screen was last shown, so that one step's changes go out together.
    const auto now = Clock::now();
    if (!dirty_) {
        dirty_ = true;
        dirty_since_ = now;
    } else if (now - dirty_since_ >= std::chrono::microseconds(1'000'000 / 60)) {
        Present();
    }
}

void TerminalBackend::Present() {
    if (!machine_ || finished_) return;
    renderer_.Render(ScreenOf(*machine_));
    dirty_ = false;
}

void TerminalBackend::HandleSignals() {
    bool resumed = false;
    for (;;) {
        signals.pending = 0;
        unsigned char numbers[32];
        ssize_t n = read(signals.pipe_read, numbers, sizeof numbers);
        if (n <= 0) return;
        // An ending signal goes first, wherever it stands: a hang-up sends SIGHUP and SIGCONT
        // together, and their handlers may run in either order; resuming on a terminal that is
        // gone would fail before the SIGHUP is seen.
        for (ssize_t i = 0; i < n; ++i)
            if (IsEnding(numbers[i])) EndBySignal(numbers[i]);
        for (ssize_t i = 0; i < n; ++i) {
            const int sig = numbers[i];
            if (sig == SIGWINCH) {
                ReadSize();
                Present();
            } else if (sig == SIGTSTP) {
                Suspend();
                resumed = true;
            } else if (sig == SIGCONT && !resumed) {
                // Stopped from outside: the shell may have changed the mode and the screen.
                EnterRawMode();
                renderer_.Invalidate();
                ReadSize();
                Present();
            }
        }
    }
}

void TerminalBackend::Suspend() {
    if (machine_) {
        Present();
        renderer_.Restore(ScreenOf(*machine_));
    }
    LeaveRawMode();
    struct sigaction stop {
    }, mine{};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, &mine);
    raise(SIGTSTP);  // stopped here until continued
    sigaction(SIGTSTP, &mine, nullptr);
    EnterRawMode();
    renderer_.Invalidate();
    ReadSize();
    Present();
}

}  // namespace vex::terminal
