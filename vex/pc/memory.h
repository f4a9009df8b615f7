// The PC's real-mode address space: one mebibyte addressed as segment:offset.
//
// Everything the system keeps "in memory" the way a DOS program does lives here: the interrupt
// vector table at 0000:0000, the BIOS data area (equipment byte at 0000:0410h), the text screen
// at B800:0000 (B000:0000 on a monochrome adapter), and the buffers that are handed to the record
// manager by address. Addresses wrap at 1 MiB as on an 8086, so no access can leave the array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>

#include "vex/pc/api.h"

namespace vex::pc {

// A real-mode address, segment:offset.
struct VEX_API Address {
    // The segment and the offset in it.
    uint16_t segment = 0;
    uint16_t offset = 0;

    // The linear address (segment × 16 + offset, within 1 MiB); + moves the offset, wrapping within
    // the segment.
    uint32_t Linear() const { return (uint32_t{segment} * 16 + offset) & 0xFFFFF; }
    Address operator+(int delta) const { return {segment, static_cast<uint16_t>(offset + delta)}; }
    bool operator==(const Address&) const = default;
};

// The 1 MiB real-mode address space.
class VEX_API Memory {
  public:
    // Its size in bytes.
    static constexpr uint32_t kSize = 1 << 20;

    // All zeros. Taken from the system as zero pages, so only the parts a program touches
    // (the vector table, the screen, its buffers) ever become resident.
    Memory() : bytes_(static_cast<uint8_t*>(std::calloc(kSize, 1))) {
        if (!bytes_) throw std::bad_alloc();
    }

    // Bytes and little-endian words at an address.
    uint8_t Read8(Address a) const { return bytes_[a.Linear()]; }
    void Write8(Address a, uint8_t v) { bytes_[a.Linear()] = v; }
    uint16_t Read16(Address a) const { return Read8(a) | (Read8(a + 1) << 8); }
    void Write16(Address a, uint16_t v) {
        Write8(a, v & 0xFF);
        Write8(a + 1, v >> 8);
    }
    // A far pointer as stored in memory: offset word, then segment word.
    Address ReadFar(Address a) const { return {Read16(a + 2), Read16(a)}; }
    void WriteFar(Address a, Address v) {
        Write16(a, v.offset);
        Write16(a + 2, v.segment);
    }

    // A contiguous view of n bytes at a. Callers keep n small enough that the range does not
    // run past the end of the address space (the checked form returns an empty span then).
    std::span<uint8_t> Bytes(Address a, size_t n) {
        uint32_t start = a.Linear();
        if (start + n > kSize) return {};
        return {bytes_.get() + start, n};
    }
    std::span<const uint8_t> Bytes(Address a, size_t n) const {
        uint32_t start = a.Linear();
        if (start + n > kSize) return {};
        return {bytes_.get() + start, n};
    }

  private:
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t[], Free> bytes_;
};

}  // namespace vex::pc
