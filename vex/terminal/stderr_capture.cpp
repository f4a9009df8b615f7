#include "vex/terminal/stderr_capture.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <system_error>

namespace vex::terminal {

namespace {

bool StartsWith(std::string_view line, std::string_view prefix) {
    return line.substr(0, prefix.size()) == prefix;
}

// The severity of a server message line ("WARNING:  ..."), or empty.
std::string_view Severity(std::string_view line) {
    for (std::string_view s :
         {"DEBUG", "LOG", "INFO", "NOTICE", "WARNING", "ERROR", "FATAL", "PANIC"}) {
        if (!StartsWith(line, s)) continue;
        size_t end = s.size();
        while (end < line.size() && line[end] >= '0' && line[end] <= '9')
            ++end;  // DEBUG1 to DEBUG5
        // The colon must follow directly: "DEBUG2: x" yields DEBUG, while "LOGIN: x" matches LOG
        // but fails here at the I.
        if (end < line.size() && line[end] == ':') return s;
    }
    return {};
}

bool IsContinuation(std::string_view line) {
    for (std::string_view s :
         {"DETAIL:", "HINT:", "CONTEXT:", "STATEMENT:", "QUERY:", "LOCATION:", "LINE "})
        if (StartsWith(line, s)) return true;
    return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

std::string HidePasswords(std::string line) {
    // "password=abc host=x" becomes "password=(hidden) host=x". The search resumes at the
    // replacement, which does not contain the key, so each pass moves on. A quoted value may hold
    // blanks; without a closing quote the rest of the line is hidden.
    for (size_t at = 0; (at = line.find("password=", at)) != std::string::npos;) {
        at += 9;
        size_t end = at;
        if (end < line.size() && line[end] == '\'') {
            end = line.find('\'', end + 1);
            end = end == std::string::npos ? line.size() : end + 1;
        } else {
            while (end < line.size() && line[end] != ' ' && line[end] != '\t')
                ++end;
        }
        line.replace(at, end - at, "(hidden)");
    }
    return line;
}

// The length of the UTF-8 character at the front of `text`, or 0 when none begins there.
size_t Utf8Length(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    const size_t length = lead >= 0xC2 && lead < 0xE0   ? 2
                          : lead >= 0xE0 && lead < 0xF0 ? 3
                          : lead >= 0xF0 && lead < 0xF5 ? 4
                                                        : 0;
    if (length == 0 || text.size() < length) return 0;
    for (size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0;
    return length;
}

// The line as the terminal may show it: a control character, which would move the cursor,
// retitle, clear or recolour the terminal (a server's message may quote what a record holds),
// as a caret and a letter (^[ for ESC, ^? for DEL), and a C1 control (U+0080-U+009F, or a byte
// 80h-9Fh outside a UTF-8 character, which a terminal of an 8-bit character set obeys) as
// U+FFFD; a tab stays, and so do the other bytes (UTF-8 characters, or Latin-1 letters).
std::string Visible(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    while (!line.empty()) {
        const auto c = static_cast<unsigned char>(line[0]);
        size_t length = 1;
        if (c < 0x20 && c != '\t') {
            out += '^';
            out += static_cast<char>(c ^ 0x40);
        } else if (c == 0x7F) {
            out += "^?";
        } else if (c < 0x80) {
            out += line[0];
        } else if ((length = Utf8Length(line)) != 0) {
            const bool c1 = c == 0xC2 && static_cast<unsigned char>(line[1]) <= 0x9F;
            out += c1 ? std::string_view("\uFFFD") : line.substr(0, length);
        } else {
            length = 1;
            if (c <= 0x9F)
                out += "\uFFFD";
            else
                out += line[0];
        }
        line.remove_prefix(length);
    }
    return out;
}

}  // namespace

void Messages::Take(std::string_view bytes) {
    while (!bytes.empty()) {
        const size_t lf = bytes.find('\n');
        const std::string_view part = bytes.substr(0, lf);
        const size_t room = kMaxLineBytes - line_.size();
        line_.append(part.substr(0, room));
        if (part.size() > room) cut_ = true;
        if (lf == std::string_view::npos) return;
        EndLine();
        bytes.remove_prefix(lf + 1);
    }
}

void Messages::EndLine() {
    std::string_view line = line_;
    if (!cut_ && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view severity = Severity(line);
    if (!severity.empty())
        chatter_ =
            severity == "DEBUG" || severity == "LOG" || severity == "INFO" || severity == "NOTICE";
    else if (!IsContinuation(line))
        chatter_ = false;
    const bool blank = !cut_ && line.find_first_not_of(" \t") == std::string_view::npos;
    if (!chatter_ && !blank) {
        if (kept_.size() < size_t(kMaxReplayedLines)) {
            std::string shown(line);
            if (cut_) {
                // Cut before a character the cut left unfinished: no half of one is shown.
                size_t start = shown.size();
                while (start > 0 && shown.size() - start < 3 &&
                       (static_cast<unsigned char>(shown[start - 1]) & 0xC0) == 0x80)
                    --start;
                if (start > 0 && static_cast<unsigned char>(shown[start - 1]) >= 0xC0) {
                    const unsigned char first = shown[--start];
                    const size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
                    if (shown.size() - start < length) shown.resize(start);
                }
                shown += "...";
            }
            kept_.push_back(Visible(HidePasswords(std::move(shown))));
        } else {
            ++more_;
        }
    }
    line_.clear();
    cut_ = false;
}

std::string Messages::Report(std::string_view program) {
    if (!line_.empty() || cut_) EndLine();
    std::string out;
    for (const std::string& line : kept_)
        out += std::string(program) + ": " + line + "\n";
    if (more_ > 0)
        out += std::string(program) + ": (" + std::to_string(more_) +
               " more lines of messages not shown)\n";
    return out;
}

std::string Worth(std::string_view captured, std::string_view program) {
    Messages messages;
    messages.Take(captured);
    return messages.Report(program);
}

StderrCapture::StderrCapture() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    if (pipe2(stop_, O_CLOEXEC) != 0) {
        close(fds[0]);
        close(fds[1]);
        stop_[0] = stop_[1] = -1;
        return;
    }
    // Only the reading end is non-blocking: a writer that fills the pipe waits for the thread
    // to read, rather than losing what it wrote.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 18);  // room while the thread is not running; best effort
    read_ = fds[0];
    // The thread takes no signal: they are the main thread's (the back end's handlers, and the
    // timer that interrupts its blocking calls once the run is to end).
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    try {
        drain_ = std::thread(&StderrCapture::Drain, this);
    } catch (const std::system_error&) {
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    std::fflush(stderr);
    if (drain_.joinable()) saved_ = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (saved_ < 0 || dup2(fds[1], 2) < 0) {
        if (saved_ >= 0) close(saved_);
        saved_ = -1;
        close(fds[1]);
        Stop();
        return;
    }
    close(fds[1]);
}

StderrCapture::~StderrCapture() {
    Release({});
}

void StderrCapture::Drain() {
    static constexpr size_t kChunk = 64 * 1024;
    std::string buffer(kChunk, '\0');
    bool open = true;  // a writing end is left
    for (;;) {
        pollfd fds[2] = {{open ? read_ : -1, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == ENOMEM) continue;
            return;
        }
        const bool stopping = fds[1].revents != 0;
        // Everything there now; after the stop, everything written before standard error was
        // put back.
        for (;;) {
            const ssize_t n = read(read_, buffer.data(), kChunk);
            if (n > 0) {
                messages_.Take({buffer.data(), static_cast<size_t>(n)});
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) open = false;
            break;
        }
        if (stopping) return;
    }
}

void StderrCapture::Stop() {
    if (drain_.joinable()) {
        const char stop = 1;
        while (write(stop_[1], &stop, 1) < 0 && errno == EINTR) {
        }
        drain_.join();
    }
    for (int* fd : {&read_, &stop_[0], &stop_[1]}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

std::string StderrCapture::Release(std::string_view program) {
    if (saved_ < 0) return {};
    std::fflush(stderr);
    dup2(saved_, 2);  // this program's writes from now on go to the real standard error
    close(saved_);
    saved_ = -1;
    Stop();
    return messages_.Report(program);
}

}  // namespace vex::terminal
