/*
 * Builds a parameter block in conventional memory from the caller's values, raises the interrupt
 * that hands it to the record manager, and copies the data length back. The order is fixed: the
 * loaded test, the one-time probe that picks interrupt 7Bh or 2Fh, the position block check, and
 * only then the filling and the request. The probe's result, the process id and the registers stay
 * in the object, so a later call goes on from what an earlier one learnt.
 */
#include "vex/btrieve/btrieve_call.h"

#include <algorithm>

namespace vex::btrieve {

namespace {

// The critical-error vector is the environment's saved one while the call runs; whichever way
// the call leaves, the vector the program had goes back.
class CriticalErrorVector {
  public:
    explicit CriticalErrorVector(pc::Memory& memory)
        : memory_(memory), saved_(memory.ReadFar(kCriticalErrorVector)) {
        memory_.WriteFar(kCriticalErrorVector, memory_.ReadFar(kCriticalErrorSave));
    }
    ~CriticalErrorVector() { memory_.WriteFar(kCriticalErrorVector, saved_); }
    CriticalErrorVector(const CriticalErrorVector&) = delete;
    CriticalErrorVector& operator=(const CriticalErrorVector&) = delete;

  private:
    pc::Memory& memory_;
    pc::Address saved_;
};

}  // namespace

Btrieve::Btrieve(pc::Machine& machine)
    : BtrStatus(machine),
      BtrPosBlock(machine),
      BtrKeyBuf(machine),
      machine_(machine),
      param_block_(machine.Allocate(kParamBlockSize)) {}

Btrieve::~Btrieve() {
    machine_.Free(param_block_);
}

void Btrieve::BtrieveCall(int16_t& op, Word& status, ByteString& pos_block, pc::Address data_buf,
                          int16_t& data_len, ByteString& key_buf, int16_t& key_num) {
    pc::Memory& mem = machine_.memory();
    pc::Registers& regs = BtrRegisters;
    auto params = mem.Bytes(param_block_, kParamBlockSize);
    std::fill(params.begin(), params.end(), 0);
    auto at = [this](int offset) { return param_block_ + offset; };
    CriticalErrorVector critical_error(mem);

    // Only the offset word is compared, so the record manager may sit in any segment. This return
    // comes before the probe, so BtrProbed stays 0 and a later call can still make it.
    if (mem.Read16(kVector7BOffset) != kRecordManagerOffset) {
        status = kStatusNotLoaded;
        return;
    }

    if (BtrProbed == 0) {
        BtrProbed = 1;
        regs.ax = 0x3000;
        machine_.Interrupt(0x21, regs);
        // AL is the major DOS version. Under 2.11 it is 2, so interrupt 2Fh is not asked and
        // BtrMultiUser keeps its 0.
        if (regs.al() >= 3) {
            regs.ax = 0xAB00;
            machine_.Interrupt(0x2F, regs);
            BtrMultiUser = regs.al() == 'M' ? 1 : 0;
        }
    }

    if (pos_block.size() < kPositionBlockSize) {
        status = kStatusPositionBlockShort;
        return;
    }

    mem.WriteFar(at(block::kDataBuffer), data_buf);
    mem.Write16(at(block::kDataLength), static_cast<uint16_t>(data_len));
    mem.WriteFar(at(block::kFileControl), pos_block.address() + kFileControlOffset);
    mem.WriteFar(at(block::kPositionBlock), pos_block.address());
    mem.Write16(at(block::kOperation), static_cast<uint16_t>(op));
    mem.WriteFar(at(block::kKeyBuffer), key_buf.address());
    // One word fills two byte fields, the key length at 20 and the key number at 21, which holds
    // while the key is under 256 bytes. Key -1 with a 12-byte name gives -244, or FF0Ch: bytes
    // 0Ch, then FFh.
    mem.Write16(at(block::kKeyLength), static_cast<uint16_t>(256 * key_num + key_buf.size()));
    mem.WriteFar(at(block::kStatus), status.address());
    mem.Write16(at(block::kInterface), kInterfaceId);

    regs.dx = param_block_.offset;
    regs.ds = param_block_.segment;

    if (BtrMultiUser == 0) {
        machine_.Interrupt(0x7B, regs);
    } else {
        for (;;) {
            // AX is loaded again on each pass because the answer and the 0200h wait request both
            // overwrite it.
            if (BtrProcessId == 0) {
                regs.ax = 0xAB01;
            } else {
                regs.ax = 0xAB02;
                regs.bx = BtrProcessId;
            }
            machine_.Interrupt(0x2F, regs);
            if (regs.al() == 0) {
                if (BtrProcessId == 0) BtrProcessId = regs.bx;
                break;
            }
            regs.ax = 0x0200;
            machine_.Interrupt(0x7F, regs);
            // With nothing resident to wait on, give the record manager a clock tick before
            // asking again, rather than spinning.
            if (machine_.Vector(0x7F) == pc::Address{}) machine_.WaitTicks(1);
        }
    }

    // Both routes end here whatever the status; the early returns above leave data_len as the
    // caller set it.
    data_len = static_cast<int16_t>(mem.Read16(at(block::kDataLength)));
}

}  // namespace vex::btrieve
