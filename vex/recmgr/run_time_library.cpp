/*
 * Turns a failed dlopen or dlsym into a message on standard error and a null result.
 */
#include "vex/recmgr/run_time_library.h"

#include <dlfcn.h>

#include <cstdio>

namespace vex::recmgr {

void* OpenLibrary(const RunTimeLibrary& library) {
    void* h = dlopen(library.file, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        // Kept in a variable because dlerror clears its message once read.
        const char* why = dlerror();
        std::fprintf(stderr, "The %s %s cannot be loaded (%s); %s\n", library.title, library.file,
                     why ? why : "not found", library.without);
    }
    return h;
}

void* FindFunction(void* handle, const RunTimeLibrary& library, const char* name) {
    // OpenLibrary has already reported this; glibc's dlsym would take null as RTLD_DEFAULT and
    // search the whole program.
    if (!handle) return nullptr;
    void* fn = dlsym(handle, name);
    if (!fn)
        std::fprintf(stderr, "The %s %s has no function %s.\n", library.title, library.file, name);
    return fn;
}

}  // namespace vex::recmgr
