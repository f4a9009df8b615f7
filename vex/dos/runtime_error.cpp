/*
 * Gives a failure its number, its place and its words. Raise puts a number and a source location
 * into a RuntimeError and throws it; DefaultReport later reads both back from the error and asks
 * ErrorMeaning for the wording. Nothing is kept between calls, and numbers are not checked on the
 * way: an unknown one is thrown like the rest and reads as "Unprintable error".
 */
#include "vex/dos/runtime_error.h"

#include <string_view>

namespace vex::dos {

const char* ErrorMeaning(int number) {
    switch (number) {
        case 4:
            return "Out of DATA";
        case 5:
            return "Illegal function call";
        case 8:
            return "Label not defined";
        case 9:
            return "Subscript out of range";
        case 24:
            return "Device timeout";
        case 25:
            return "Device fault";
        case 27:
            return "Out of paper";
        case 52:
            return "Bad file name or number";
        case 53:
            return "File not found";
        case 54:
            return "Bad file mode";
        case 55:
            return "File already open";
        case 57:
            return "Device I/O error";
        case 61:
            return "Disk full";
        case 62:
            return "Input past end of file";
        case 63:
            return "Bad record number";
        case 64:
            return "Bad file name";
        case 67:
            return "Too many files";
        case 68:
            return "Device unavailable";
        case 70:
            return "Permission denied";
        case 71:
            return "Disk not ready";
        case 75:
            return "Path/File access error";
        case 76:
            return "Path not found";
        default:
            return "Unprintable error";
    }
}

// The inherited what() text holds the number alone, as in "Run-time error 53"; DefaultReport adds
// the meaning and the place.
RuntimeError::RuntimeError(int number, std::source_location where)
    : std::runtime_error(std::string("Run-time error ") + std::to_string(number)),
      number_(number),
      where_(where) {}

void Raise(int number, std::source_location where) {
    throw RuntimeError(number, where);
}

std::string DefaultReport(const RuntimeError& error) {
    std::string_view file = error.where().file_name();
    // Keep the folder and the file: "vexdemo/report_options.cpp".
    if (auto slash = file.rfind('/'); slash != std::string_view::npos && slash > 0) {
        // A slash at index 0 is kept out above because slash - 1 would wrap round. For
        // "/src/vexdemo/a.cpp" before is 4, so 5 characters go and "vexdemo/a.cpp" stays.
        auto before = file.rfind('/', slash - 1);
        file.remove_prefix(before == std::string_view::npos ? 0 : before + 1);
    }
    return "Run-time error " + std::to_string(error.number()) + " (" +
           ErrorMeaning(error.number()) + ") at line " + std::to_string(error.location()) + " of " +
           std::string(file);
}

}  // namespace vex::dos
