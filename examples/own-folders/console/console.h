// This project's own console helpers: the same path as the library's vex/console/console.h
// without the prefix, which must never be taken for it.
#pragma once

#include <string>

namespace console {

inline std::string Greeting() {
    return "Hello from the project's own console";
}

}  // namespace console
