// The record manager's status codes: what an operation answers in the caller's status word.
#pragma once

#include <cstdint>

namespace vex::recmgr {

enum class Status : uint16_t {
    kOk = 0,
    kInvalidOperation = 1,
    kIoError = 2,
    kFileNotOpen = 3,
    kKeyNotFound = 4,
    kDuplicateKey = 5,
    kInvalidKeyNumber = 6,
    kInvalidPositioning = 8,
    kEndOfFile = 9,
    kKeyNotModifiable = 10,
    kInvalidFileName = 11,
    kFileNotFound = 12,
    kDiskFull = 18,
    kKeyBufferTooShort = 21,
    kDataBufferLength = 22,
    kPositionBlockTooShort = 23,
    kPageSize = 24,
    kNumberOfKeys = 26,
    kKeyPosition = 27,
    kRecordLength = 28,
    kKeyLength = 29,
    kNotRecordManagerFile = 30,
    kInvalidKeyFlags = 45,
    kAccessDenied = 46,
    kFileAlreadyExists = 59,
    kConflict = 80,
    kRecordInUse = 84,
    kFileInUse = 85,
    kIncompatibleMode = 88,
};

inline constexpr uint16_t Code(Status s) {
    return static_cast<uint16_t>(s);
}

}  // namespace vex::recmgr
