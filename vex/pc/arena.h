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

class VEX_API Arena {
  public:
    static constexpr uint32_t kStart = 0x10000, kEnd = 0xA0000;

    Arena() { free_[kStart] = kEnd - kStart; }

    // A block of at least `bytes` bytes, zero-filled; offset 0 in its own segment.
    // Throws std::bad_alloc when conventional memory is exhausted.
    Address Allocate(Memory& memory, uint32_t bytes);
    void Free(Address block);
    uint32_t FreeBytes() const;

  private:
    std::map<uint32_t, uint32_t> free_;  // start -> size
    std::map<uint32_t, uint32_t> used_;  // start -> size
};

}  // namespace vex::pc
