// The loop every bulk load of a storage runs over the records it is given.
#pragma once

#include <cstdint>
#include <span>

#include "vex/recmgr/storage.h"

namespace vex::recmgr {

// Hands `put` every record that `next` gives, until its end (0) or the first status other than
// 0 from either (that status). `count` counts every record taken, the one that failed included.
template <class Put>
Status EachRecord(const StoredFile::RecordSource& next, uint64_t& count, Put put) {
    std::span<const uint8_t> record;
    for (;;) {
        Status status = next(record);
        if (status == Status::kEndOfFile) return Status::kOk;
        ++count;
        if (status != Status::kOk) return status;
        if ((status = put(record)) != Status::kOk) return status;
    }
}

}  // namespace vex::recmgr
