/*
 * Lets a program draw on the emulated screen and copies the result to a stream once, as plain
 * lines. Lines works out the rows from the display, and Present encodes and writes them; Ticks and
 * Wait share one steady clock that starts at kStart.
 */
#include "programs/mkcust/line_backend.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "vex/pc/machine.h"

namespace vex::mkcust {

namespace {
using Clock = std::chrono::steady_clock;
const Clock::time_point kStart = Clock::now();
}  // namespace

LineBackend::LineBackend(std::ostream& out, Encoder encode)
    : out_(out), encode_(std::move(encode)) {}

uint64_t LineBackend::Ticks() {
    std::chrono::duration<double> since = Clock::now() - kStart;
    return static_cast<uint64_t>(since.count() * pc::kTicksPerSecond);
}

void LineBackend::Wait(pc::Keyboard&, std::optional<uint64_t> until_tick) {
    if (!until_tick) throw std::logic_error("this program reads no keys");
    uint64_t now = Ticks();
    // Both values are unsigned, so a deadline already past must be skipped or the difference would
    // wrap to a huge sleep.
    if (*until_tick > now)
        std::this_thread::sleep_for(
            std::chrono::duration<double>((*until_tick - now) / pc::kTicksPerSecond));
}

std::vector<std::string> LineBackend::Lines() const {
    const pc::Display& d = machine_->display();
    std::vector<std::string> rows;
    int last = d.row() - 1;  // the rows the cursor has left behind
    for (int r = 1; r <= pc::Display::kRows; ++r) {
        std::string row;
        for (int c = 1; c <= pc::Display::kColumns; ++c)
            row += char(d.CharAt(r, c));
        // The length 2 keeps the NUL in the set of blanks. For a row of blanks the search gives
        // npos, and npos + 1 is 0, so the whole row is erased.
        row.erase(row.find_last_not_of(std::string(" \0", 2)) + 1);
        if (!row.empty()) last = std::max(last, r);
        rows.push_back(std::move(row));
    }
    // With the cursor on row 3 and text on row 1 alone, last is 2 and the blank second row is
    // kept.
    rows.resize(last);
    return rows;
}

void LineBackend::Present() {
    if (presented_ || machine_ == nullptr) return;
    presented_ = true;
    for (const std::string& row : Lines()) {
        for (char ch : row) {
            if (encode_)
                out_ << encode_(static_cast<uint8_t>(ch));
            else
                out_ << ch;
        }
        out_ << '\n';
    }
    out_.flush();
}

}  // namespace vex::mkcust
