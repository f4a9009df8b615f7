/*
 * Hands out blocks of emulated memory from two maps keyed by linear start address. Allocate moves
 * a range from free_ to used_. Free looks the size up there and merges the range back, so free
 * ranges never touch.
 */
#include "vex/pc/arena.h"

#include <algorithm>
#include <new>

namespace vex::pc {

Address Arena::Allocate(Memory& memory, uint32_t bytes) {
    // Rounds up to whole paragraphs: 20 bytes become 32, and 0 still takes 16, which gives the
    // block a start of its own.
    uint32_t size = std::max<uint32_t>(16, (bytes + 15) & ~15u);
    for (auto it = free_.begin(); it != free_.end(); ++it) {
        if (it->second < size) continue;
        uint32_t start = it->first, left = it->second - size;
        free_.erase(it);
        if (left) free_[start + size] = left;
        used_[start] = size;
        // Sizes and kStart are multiples of 16, so the shift loses nothing: 10020h becomes
        // 1002:0000.
        Address a{static_cast<uint16_t>(start >> 4), 0};
        auto span = memory.Bytes(a, size);
        std::fill(span.begin(), span.end(), 0);
        return a;
    }
    throw std::bad_alloc();
}

void Arena::Free(Address block) {
    auto it = used_.find(block.Linear());
    // An address that starts no used block, such as one already freed, is ignored.
    if (it == used_.end()) return;
    uint32_t start = it->first, size = it->second;
    used_.erase(it);
    auto next = free_.find(start + size);
    if (next != free_.end()) {
        size += next->second;
        free_.erase(next);
    }
    auto after = free_.lower_bound(start);
    if (after != free_.begin()) {
        auto prev = std::prev(after);
        if (prev->first + prev->second == start) {
            prev->second += size;
            return;
        }
    }
    free_[start] = size;
}

uint32_t Arena::FreeBytes() const {
    uint32_t n = 0;
    for (const auto& [start, size] : free_)
        n += size;
    return n;
}

}  // namespace vex::pc
