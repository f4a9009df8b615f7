// A shared library opened at run time, at its first use: what sqlite_loader.cpp and
// libpq_loader.cpp have in common. Each of them defines the library's functions as declared in
// the library's own header, every one forwarding to the real one found with dlsym on its first
// call (VEX_FORWARD), so that a program is not linked with the library and maps it only when it
// needs it. When the library or a function cannot be found, standard error gets one line saying
// so (once for the library) and the function answers what it answers without the library.
#pragma once

namespace vex::recmgr {

struct RunTimeLibrary {
    const char* file;     // the name dlopen takes ("libsqlite3.so.0")
    const char* title;    // what it is, for the messages ("SQLite library")
    const char* without;  // what cannot be done without it, a sentence or two
};

// Opens `library`: its handle, or null (and one line on standard error) when it cannot be
// opened. Each loader keeps the handle of its first call.
void* OpenLibrary(const RunTimeLibrary& library);

// Function `name` of the library opened as `handle`: null when there is no library, or (with a
// line on standard error) when it has no such function.
void* FindFunction(void* handle, const RunTimeLibrary& library, const char* name);

// Function `name` of `library`, the library opened at the first call of any of its functions.
template <const RunTimeLibrary& library>
void* LibraryFunction(const char* name) {
    static void* const handle = OpenLibrary(library);
    return FindFunction(handle, library, name);
}

}  // namespace vex::recmgr

// Defines function `name` of the library, with its result type, its parameters as in the
// library's header (the compiler checks them against it), the names passed on, and what it
// answers without the library. `Symbol(name)` is the loader's own lookup.
#define VEX_FORWARD(Result, name, parameters, arguments, missing)                  \
    extern "C" Result name parameters {                                            \
        static const auto fn = reinterpret_cast<decltype(&::name)>(Symbol(#name)); \
        if (!fn) return missing;                                                   \
        return fn arguments;                                                       \
    }
