#include "vex/dos/printer.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "vex/dos/child_process.h"
#include "vex/dos/ending_signal.h"
#include "vex/dos/runtime_error.h"

namespace vex::dos {

namespace {

// The trouble the printer's status lines show, or 0; busy counts apart.
int StatusTrouble(int status) {
    if (status & LP_POUTPA) return err::kOutOfPaper;
    if (!(status & LP_PSELECD)) return err::kDeviceTimeout;
    if (!(status & LP_PERRORP)) return err::kDeviceIoError;
    return 0;
}
bool StatusBusy(int status) {
    return !(status & LP_PBUSY);
}

void Pause(long milliseconds) {
    timespec t{milliseconds / 1000, (milliseconds % 1000) * 1000000};
    while (nanosleep(&t, &t) != 0 && errno == EINTR && RetryAfterInterrupt()) {
    }
}

constexpr int kTimedOut = -2;

// Runs argv as the spooler's commands run: in the C locale, so that what they answer is not
// translated, standard input from in_fd (or /dev/null), standard output into *output (or
// /dev/null). Waits at most `limit`: the command's exit status, -1 when it could not be run, was
// ended by a signal or the program's end is under way, kTimedOut when it did not end in time
// (it is ended then).
int Run(const std::vector<std::string>& argv, int in_fd, std::string* output,
        std::chrono::milliseconds limit) {
    ChildProcess command(argv, {in_fd, output != nullptr, {"LC_ALL=C"}});
    if (!command.started()) return -1;
    const ChildEnd end = command.Wait(limit);
    if (output) *output = command.output();
    if (end.how == ChildEnd::kTimedOut) return kTimedOut;
    return end.how == ChildEnd::kExited ? end.code : -1;
}

// An unlinked temporary file holding text, positioned at its start; -1 when it cannot be made.
int TemporaryFileWith(const std::string& text) {
    const char* dir = std::getenv("TMPDIR");
    std::string name = std::string(dir && *dir ? dir : "/tmp") + "/vex-print-XXXXXX";
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    unlink(name.c_str());
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    if (lseek(fd, 0, SEEK_SET) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

SystemPrinter::~SystemPrinter() {
    CloseDevice();
}

void SystemPrinter::Begin() {
    CloseDevice();
    job_.clear();
    partly_taken_.reset();
    Find();
}

void SystemPrinter::Find() {
    route_ = Route::None;
    for (const std::string& device : routes_.devices) {
        int fd = open(device.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) continue;
        // The descriptor stays non-blocking: a printer that stops taking data is waited for
        // in poll(), for a bounded time (WriteDevice), never in a write that does not return.
        int abort_on_error = 1;
        ioctl(fd, LPABORT, abort_on_error);  // errors come back to the write, not retried
        fd_ = fd;
        route_ = Route::Device;
        return;
    }
    for (const char* command : {"lp", "lpr"}) {
        std::string path = FindCommand(command);
        if (path.empty()) continue;
        std::string lpstat = FindCommand("lpstat");
        if (lpstat.empty() || !SpoolerHasDefault(lpstat)) return;
        spooler_ = path;
        route_ = Route::Spooler;
        return;
    }
}

std::string SystemPrinter::FindCommand(std::string_view name) const {
    std::string_view folders = routes_.search_path;
    if (folders.empty()) {
        const char* path = std::getenv("PATH");
        folders = path ? path : "/usr/bin:/bin";
    }
    while (!folders.empty()) {
        size_t colon = folders.find(':');
        std::string_view folder = folders.substr(0, colon);
        folders.remove_prefix(colon == std::string_view::npos ? folders.size() : colon + 1);
        if (folder.empty()) continue;
        std::string candidate = std::string(folder) + "/" + std::string(name);
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

bool SystemPrinter::SpoolerHasDefault(const std::string& lpstat) const {
    // Asked in the C locale: the answer is looked for in its untranslated words.
    std::string answer;
    int rc = Run({lpstat, "-d"}, -1, &answer, routes_.command_wait);
    return rc == 0 && answer.find("system default destination:") != std::string::npos;
}

void SystemPrinter::Write(std::string_view bytes, Where where) {
    if (route_ == Route::None) Find();
    switch (route_) {
        case Route::None:
            Raise(err::kDeviceTimeout, where);
        case Route::Device:
            WriteDevice(bytes, where);
            return;
        case Route::Spooler:
            job_.append(bytes);
            return;
    }
}

bool SystemPrinter::PartlyTaken::RetriedBy(std::string_view bytes, const Where& where) const {
    return bytes == text && where.line() == line && where.column() == column &&
           file == where.file_name();
}

void SystemPrinter::WriteDevice(std::string_view bytes, Where where) {
    // The retry of a statement the device took in part starts where the device stopped.
    size_t done = 0;
    if (partly_taken_ && partly_taken_->RetriedBy(bytes, where))
        done = partly_taken_->taken;
    else
        partly_taken_.reset();
    // Status first, so that a printer in trouble takes nothing of the write. A busy printer
    // gets about a second to become ready.
    for (int tries = 0;; ++tries) {
        int status = 0;
        if (ioctl(fd_, LPGETSTATUS, &status) != 0) break;  // a device without status lines
        if (int trouble = StatusTrouble(status)) Raise(trouble, where);
        if (!StatusBusy(status)) break;
        if (tries == 20) Raise(err::kDeviceTimeout, where);
        Pause(50);
    }
    while (done < bytes.size()) {
        ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        const bool no_room = n == 0 || (n < 0 && errno == EAGAIN);  // before errno changes
        if (n < 0 && no_room && WaitForRoom()) continue;
        int status = 0, trouble = 0;
        if (ioctl(fd_, LPGETSTATUS, &status) == 0) trouble = StatusTrouble(status);
        if (!trouble) trouble = no_room ? err::kDeviceTimeout : err::kDeviceIoError;
        if (done > 0)
            partly_taken_ = PartlyTaken{std::string(bytes), done, where.line(), where.column(),
                                        where.file_name()};
        Raise(trouble, where);
    }
    partly_taken_.reset();
}

bool SystemPrinter::WaitForRoom() const {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + routes_.write_wait;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        pollfd p{fd_, POLLOUT, 0};
        int n = poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (n > 0) return (p.revents & POLLOUT) != 0;
        if (n == 0 || errno != EINTR || !RetryAfterInterrupt()) return false;
    }
}

void SystemPrinter::End(Where where) {
    if (route_ == Route::Device) CloseDevice();
    if (route_ == Route::Spooler && !job_.empty()) {
        if (int trouble = Submit()) Raise(trouble, where);
        job_.clear();
    }
    route_ = Route::None;
}

int SystemPrinter::Submit() const {
    int fd = TemporaryFileWith(job_);
    if (fd < 0) return err::kDeviceIoError;
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    const int rc = Run({spooler_}, fd, nullptr, routes_.command_wait);
    if (rc == kTimedOut) return err::kDeviceTimeout;
    return rc == 0 ? 0 : err::kDeviceIoError;
}

void SystemPrinter::CloseDevice() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

void SimulatedPrinter::SetTrouble(int number, int writes) {
    if (number != 0 && number != err::kDeviceTimeout && number != err::kDeviceFault &&
        number != err::kOutOfPaper && number != err::kDeviceIoError)
        throw std::invalid_argument("a printer's trouble is 24, 25, 27 or 57");
    trouble_ = number;
    trouble_left_ = writes;
}

void SimulatedPrinter::Write(std::string_view bytes, Where where) {
    if (trouble_) {
        int number = trouble_;
        ++refused_;
        if (trouble_left_ > 0 && --trouble_left_ == 0) trouble_ = 0;
        Raise(number, where);
    }
    received_.append(bytes);
}

}  // namespace vex::dos
