// Shared by the fuzz targets: turning fuzzer bytes into machine state, and a failed invariant.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "vex/pc/headless.h"

namespace vex::fuzz {

// A broken invariant: prints what and where, then aborts so libFuzzer saves the input.
[[noreturn]] inline void Fail(const char* what, int line) {
    std::fprintf(stderr, "invariant broken at line %d: %s\n", line, what);
    std::abort();
}
#define VEX_FUZZ_CHECK(cond)                             \
    do {                                                 \
        if (!(cond)) ::vex::fuzz::Fail(#cond, __LINE__); \
    } while (0)

// One headless machine for every run of a target, brought back to its start each time: a fresh
// mebibyte per run would spend most of the time in page faults.
inline pc::TestMachine& FreshMachine() {
    static auto* machine = new pc::TestMachine;
    auto all = machine->memory().Bytes({0, 0}, pc::Memory::kSize);
    std::memset(all.data(), 0, all.size());
    machine->keyboard().Clear();
    machine->display().MoveTo(1, 1);
    machine->display().SetCursorVisible(true);
    machine->display().SetCursorShape(6, 7);
    machine->display().SetAttribute(0x07);
    return *machine;
}

// Fills the 2000 cells with characters and attributes from a small generator, so fields start
// with arbitrary contents without spending fuzzer bytes on every cell.
inline void FillScreen(pc::Machine& m, uint32_t seed) {
    for (int r = 1; r <= pc::Display::kRows; ++r)
        for (int c = 1; c <= pc::Display::kColumns; ++c) {
            seed = seed * 1103515245u + 12345u;
            m.display().SetCell(r, c, static_cast<uint8_t>(seed >> 16),
                                static_cast<uint8_t>(seed >> 24));
        }
}

// Reads the fuzzer's bytes from the front, so that a seed can be written by hand: a header of
// fixed fields, then the keys. Past the end every byte reads as 0.
class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : bytes_(data, size) {}

    bool Empty() const { return next_ >= bytes_.size(); }
    uint8_t Byte() { return Empty() ? 0 : bytes_[next_++]; }
    int16_t Word() {
        uint8_t lo = Byte();
        return static_cast<int16_t>(lo | (Byte() << 8));
    }
    uint32_t Long() {
        uint32_t lo = static_cast<uint16_t>(Word());
        return lo | (static_cast<uint32_t>(static_cast<uint16_t>(Word())) << 16);
    }
    // One byte mapped onto [lo, hi] (a span of at most 256 values).
    int Small(int lo, int hi) { return lo + Byte() % (hi - lo + 1); }
    // A field of a table: one byte onto [lo, hi], or when wild a whole 16-bit word.
    int16_t Value(bool wild, int lo, int hi) {
        return wild ? Word() : static_cast<int16_t>(Small(lo, hi));
    }
    std::span<const uint8_t> Rest() {
        auto rest = bytes_.subspan(std::min(next_, bytes_.size()));
        next_ = bytes_.size();
        return rest;
    }

  private:
    std::span<const uint8_t> bytes_;
    size_t next_ = 0;
};

// Key texts from bytes: a byte b is the key b, a 0 byte takes the next byte as the scan code of
// an extended key (0, 0 gives an invalid key text, which readers must skip).
inline std::vector<std::string> Keys(std::span<const uint8_t> bytes) {
    std::vector<std::string> keys;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != 0)
            keys.push_back(pc::key::Char(bytes[i]));
        else
            keys.push_back(pc::key::Extended(i + 1 < bytes.size() ? bytes[++i] : 0));
    }
    return keys;
}

// Byte offset of a cell in the machine's memory.
inline uint32_t CellOffset(const pc::Machine& m, int row, int column) {
    return pc::Address{m.ScreenSegment(), 0}.Linear() + ((row - 1) * 80 + (column - 1)) * 2;
}

// A copy of the whole address space, to find what an operation changed.
class Snapshot {
  public:
    explicit Snapshot(const pc::Machine& m) {
        auto all = m.memory().Bytes({0, 0}, pc::Memory::kSize);
        static auto* buffer = new std::vector<uint8_t>(pc::Memory::kSize);
        std::memcpy(buffer->data(), all.data(), all.size());
        bytes_ = *buffer;
    }
    // The first byte outside the screen's 4000 bytes that differs now, or -1. (The screen is
    // left to the caller, who knows which of its cells may change.)
    long ChangedOffScreen(const pc::Machine& m) const {
        auto all = m.memory().Bytes({0, 0}, pc::Memory::kSize);
        const uint32_t screen = pc::Address{m.ScreenSegment(), 0}.Linear(), end = screen + 4000;
        if (std::memcmp(all.data(), bytes_.data(), screen) == 0 &&
            std::memcmp(all.data() + end, bytes_.data() + end, all.size() - end) == 0)
            return -1;
        for (uint32_t i = 0; i < pc::Memory::kSize; ++i)
            if ((i < screen || i >= end) && all[i] != bytes_[i]) return i;
        return -1;
    }
    uint8_t operator[](uint32_t i) const { return bytes_[i]; }

  private:
    std::span<const uint8_t> bytes_;
};

}  // namespace vex::fuzz
