// The record manager's status codes: what an operation answers in the caller's status word.
#pragma once

#include <cstdint>

namespace vex::recmgr {

// The statuses (StatusMeaning says each in words).
enum class Status : uint16_t {
    // The numbers are written out because they are what the caller sees in its status word.
    // Renumbering one would change the meaning for every program that tests it, so a new status
    // takes a free number and leaves the others alone.
    kOk = 0,
    kInvalidOperation = 1,
    kIoError = 2,
    kFileNotOpen = 3,
    // Find answers this only for Seek::kEqual; the other seeks answer kEndOfFile when there is no
    // record to give.
    kKeyNotFound = 4,
    kDuplicateKey = 5,
    kInvalidKeyNumber = 6,
    kInvalidPositioning = 8,
    // Not always a failure: a RecordSource answers it to say that it has no more records, which
    // ends InsertAll's load normally.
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
    // Update and Delete answer this when the record no longer holds the bytes passed as `seen`, so
    // a change made in between is not overwritten.
    kConflict = 80,
    kRecordInUse = 84,
    kFileInUse = 85,
    kIncompatibleMode = 88,
};

// A status as the number of the status word.
inline constexpr uint16_t Code(Status s) {
    // Status is a scoped enum and does not convert by itself. Its underlying type is uint16_t, so
    // the cast loses nothing: kRecordInUse gives 84.
    return static_cast<uint16_t>(s);
}

// What a status means, in a few plain words (for messages to the user).
inline constexpr const char* StatusMeaning(uint16_t code) {
    // Any uint16_t may be cast here, since the enum's underlying type is fixed. The switch has no
    // default, so a compiler can warn when a new status lacks its words.
    switch (static_cast<Status>(code)) {
        case Status::kOk:
            return "done";
        case Status::kInvalidOperation:
            return "an operation this record manager does not serve";
        // Three causes share status 2, so the words name them all; Storage::OpenFault and
        // Storage::Problem may tell which it was.
        case Status::kIoError:
            return "an I/O error, a damaged file or a lost connection";
        case Status::kFileNotOpen:
            return "the file is not open";
        case Status::kKeyNotFound:
            return "no record has that key value";
        case Status::kDuplicateKey:
            return "a record with that key value is already there";
        case Status::kInvalidKeyNumber:
            return "the file has no key of that number";
        case Status::kInvalidPositioning:
            return "no current record";
        case Status::kEndOfFile:
            return "the end of the file";
        case Status::kKeyNotModifiable:
            return "that key may not be changed";
        case Status::kInvalidFileName:
            return "not a valid file name";
        case Status::kFileNotFound:
            return "the file is not there";
        case Status::kDiskFull:
            return "the disk is full";
        case Status::kKeyBufferTooShort:
            return "the key buffer is too short";
        case Status::kDataBufferLength:
            return "the data buffer is too short";
        case Status::kPositionBlockTooShort:
            return "the position block is too short";
        case Status::kPageSize:
            return "not a valid page size";
        case Status::kNumberOfKeys:
            return "not a valid number of keys";
        case Status::kKeyPosition:
            return "not a valid key position";
        case Status::kRecordLength:
            return "not a valid record length";
        case Status::kKeyLength:
            return "not a valid key length";
        case Status::kNotRecordManagerFile:
            return "not a record-manager file";
        case Status::kInvalidKeyFlags:
            return "key flags this record manager does not keep";
        case Status::kAccessDenied:
            return "access denied: this user may not change the file";
        case Status::kFileAlreadyExists:
            return "the file is already there";
        case Status::kConflict:
            return "the record was changed by someone else meanwhile";
        case Status::kRecordInUse:
            return "the record is in use by another program";
        case Status::kFileInUse:
            return "the file is in use by another program";
        case Status::kIncompatibleMode:
            return "the file is open in a mode that excludes this one";
    }
    // Reached by a number without an enumerator, such as 7, so the caller gets printable text and
    // never a null pointer.
    return "a status this record manager does not give";
}

}  // namespace vex::recmgr
