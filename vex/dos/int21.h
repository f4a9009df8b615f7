// The DOS function dispatcher on interrupt 21h, as far as the system asks DOS through it: the
// version query (AH = 30h). Every other function answers "invalid function" (carry set, AX = 1),
// as DOS does for a function it does not know.
//
// The service installs itself like the DOS kernel's own entry: it writes its address into the
// 21h vector and binds its handler there; destroying it takes the handler away again. The version
// it reports can be changed, so that a caller's behaviour under an older DOS can be tried.
#pragma once

#include <cstdint>

#include "vex/pc/api.h"
#include "vex/pc/machine.h"

namespace vex::dos {

// The DOS services on interrupt 21h.
class VEX_API DosServices {
  public:
    // Where the dispatcher lives, in the kernel's low-memory segment.
    static constexpr pc::Address kEntry{0x0070, 0x0100};

    // Installs the services on `machine`, answering the version `major`.`minor`; uninstalls them at
    // destruction.
    explicit DosServices(pc::Machine& machine, uint8_t major = 5, uint8_t minor = 0);
    ~DosServices();
    DosServices(const DosServices&) = delete;
    DosServices& operator=(const DosServices&) = delete;

    // The version the services answer (function 30h), and its two parts.
    void SetVersion(uint8_t major, uint8_t minor) {
        major_ = major;
        minor_ = minor;
    }
    uint8_t major() const { return major_; }
    uint8_t minor() const { return minor_; }

  private:
    void Dispatch(pc::Registers& r);

    pc::Machine& machine_;
    uint8_t major_, minor_;
};

}  // namespace vex::dos
