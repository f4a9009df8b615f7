// The resident record manager: the engine reached through interrupt 7Bh.
//
// Install() binds the entry at kEntry (offset 0033h, which callers test for to see that the
// record manager is loaded) and points the 7Bh vector at it. Each interrupt reads the 28-byte
// parameter block at DS:DX:
//
//   0 data buffer (offset, segment)     4 data length (in: offered, out: returned)
//   6 position block + 38 (file control area)    10 position block
//   14 operation   16 key buffer   20 key length (byte)   21 key number (byte)
//   22 status word address   26 interface identifier 6176h
//
// and runs the operation on the caller's buffers in place, each taken at exactly the length the
// block gives (the position block at 128 bytes), then writes the status word through the status
// address and the returned data length into the block. A block without the interface
// identifier is not a call to this record manager and is left alone; buffers that would run
// past the end of memory answer 22 (data), 21 (key) or 23 (position block) untouched.
#pragma once

#include <cstdint>
#include <memory>

#include "vex/pc/api.h"
#include "vex/pc/machine.h"
#include "vex/recmgr/engine.h"
#include "vex/recmgr/storage.h"

namespace vex::recmgr {

// The resident record manager: its engine, on interrupt 7Bh of one machine.
class VEX_API RecordManager {
  public:
    // The interrupt, the entry address, the interface identifier and the parameter block's size
    // (see above).
    static constexpr uint8_t kInterrupt = 0x7B;
    static constexpr pc::Address kEntry{0x0D00, 0x0033};
    static constexpr uint16_t kInterfaceId = 0x6176;
    static constexpr uint16_t kParameterBlockSize = 28;

    // Uses MakeStorage() when no storage is given.
    explicit RecordManager(std::unique_ptr<Storage> storage = nullptr);
    ~RecordManager();
    RecordManager(const RecordManager&) = delete;
    RecordManager& operator=(const RecordManager&) = delete;

    // Makes the record manager resident in `machine`; it stays until Uninstall or its end, so
    // the machine must outlive it (or see Uninstall first).
    void Install(pc::Machine& machine);
    // Takes the record manager off interrupt 7Bh (calls then answer 20); its open files stay open
    // until it ends.
    void Uninstall();

    // One call: the registers hold DS:DX of the parameter block.
    void Serve(pc::Machine& machine, pc::Registers& registers);

    // The engine behind the interrupt (its storage, for messages).
    Engine& engine() { return engine_; }

  private:
    Engine engine_;
    pc::Machine* machine_ = nullptr;
};

}  // namespace vex::recmgr
