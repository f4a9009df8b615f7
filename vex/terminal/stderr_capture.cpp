/*
 * Diverts file descriptor 2 into a pipe, hands back what arrived there, and picks from that text
 * the lines worth showing. Nothing reads the pipe before Release, so the text waits in the
 * kernel's buffer. A saved_ of 0 or more means the capture is on; if setting it up fails, standard
 * error stays as it was and Release returns an empty string.
 */
#include "vex/terminal/stderr_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace vex::terminal {

StderrCapture::StderrCapture() {
    int fds[2];
    // With no reader until Release, a blocking write to a full pipe would hang the program; a
    // non-blocking one fails instead.
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 18);  // room for a chatty session; best effort
    std::fflush(stderr);
    // The copy is numbered 3 or higher, so it cannot land on a standard descriptor that happens to
    // be closed.
    saved_ = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (saved_ < 0 || dup2(fds[1], 2) < 0) {
        if (saved_ >= 0) close(saved_);
        saved_ = -1;
        close(fds[0]);
        close(fds[1]);
        return;
    }
    // Descriptor 2 is now this process's one writing end, so restoring it in Release lets the read
    // there reach end of file.
    close(fds[1]);
    read_ = fds[0];
}

StderrCapture::~StderrCapture() {
    Release();
}

std::string StderrCapture::Release() {
    std::string text;
    // Makes a second call harmless, such as the destructor's after an explicit Release.
    if (saved_ < 0) return text;
    std::fflush(stderr);
    dup2(saved_, 2);  // the pipe's last writing end goes: reading ends at what came
    close(saved_);
    saved_ = -1;
    char buffer[4096];
    for (;;) {
        // Should a child process still hold the writing end, an empty pipe gives EAGAIN rather
        // than end of file, and the loop ends instead of waiting.
        ssize_t n = read(read_, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    close(read_);
    read_ = -1;
    return text;
}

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

}  // namespace

std::string Worth(std::string_view captured, std::string_view program) {
    std::vector<std::string> kept;
    bool chatter = false;  // the lines that follow belong to a dropped message
    while (!captured.empty()) {
        size_t lf = captured.find('\n');
        std::string_view line = captured.substr(0, lf);
        captured.remove_prefix(lf == std::string_view::npos ? captured.size() : lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string_view severity = Severity(line);
        // A continuation line leaves chatter alone and so shares its message's fate: "DETAIL:" is
        // dropped after a NOTICE but kept after an ERROR. Any other line without a severity, even
        // an empty one, ends the dropped message.
        if (!severity.empty())
            chatter = severity == "DEBUG" || severity == "LOG" || severity == "INFO" ||
                      severity == "NOTICE";
        else if (!IsContinuation(line))
            chatter = false;
        if (chatter || line.find_first_not_of(" \t") == std::string_view::npos) continue;
        kept.push_back(HidePasswords(std::string(line)));
    }
    std::string out;
    for (size_t i = 0; i < kept.size() && i < size_t(kMaxReplayedLines); ++i)
        out += std::string(program) + ": " + kept[i] + "\n";
    // All kept lines were collected, beyond the limit too, so that the number left out can be
    // told.
    if (kept.size() > size_t(kMaxReplayedLines))
        out += std::string(program) + ": (" + std::to_string(kept.size() - kMaxReplayedLines) +
               " more lines of messages not shown)\n";
    return out;
}

}  // namespace vex::terminal
