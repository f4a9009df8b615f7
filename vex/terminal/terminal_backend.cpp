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
#include <ctime>
#include <system_error>
#include <utility>
#include <vector>

#include "vex/dos/ending_signal.h"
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
    char reset[128] = {};
    size_t reset_length = 0;
    timer_t kick{};
    bool kick_made = false;
};
SignalState signals;

// The signals that end the run cleanly; those noted for the back end to act on when it next
// looks; the one that interrupts blocking calls again and again once an ending signal has come.
constexpr int kEnding[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kNoted[] = {SIGWINCH, SIGTSTP, SIGCONT};
constexpr int kKick = SIGURG;
// Ignored while the terminal is ours: a write that fails is an error of the write (a file that
// cannot grow, a pipe that nobody reads), not the end of the program.
constexpr int kIgnored[] = {SIGPIPE, SIGXFSZ};

// Every other signal whose default action ends the process: the terminal is given back before
// it takes its course.
std::vector<int> FatalSignals() {
    std::vector<int> fatal = {SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT,  SIGQUIT,
                              SIGTRAP, SIGSYS,  SIGUSR1, SIGUSR2, SIGALRM,  SIGVTALRM,
                              SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT};
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        fatal.push_back(sig);
    return fatal;
}
std::vector<std::pair<int, struct sigaction>> previous;

void WriteToPipe(int sig) {
    const unsigned char number = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t n = write(signals.pipe_write, &number, 1);
    signals.pending = 1;
}

void Note(int sig) {
    const int saved_errno = errno;
    WriteToPipe(sig);
    errno = saved_errno;
}

// An ending signal: noted for the whole program, and from now on every 20 ms a kick interrupts
// whatever call blocks, so that one entered just after the signal was looked for ends too.
void NoteEnding(int sig) {
    const int saved_errno = errno;
    dos::NoteEndingSignal(sig);
    if (signals.kick_made) {
        itimerspec every{{0, 20'000'000}, {0, 20'000'000}};
        timer_settime(signals.kick, 0, &every, nullptr);
    }
    WriteToPipe(sig);
    errno = saved_errno;
}

void Kicked(int) {}

// Async-signal-safe only: kill, write, tcsetattr, raise.
void Crash(int sig) {
    if (signals.active) {
        if (pid_t command = dos::RunningCommand(); command > 0) kill(-command, SIGTERM);
        [[maybe_unused]] ssize_t n = write(signals.out, signals.reset, signals.reset_length);
        tcsetattr(signals.tty, TCSANOW, &signals.saved);
    }
    raise(sig);  // the handler was reset to the default on entry
}

void Handle(int sig, void (*handler)(int), int flags) {
    struct sigaction sa {
    }, old{};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = flags;
    if (sigaction(sig, &sa, &old) == 0) previous.emplace_back(sig, old);
}

void Install() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "signal pipe");
    signals.pipe_read = fds[0];
    signals.pipe_write = fds[1];
    dos::ForgetEndingSignal();
    sigevent kick{};
    kick.sigev_notify = SIGEV_SIGNAL;
    kick.sigev_signo = kKick;
    signals.kick_made = timer_create(CLOCK_MONOTONIC, &kick, &signals.kick) == 0;
    previous.clear();
    // Without SA_RESTART: a blocked call returns EINTR when they come.
    Handle(kKick, Kicked, 0);
    for (int sig : kEnding)
        Handle(sig, NoteEnding, 0);
    for (int sig : kNoted)
        Handle(sig, Note, SA_RESTART);
    for (int sig : kIgnored)
        Handle(sig, SIG_IGN, 0);
    // One ignored when the program started (by whoever started it) stays ignored: put back at
    // once (one call a signal in the common case, two for an ignored one), the signals blocked
    // meanwhile so that none meets the handler it is not to have.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    for (int sig : FatalSignals()) {
        Handle(sig, Crash, SA_RESETHAND | SA_NODEFER);
        if (!previous.empty() && previous.back().first == sig &&
            previous.back().second.sa_handler == SIG_IGN) {
            sigaction(sig, &previous.back().second, nullptr);
            previous.pop_back();
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void Uninstall() {
    if (signals.kick_made) timer_delete(signals.kick);
    signals.kick_made = false;
    for (auto it = previous.rbegin(); it != previous.rend(); ++it)
        sigaction(it->first, &it->second, nullptr);
    previous.clear();
    dos::ForgetEndingSignal();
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
    dos::NoteEndingSignal(sig);  // the first one noted gives the status
    dos::EndIfSignalled();
    throw dos::ProgramEnd{128 + dos::EndingSignal(), ""};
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
    PrepareReset();
    signals.active = true;
    try {
        EnterRawMode();
    } catch (...) {
        Uninstall();
        throw;
    }
    // Asked now, answered while the program sets itself up; the answers are read before the
    // first frame or key (AskTerminal).
    cursor_entry_ = DetectCursorEntry(out_);
    if (const std::string queries = CursorQueries(cursor_entry_); !queries.empty()) {
        Write(queries);
        asked_terminal_ = Clock::now();
        asking_ = true;
    }
    ReadSize();
}

void TerminalBackend::PrepareReset() {
    std::string reset = renderer_.ResetSequence() + keypad_.off + "\r\n";
    signals.reset_length = std::min(reset.size(), sizeof signals.reset);
    std::memcpy(signals.reset, reset.data(), signals.reset_length);
}

void TerminalBackend::AskTerminal() {
    if (!asking_) return;
    asking_ = false;
    const CursorEntry& entry = cursor_entry_;
    // At most a frame in all from the first query: an answer that comes later is taken out of
    // the input as it comes (TakeLateAnswers).
    const auto until = asked_terminal_ + std::chrono::microseconds(1'000'000 / 60);
    std::string got;
    TerminalAnswers answers;
    int wanted = 1;  // answers to the primary device attributes
    for (;;) {
        answers = {};
        early_input_ = TakeAnswers(got, answers);
        if (answers.answered >= wanted) {
            // Which terminal it is is known; its shape is asked only where the shape serves.
            if (wanted == 2 || !ChooseCursorLook(entry, answers).shape) break;
            Write(ShapeQuery());
            wanted = 2;
            continue;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) break;
        pollfd p{in_, POLLIN, 0};
        const int n = poll(&p, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || !(p.revents & POLLIN)) break;
        char buffer[512];
        const ssize_t r = read(in_, buffer, sizeof buffer);
        if (r <= 0) break;  // a hang-up is seen at the first read for keys
        got.append(buffer, static_cast<size_t>(r));
    }
    answers_ = answers;
    unanswered_ = wanted - answers.answered;
    renderer_.SetCursorLook(ChooseCursorLook(entry, answers));
    PrepareReset();  // with the user's cursor shape as the terminal told it
}

std::string TerminalBackend::TakeLateAnswers(std::string_view bytes) {
    // Looked for until every query has its answer, or for a few seconds at most.
    if (unanswered_ <= 0 || Clock::now() - asked_terminal_ > std::chrono::seconds(5)) {
        unanswered_ = 0;
        return std::string(bytes);
    }
    TerminalAnswers late;
    std::string rest = TakeAnswers(bytes, late);
    unanswered_ -= late.answered;
    if (late.secondary.empty() && late.shape < 0) return rest;
    if (!late.secondary.empty()) answers_.secondary = late.secondary;
    if (late.shape >= 0) answers_.shape = late.shape;
    const CursorLook look = ChooseCursorLook(cursor_entry_, answers_);
    if (look.shape != renderer_.capabilities().cursor_shape ||
        look.give_back != renderer_.capabilities().cursor_give_back) {
        // The terminal is another than terminfo said: the cursor's look follows, drawn whole.
        if (renderer_.capabilities().cursor_shape && !look.shape)
            Write(renderer_.ResetSequence());  // its shape as it was
        renderer_.SetCursorLook(look);
        PrepareReset();
        dirty_ = true;
        dirty_since_ = Clock::now();
    }
    return rest;
}

void TerminalBackend::TakeEarlyInput(pc::Keyboard& keyboard) {
    if (early_input_.empty()) return;
    const std::string bytes = std::move(early_input_);
    early_input_.clear();
    Deliver(decoder_.Push(bytes), keyboard);
    if (decoder_.waiting()) esc_since_ = Clock::now();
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
    if (renderer_.too_small()) {
        // The program's screen does not show: its keys wait until it does.
        for (const std::string& k : keys) {
            if (held_.size() < kTypeAhead) {
                held_.push_back(k);
            } else if (!held_dropped_) {
                held_dropped_ = true;
                Write("\a");
            }
        }
        return;
    }
    for (const std::string& k : keys)
        keyboard.Push(k);
    if (limited_) LimitTypeAhead(keyboard);
}

void TerminalBackend::LimitTypeAhead(pc::Keyboard& keyboard) {
    if (keyboard.KeepOldest(kTypeAhead) > 0 && !dropped_) {
        dropped_ = true;
        Write("\a");  // as the PC's keyboard refuses a key, once a spell
    }
}

void TerminalBackend::ReadAvailable(pc::Keyboard& keyboard) {
    pollfd p{in_, POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)))
        ReadInput(keyboard);
}

void TerminalBackend::ReadInput(pc::Keyboard& keyboard) {
    char buffer[512];
    ssize_t n = read(in_, buffer, sizeof buffer);
    if (n > 0) {
        // Answers that came after the wait at the start are the back end's, never keys.
        const std::string bytes = TakeLateAnswers({buffer, static_cast<size_t>(n)});
        Deliver(decoder_.Push(bytes), keyboard);
        if (decoder_.waiting()) esc_since_ = Clock::now();
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        EndBySignal(SIGHUP);  // the terminal was hung up
    }
}

void TerminalBackend::PollInput(pc::Keyboard& keyboard) {
    AskTerminal();
    HandleSignals();
    TakeEarlyInput(keyboard);
    // After a second or more without looking for a key the program was busy: what came
    // meanwhile was typed ahead.
    if (Clock::now() - asked_ > std::chrono::seconds(1)) {
        limited_ = true;
        dropped_ = false;
        ReadAvailable(keyboard);
        limited_ = false;
    }
    ReadAvailable(keyboard);
    asked_ = Clock::now();
    if (decoder_.waiting() &&
        Clock::now() - esc_since_ >= std::chrono::milliseconds(KeyDecoder::kEscWaitMs))
        Deliver(decoder_.Flush(), keyboard);
    if (keyboard.Empty()) Present();  // the program finds no key: it is waiting
}

void TerminalBackend::Wait(pc::Keyboard& keyboard, std::optional<uint64_t> until_tick) {
    Present();
    // A pause or a tone: the program is not reading keys meanwhile.
    struct Spell {
        TerminalBackend& backend;
        bool was;
        ~Spell() {
            backend.limited_ = was;
            if (!was) backend.asked_ = Clock::now();
        }
    } spell{*this, limited_};
    AskTerminal();
    TakeEarlyInput(keyboard);
    if (until_tick) {
        if (!limited_) dropped_ = false;
        limited_ = true;
        ReadAvailable(keyboard);
        LimitTypeAhead(keyboard);
    } else if (Clock::now() - asked_ > std::chrono::seconds(1)) {
        PollInput(keyboard);  // what came while it was busy
    }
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
    AskTerminal();
    renderer_.Render(ScreenOf(*machine_));
    dirty_ = false;
    ReleaseHeld();
}

void TerminalBackend::ReleaseHeld() {
    if (renderer_.too_small()) return;
    held_dropped_ = false;
    if (held_.empty()) return;
    pc::Keyboard& keyboard = machine_->keyboard();
    for (const std::string& k : held_)
        keyboard.Push(k);
    held_.clear();
    if (limited_) LimitTypeAhead(keyboard);
}

void TerminalBackend::BeforeBlockingCall() {
    // What the program drew last (the key it echoed, "printed") shows while the call waits.
    if (dirty_) Present();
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
