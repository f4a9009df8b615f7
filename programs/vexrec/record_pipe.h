// A file's records read in one pass (ReadAll, in key 0's order) on a thread of their own and
// handed on in chunks through a short queue, so that reading one file and writing another
// overlap (copy). Memory stays that of a few chunks whatever the file's size. The file is the
// thread's alone until the pipe is gone.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "programs/vexrec/record_file.h"
#include "vex/recmgr/status.h"

namespace vex::vexrec {

class RecordPipe {
  public:
    explicit RecordPipe(RecordFile& from) : thread_([this, &from] { Run(from); }) {}
    ~RecordPipe();
    RecordPipe(const RecordPipe&) = delete;
    RecordPipe& operator=(const RecordPipe&) = delete;

    // The next record (valid until the next call), 9 after the last, or the status reading
    // the file answered.
    recmgr::Status Next(std::span<const uint8_t>& record);

  private:
    static constexpr size_t kChunkBytes = 256 * 1024, kChunks = 4;

    // Each record as its length and its bytes, a chunk at a time.
    void Run(RecordFile& from);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<uint8_t>> full_;  // chunks read, not yet taken
    bool done_ = false, cancel_ = false;
    recmgr::Status status_ = recmgr::Status::kOk;
    std::vector<uint8_t> current_;  // the chunk being taken
    size_t at_ = 0;
    std::thread thread_;  // last: it starts once everything above is there
};

// Inline: it is called for every record copied.
inline recmgr::Status RecordPipe::Next(std::span<const uint8_t>& record) {
    if (at_ >= current_.size()) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !full_.empty() || done_; });
        if (full_.empty())
            return status_ == recmgr::Status::kOk ? recmgr::Status::kEndOfFile : status_;
        current_ = std::move(full_.front());
        full_.pop_front();
        at_ = 0;
        changed_.notify_all();
    }
    uint32_t length;
    std::memcpy(&length, current_.data() + at_, sizeof length);
    record = std::span<const uint8_t>(current_.data() + at_ + sizeof length, length);
    at_ += sizeof length + length;
    return recmgr::Status::kOk;
}

}  // namespace vex::vexrec
