/*
 * Keeps running_ true just while the handler runs, however it ends.
 */
#include "vex/dos/error_trap.h"

namespace vex::dos {

void ErrorTrap::Handle(const RuntimeError& error) {
    running_ = true;
    try {
        handler_(error);
    } catch (RuntimeError& nested) {
        running_ = false;
        // Statement needs this mark to rethrow, since running_ is already false by then.
        nested.set_in_handler();
        throw;
    } catch (...) {
        running_ = false;
        throw;
    }
    running_ = false;
}

}  // namespace vex::dos
