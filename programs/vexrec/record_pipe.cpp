/*
 * Packs records on the reader thread as a 4-byte length and the bytes, and queues each full chunk
 * once there is room. The final status is set after the last chunk is queued, so Next drains the
 * queue before reporting it. The destructor cancels, wakes a waiting reader and joins it.
 */
#include "programs/vexrec/record_pipe.h"

#include <cstring>
#include <utility>

namespace vex::vexrec {

using recmgr::Status;

RecordPipe::~RecordPipe() {
    {
        std::lock_guard lock(mutex_);
        cancel_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void RecordPipe::Run(RecordFile& from) {
    std::vector<uint8_t> chunk;
    auto hand_on = [&] {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return full_.size() < kChunks || cancel_; });
        if (cancel_) return false;
        full_.push_back(std::move(chunk));
        chunk = {};
        changed_.notify_all();
        return true;
    };
    bool go_on = true;
    const Status s = from.ReadAll(0, [&](std::span<const uint8_t> record) {
        const auto length = static_cast<uint32_t>(record.size());
        const auto* bytes = reinterpret_cast<const uint8_t*>(&length);
        chunk.insert(chunk.end(), bytes, bytes + sizeof length);
        chunk.insert(chunk.end(), record.begin(), record.end());
        if (chunk.size() >= kChunkBytes) go_on = hand_on();
        return go_on;
    });
    // The last chunk is usually short of kChunkBytes and still has to go out.
    if (s == Status::kOk && go_on && !chunk.empty()) hand_on();
    std::lock_guard lock(mutex_);
    done_ = true;
    status_ = s;
    changed_.notify_all();
}

}  // namespace vex::vexrec
