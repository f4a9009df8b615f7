// The keyboard queue: key texts waiting to be taken, oldest first.
//
// A key text is one character (codes 1-255) or two: NUL followed by the PC scan code of an
// extended key. Back ends push what the user typed; the program takes keys one at a time, so
// keys typed ahead stay queued for the next reader, as on the PC.
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "vex/pc/api.h"

namespace vex::pc {

namespace key {
// The control characters the library tests.
inline constexpr char kBackspace = 8, kTab = 9, kEnter = 13, kEsc = 27;
// Scan codes of the extended keys the library tests (the second character of the key text).
inline constexpr unsigned char kShiftTab = 15, kF1 = 59, kF10 = 68, kHome = 71, kUp = 72,
                               kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79, kDown = 80,
                               kPgDn = 81, kIns = 82, kDel = 83;
// The key text of an extended key (NUL, then the scan code).
inline std::string Extended(unsigned char scan) {
    return std::string{'\0', char(scan)};
}
// The key text of a character key.
inline std::string Char(unsigned char c) {
    return std::string(1, char(c));
}
// A key text is valid when it is one character 1-255 or NUL + a scan code 1-255.
inline bool IsValid(std::string_view k) {
    return (k.size() == 1 && k[0] != '\0') || (k.size() == 2 && k[0] == '\0' && k[1] != '\0');
}
}  // namespace key

// The keyboard queue of key texts, oldest first.
class VEX_API Keyboard {
  public:
    // Whether keys are queued, how many, and queuing one.
    bool Empty() const { return queue_.empty(); }
    size_t Size() const { return queue_.size(); }
    void Push(std::string key) { queue_.push_back(std::move(key)); }
    // Takes the oldest key; empty text when none is queued.
    std::string Take() {
        if (queue_.empty()) return {};
        std::string k = std::move(queue_.front());
        queue_.pop_front();
        return k;
    }
    // Drops every queued key.
    void Clear() { queue_.clear(); }
    // Keeps the oldest n keys and drops the rest; how many were dropped.
    size_t KeepOldest(size_t n) {
        const size_t dropped = queue_.size() > n ? queue_.size() - n : 0;
        queue_.resize(queue_.size() - dropped);
        return dropped;
    }

  private:
    std::deque<std::string> queue_;
};

}  // namespace vex::pc
