// The record-manager call: the one routine through which a program talks to the record manager
// that runs resident beside it, reached through interrupt 7Bh (or, in its multi-user form, through
// the multiplex interrupt 2Fh).
//
// The caller's seven values go by reference. The three byte strings and the status variable go
// to the record manager as real-mode addresses, so it works on the caller's own storage: it writes
// the status word in place and returns the data length in the parameter block, which the call
// copies back. The call sets the status itself only for the two failures it finds before any
// request: 20 when nothing answers on interrupt 7Bh, 23 when the position block is short. It
// shows nothing; every caller hands the status to ShowBtrieveStatus at once.
#pragma once

#include <cstdint>

#include "vex/btrieve/variables.h"
#include "vex/pc/api.h"
#include "vex/pc/machine.h"
#include "vex/pc/registers.h"

namespace vex::btrieve {

// The two statuses the call sets itself.
inline constexpr int16_t kStatusNotLoaded = 20, kStatusPositionBlockShort = 23;
// What the record manager answers when another program holds the record or the file locked.
inline constexpr int16_t kStatusRecordInUse = 84, kStatusFileInUse = 85;

// Operation codes the system issues.
namespace op {
inline constexpr int16_t kOpen = 0, kClose = 1, kInsert = 2, kCreate = 14, kVersion = 26;
}

// Fixed places and values of the interrupt interface.
inline constexpr pc::Address kVector7BOffset{0x0000, 0x01EC};       // offset word of the 7Bh vector
inline constexpr pc::Address kCriticalErrorVector{0x0000, 0x0090};  // interrupt 24h
inline constexpr pc::Address kCriticalErrorSave{0x0000, 0x051A};
inline constexpr uint16_t kRecordManagerOffset = 0x0033;
inline constexpr uint16_t kInterfaceId = 0x6176;
inline constexpr int kParamBlockSize = 28, kPositionBlockSize = 128, kFileControlOffset = 38;

// Byte offsets inside the parameter block.
namespace block {
inline constexpr int kDataBuffer = 0, kDataLength = 4, kFileControl = 6, kPositionBlock = 10,
                     kOperation = 14, kKeyBuffer = 16, kKeyLength = 20, kKeyNumber = 21,
                     kStatus = 22, kInterface = 26;
}

// The record-manager call and the variables a program keeps for it.
class VEX_API Btrieve {
  public:
    // The call on `machine`; its status word, strings and parameter block live in that machine's
    // conventional memory.
    explicit Btrieve(pc::Machine& machine);
    ~Btrieve();
    Btrieve(const Btrieve&) = delete;
    Btrieve& operator=(const Btrieve&) = delete;

    // The call variables a program keeps for the whole run; ShowBtrieveStatus reads BtrStatus,
    // BtrOp and BtrKeyNum.
    int16_t BtrOp = 0;
    Word BtrStatus;  // in conventional memory: the record manager writes it through its address
    ByteString BtrPosBlock;
    int16_t BtrDataLen = 0;
    ByteString BtrKeyBuf;
    int16_t BtrKeyNum = 0;

    // Learnt on the first call that finds the record manager loaded, kept until the end.
    int16_t BtrProbed = 0;
    int16_t BtrMultiUser = 0;
    uint16_t BtrProcessId = 0;
    // The one register set the call drives the interrupts with; each interrupt leaves its
    // results in it for the next.
    pc::Registers BtrRegisters;

    // One record-manager call: operation `op` on the file whose position block is `pos_block`, with
    // the data buffer at `data_buf` of `data_len` bytes, the key buffer `key_buf` and key number
    // `key_num` (for Open and Create the mode). The record manager writes `status` in place and the
    // returned length into `data_len`; the call itself sets `status` 20 when no record manager is
    // loaded and 23 when `pos_block` is shorter than 128 bytes. Sets BtrProbed, BtrMultiUser and
    // BtrProcessId on the first call, and uses BtrRegisters. Shows nothing and raises no run-time
    // error.
    void BtrieveCall(int16_t& op, Word& status, ByteString& pos_block, pc::Address data_buf,
                     int16_t& data_len, ByteString& key_buf, int16_t& key_num);

  private:
    pc::Machine& machine_;
    // BtrParamBlock: the 28 bytes of conventional memory each call builds afresh as zero
    // words and fills (the call is never re-entered, so one place serves every call).
    pc::Address param_block_;
};

}  // namespace vex::btrieve
