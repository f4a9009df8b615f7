// An open file description of a connection's own, for the locks it takes beside SQLite's
// (F_OFD_SETLK): they go with this description alone, never with the process's other
// connections to the file, and are gone once the owner closes it or goes.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace vex::recmgr::sqlite {

class LockFd {
  public:
    LockFd() = default;
    LockFd(const LockFd&) = delete;
    LockFd& operator=(const LockFd&) = delete;
    LockFd(LockFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    LockFd& operator=(LockFd&& o) noexcept {
        if (this != &o) {
            Close();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~LockFd() { Close(); }

    // Opens `name` read-only (after closing what was open); false, errno set, when it cannot.
    bool Open(const std::string& name) {
        Close();
        fd_ = open(name.c_str(), O_RDONLY | O_CLOEXEC);
        return fd_ >= 0;
    }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    bool is_open() const { return fd_ >= 0; }
    int get() const { return fd_; }

  private:
    int fd_ = -1;
};

}  // namespace vex::recmgr::sqlite
