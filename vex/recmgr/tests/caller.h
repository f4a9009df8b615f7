// A program's side of a record-manager call, for tests and benchmarks: its status variable,
// position block, data and key buffers in emulated memory, and the 28-byte parameter block it
// builds for each call before issuing interrupt 7Bh with DS:DX pointing at it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vex/pc/machine.h"
#include "vex/recmgr/record_manager.h"

namespace vex::recmgr::testing {

using pc::Address;

// A caller in emulated memory: its variables, its buffers and the block it builds per call.
class BlockCaller {
  public:
    explicit BlockCaller(pc::Machine& m) : m_(m) {
        status_ = m.Allocate(2);
        position_ = m.Allocate(128);
        block_ = m.Allocate(28);
        data_ = m.Allocate(256);
        key_ = m.Allocate(256);
        Fill(position_, 128, ' ');
    }

    void Fill(Address at, size_t n, uint8_t v) {
        for (size_t i = 0; i < n; ++i)
            m_.memory().Write8(at + static_cast<int>(i), v);
    }
    void Put(Address at, std::span<const uint8_t> bytes) {
        for (size_t i = 0; i < bytes.size(); ++i)
            m_.memory().Write8(at + static_cast<int>(i), bytes[i]);
    }
    std::vector<uint8_t> Get(Address at, size_t n) const {
        std::vector<uint8_t> b(n);
        for (size_t i = 0; i < n; ++i)
            b[i] = m_.memory().Read8(at + static_cast<int>(i));
        return b;
    }

    // Builds the block as the record-manager call does and issues interrupt 7Bh.
    uint16_t Call(uint16_t op, uint16_t& data_length, uint8_t key_length, int8_t key_number,
                  Address data = {}, Address key = {}) {
        if (data == Address{}) data = data_;
        if (key == Address{}) key = key_;
        pc::Memory& mem = m_.memory();
        Fill(block_, 28, 0);
        mem.WriteFar(block_ + 0, data);
        mem.Write16(block_ + 4, data_length);
        mem.WriteFar(block_ + 6, position_ + 38);
        mem.WriteFar(block_ + 10, position_);
        mem.Write16(block_ + 14, op);
        mem.WriteFar(block_ + 16, key);
        mem.Write8(block_ + 20, key_length);
        mem.Write8(block_ + 21, static_cast<uint8_t>(key_number));
        mem.WriteFar(block_ + 22, status_);
        mem.Write16(block_ + 26, RecordManager::kInterfaceId);
        mem.Write16(status_, 0xBEEF);
        pc::Registers r;
        r.ds = block_.segment;
        r.dx = block_.offset;
        m_.Interrupt(0x7B, r);
        data_length = mem.Read16(block_ + 4);
        return mem.Read16(status_);
    }

    pc::Machine& m_;
    Address status_, position_, block_, data_, key_;
};

}  // namespace vex::recmgr::testing
