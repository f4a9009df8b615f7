// For tests: the number of the run-time error that a statement raises, or 0 when it raises none.
#pragma once

#include "vex/dos/runtime_error.h"

namespace vex::dos::testing {

int ErrorOf(auto&& statement) {
    try {
        statement();
    } catch (const RuntimeError& e) {
        return e.number();
    }
    return 0;
}

}  // namespace vex::dos::testing
