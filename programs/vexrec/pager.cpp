#include "programs/vexrec/pager.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "programs/vexrec/failure.h"

namespace vex::vexrec {

TableOutput::TableOutput() {
    terminal_ = isatty(STDOUT_FILENO) && isatty(STDIN_FILENO);
    winsize size{};
    if (terminal_ && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0)
        rows_ = size.ws_row;
    else
        terminal_ = false;
}

TableOutput::~TableOutput() {
    if (pager_) pclose(pager_);
}

namespace {

// Whether `program` is on the PATH, so that a table never goes to a pager that is not there.
bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "/usr/bin:/bin";
    for (size_t at = 0; at <= rest.size();) {
        const size_t end = std::min(rest.find(':', at), rest.size());
        const std::string folder = rest.substr(at, end - at);
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

}  // namespace

void TableOutput::Start() {
    const char* pager = std::getenv("PAGER");
    if (pager && !*pager) return;  // an empty PAGER: none wanted
    std::string command = pager ? pager : "";
    if (!pager)
        for (const char* p : {"less", "more"})
            if (command.empty() && OnPath(p)) command = p;
    if (command.empty()) return;
    std::fflush(stdout);
    // A pager that ends early (the user quits it) is not an error of ours.
    signal(SIGPIPE, SIG_IGN);
    pager_ = popen(command.c_str(), "w");
}

void TableOutput::Write(const std::string& line) {
    if (!good_) return;
    if (terminal_ && !pager_) {
        held_.push_back(line);
        if (held_.size() < rows_) return;
        Start();
        terminal_ = false;  // decided
        std::FILE* to = pager_ ? pager_ : stdout;
        for (const std::string& l : held_)
            std::fputs(l.c_str(), to);
        held_.clear();
        good_ = !std::ferror(to);
        return;
    }
    std::FILE* to = pager_ ? pager_ : stdout;
    std::fputs(line.c_str(), to);
    good_ = !std::ferror(to);
}

void TableOutput::Finish() {
    for (const std::string& l : held_)
        std::fputs(l.c_str(), stdout);
    held_.clear();
    if (pager_) {
        std::FILE* p = pager_;
        pager_ = nullptr;
        pclose(p);  // the user's pager has had its say; how it ended is not ours to report
        return;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        throw Failure(exit_code::kError, "cannot write to standard output");
}

}  // namespace vex::vexrec
