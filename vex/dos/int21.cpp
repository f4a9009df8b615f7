#include "vex/dos/int21.h"

namespace vex::dos {

DosServices::DosServices(pc::Machine& machine, uint8_t major, uint8_t minor)
    : machine_(machine), major_(major), minor_(minor) {
    machine_.Bind(kEntry, [this](pc::Machine&, pc::Registers& r) { Dispatch(r); });
    machine_.SetVector(0x21, kEntry);
}

DosServices::~DosServices() {
    machine_.Unbind(kEntry);
}

void DosServices::Dispatch(pc::Registers& r) {
    switch (r.ah()) {
        case 0x30:  // get DOS version: AL major, AH minor, BH OEM number, BL:CX serial number
            r.set_al(major_);
            r.set_ah(minor_);
            r.bx = 0;
            r.cx = 0;
            r.set_carry(false);
            return;
        default:
            r.ax = 0x0001;
            r.set_carry(true);
            return;
    }
}

}  // namespace vex::dos
