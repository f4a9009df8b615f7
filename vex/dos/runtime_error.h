// Run-time errors: numbered failures raised inside an operation, carrying the place of the
// failing statement. Nothing in the library throws anything else for a failure.
//
// The numbers are the BASIC run-time error numbers: 4 out of data, 5 illegal function call, 9
// subscript out of range, 8 undefined label, 24 device timeout, 25 device fault, 27 out of paper,
// 52 bad file number, 53 file not found, 54 bad file mode, 55 file already open, 57 device I/O
// error, 61 disk full, 62 input past end of file, 63 bad record number, 64 bad file name, 67 too
// many files, 68 device unavailable, 70 permission denied, 71 disk not ready, 75 path/file access
// error, 76 path not found.
#pragma once

#include <cstdint>
#include <source_location>
#include <stdexcept>
#include <string>

#include "vex/pc/api.h"

namespace vex::dos {

namespace err {
// The numbers, as listed above.
inline constexpr int kOutOfData = 4, kIllegalFunctionCall = 5, kSubscriptOutOfRange = 9,
                     kDeviceTimeout = 24, kDeviceFault = 25, kOutOfPaper = 27, kBadFileNumber = 52,
                     kFileNotFound = 53, kBadFileMode = 54, kFileAlreadyOpen = 55,
                     kDeviceIoError = 57, kDiskFull = 61, kInputPastEnd = 62, kBadFileName = 64,
                     kDeviceUnavailable = 68, kPermissionDenied = 70, kDiskNotReady = 71,
                     kPathFileAccess = 75, kPathNotFound = 76, kUndefinedLabel = 8,
                     kBadRecordNumber = 63, kTooManyFiles = 67;
}  // namespace err

// The meaning of an error number in words ("Illegal function call"), or "Unprintable error".
VEX_API const char* ErrorMeaning(int number);

// A run-time error: its number and the place of the statement that failed.
class VEX_API RuntimeError : public std::runtime_error {
  public:
    // Error `number` at `where`; what() is "Run-time error" and the number.
    RuntimeError(int number, std::source_location where);

    // The number, and the place.
    int number() const { return number_; }
    const std::source_location& where() const { return where_; }
    // The place as one number, for ErrorLocation: the line of the failing statement.
    int32_t location() const { return static_cast<int32_t>(where_.line()); }
    // Set when the error arose while the error handler itself was running.
    bool in_handler() const { return in_handler_; }
    void set_in_handler() { in_handler_ = true; }

  private:
    int number_;
    std::source_location where_;
    bool in_handler_ = false;
};

// Raises run-time error `number` at `where` (the caller's statement by default).
[[noreturn]] VEX_API void Raise(int number,
                                std::source_location where = std::source_location::current());

// The report shown when an error ends the run with no handler to take it:
// "Run-time error 53 (File not found) at line 120 of vexdemo/report_options.cpp".
VEX_API std::string DefaultReport(const RuntimeError& error);

}  // namespace vex::dos
