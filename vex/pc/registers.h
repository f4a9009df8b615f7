// The 8086 register set that software interrupts take and give back.
#pragma once

#include <cstdint>

#include "vex/pc/api.h"

namespace vex::pc {

// The register set of one interrupt.
struct VEX_API Registers {
    // The registers, as 16-bit words.
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0, flags = 0;

    // The byte halves of AX and BX, read and written.
    uint8_t al() const { return ax & 0xFF; }
    uint8_t ah() const { return ax >> 8; }
    uint8_t bl() const { return bx & 0xFF; }
    uint8_t bh() const { return bx >> 8; }
    // The other half is kept: with ax = 0x1234, set_al(0xFF) leaves 0x12FF.
    void set_al(uint8_t v) { ax = (ax & 0xFF00) | v; }
    void set_ah(uint8_t v) { ax = (ax & 0x00FF) | (v << 8); }
    void set_bl(uint8_t v) { bx = (bx & 0xFF00) | v; }
    void set_bh(uint8_t v) { bx = (bx & 0x00FF) | (v << 8); }

    // The carry flag, which services set on failure.
    static constexpr uint16_t kCarry = 0x0001;
    bool carry() const { return flags & kCarry; }
    void set_carry(bool on) { flags = on ? (flags | kCarry) : (flags & ~kCarry); }
};

}  // namespace vex::pc
