// The library's interface in a shared build. The groups are compiled with hidden visibility, so
// a shared library shows only what is marked VEX_API: the classes and functions of the installed
// headers. Helpers that a source file keeps to itself stay inside its library.
#pragma once

// Marks a class or function as part of the library's interface.
#define VEX_API __attribute__((visibility("default")))
