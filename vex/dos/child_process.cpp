/*
 * Starts a command with posix_spawn, waits for it while collecting its output, and ends its
 * process group if it must. The constructor sets pid_ and running_ and reports the group to
 * SetRunningCommand; Wait then alternates between waitpid, poll and Drain until the command has
 * ended, the time is up or a signal makes it give up. While running_ is true the child is
 * uncollected, so its process number cannot be reused and signals sent to -pid_ reach the right
 * group. Each path that collects the child therefore clears running_ and the reported command
 * together.
 */
#include "vex/dos/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "vex/dos/ending_signal.h"

extern char** environ;

namespace vex::dos {

namespace {

constexpr size_t kOutputKept = 65536;
constexpr int kGraceMs = 50;  // between SIGTERM and SIGKILL

// The spawn's file actions and attributes, destroyed however the start goes.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The pointers lead into the strings of words, so that vector must outlive the result and stay
// unchanged. The null pointer at the end marks the end of the list for posix_spawn.
std::vector<char*> Pointers(std::vector<std::string>& words) {
    std::vector<char*> p;
    for (std::string& w : words)
        p.push_back(w.data());
    p.push_back(nullptr);
    return p;
}

}  // namespace

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& variables) {
    // The name keeps its "=": "PATH=/bin" gives "PATH=". Without a "=", find returns npos, npos +
    // 1 wraps to 0 and the name is empty.
    auto name_of = [](std::string_view v) { return v.substr(0, v.find('=') + 1); };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view name = name_of(*e);
        if (std::none_of(variables.begin(), variables.end(),
                         [&](const std::string& v) { return name_of(v) == name; }))
            env.emplace_back(*e);
    }
    env.insert(env.end(), variables.begin(), variables.end());
    return env;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options) {
    // This may throw, so it comes before the pipe is made: the destructor does not run for an
    // object whose constructor throws.
    EndIfSignalled();
    if (EndingSignal() != 0 || argv.empty()) return;  // the program is ending: nothing new
    int out_pipe[2] = {-1, -1};
    if (options.capture_output && pipe2(out_pipe, O_CLOEXEC) != 0) return;
    SpawnSetup setup;
    if (options.input >= 0)
        posix_spawn_file_actions_adddup2(&setup.actions, options.input, 0);
    else
        posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    if (options.capture_output)
        posix_spawn_file_actions_adddup2(&setup.actions, out_pipe[1], 1);
    else
        posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    // Group 0 makes the child the leader of a new group numbered as its own process, which is what
    // lets Stop signal -pid_.
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    // Without these flags posix_spawn ignores the three attributes set above.
    posix_spawnattr_setflags(
        &setup.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    std::vector<std::string> args_text = argv;
    std::vector<std::string> env_text = EnvironmentWith(options.set_variables);
    std::vector<char*> args = Pointers(args_text), env = Pointers(env_text);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0].c_str(), &setup.actions, &setup.attributes,
                               args.data(), env.data());
    // Our copy of the write end must go, or Drain would never see the end of the output.
    if (options.capture_output) close(out_pipe[1]);
    if (rc != 0) {
        if (options.capture_output) close(out_pipe[0]);
        return;
    }
    pid_ = pid;
    running_ = true;
    SetRunningCommand(pid);
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    reading_ = options.capture_output ? out_pipe[0] : -1;
    // Drain reads until nothing is left, so an empty pipe must make read fail at once instead of
    // blocking.
    if (reading_ >= 0) fcntl(reading_, F_SETFL, O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
    if (running_) Stop();
    Release();
}

void ChildProcess::Stop() {
    kill(-pid_, SIGTERM);
    if (pidfd_ >= 0) {
        pollfd p{pidfd_, POLLIN, 0};
        poll(&p, 1, kGraceMs);
    }
    // Sent even when the child has ended by now, since others in its group may have ignored
    // SIGTERM. It must precede waitpid, which frees the process number.
    kill(-pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    running_ = false;
    SetRunningCommand(0);
}

void ChildProcess::Release() {
    if (pidfd_ >= 0) close(pidfd_);
    if (reading_ >= 0) close(reading_);
    pidfd_ = reading_ = -1;
}

void ChildProcess::Drain() {
    char buffer[512];
    for (;;) {
        const ssize_t n = read(reading_, buffer, sizeof buffer);
        if (n > 0) {
            // Reading goes on when no more is kept, since a full pipe would block the command.
            if (output_.size() < kOutputKept) output_.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n == 0) {
            close(reading_);
            reading_ = -1;
        }
        return;
    }
}

ChildEnd ChildProcess::Wait(std::chrono::milliseconds limit) {
    if (!running_) return {ChildEnd::kGaveUp, 0};
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + limit;
    ChildEnd end{ChildEnd::kTimedOut, 0};
    for (;;) {
        int status = 0;
        // Looked at before the time is, so a command that has ended by the deadline is reported as
        // ended, and a limit of 0 still gets one look.
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            running_ = false;
            SetRunningCommand(0);
            end = WIFEXITED(status) ? ChildEnd{ChildEnd::kExited, WEXITSTATUS(status)}
                                    : ChildEnd{ChildEnd::kSignalled, WTERMSIG(status)};
            break;
        }
        if (done < 0 && errno != EINTR) {  // not ours to collect (any more)
            running_ = false;
            SetRunningCommand(0);
            end = {ChildEnd::kGaveUp, 0};
            break;
        }
        // Rounded up, so 0.4 ms left waits 1 ms instead of counting as time run out.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) {
            Stop();
            break;
        }
        // Without a pidfd (an old kernel) the end is looked for ten times a second.
        const int wait = pidfd_ >= 0 ? static_cast<int>(left.count())
                                     : static_cast<int>(std::min<long long>(left.count(), 100));
        // poll skips an entry whose descriptor is -1, so a missing pidfd or a closed pipe needs no
        // case of its own.
        pollfd fds[2] = {{pidfd_, POLLIN, 0}, {reading_, POLLIN, 0}};
        const int n = poll(fds, 2, wait);
        if (n < 0 && errno == EINTR && !RetryAfterInterrupt()) {
            Stop();
            end = {ChildEnd::kGaveUp, 0};
            break;
        }
        // POLLHUP counts too: Drain then reads the end and closes the pipe, which would otherwise
        // wake every further poll at once.
        if (n > 0 && (fds[1].revents & (POLLIN | POLLHUP))) Drain();
    }
    // What is left; a process the command left behind may hold the pipe open.
    if (reading_ >= 0) Drain();
    Release();
    return end;
}

}  // namespace vex::dos
