// Conventional memory for the program's own buffers: the variables and record buffers whose
// real-mode address is handed to someone else (the record manager works on the caller's storage
// in place). Blocks are paragraph-aligned, handed out first-fit from 1000:0000 to 9FFF:FFFF, and
// given back with Free; neighbouring free blocks merge again.
#pragma once

#include <cstdint>
#include <map>

#include "vex/pc/api.h"
#include "vex/pc/memory.h"

namespace vex::pc {

// The allocator of conventional memory.
class VEX_API Arena {
  public:
    // The linear addresses it hands out, from kStart up to (not including) kEnd.
    static constexpr uint32_t kStart = 0x10000, kEnd = 0xA0000;

    Arena() { free_[kStart] = kEnd - kStart; }

    // A block of at least `bytes` bytes, zero-filled; offset 0 in its own segment.
    // Throws std::bad_alloc when conventional memory is exhausted.
    Address Allocate(Memory& memory, uint32_t bytes);
    // Gives back a block Allocate handed out; FreeBytes counts what is free.
    void Free(Address block);
    uint32_t FreeBytes() const;

  private:
    std::map<uint32_t, uint32_t> free_;  // start -> size
    std::map<uint32_t, uint32_t> used_;  // start -> size
};

}  // namespace vex::pc
