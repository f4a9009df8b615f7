// The terminal's capabilities from the terminfo database (libtinfo) and the locale. Kept in a
// file of its own: the terminfo headers define macros with common names ("lines", "columns"),
// so they come after every header of ours.
#include "vex/terminal/terminal_backend.h"
// clang-format off
#include <langinfo.h>
#include <curses.h>
#include <term.h>
// clang-format on

#include <cstring>

namespace vex::terminal {

Capabilities DetectCapabilities(int fd) {
    Capabilities caps;
    const char* codeset = nl_langinfo(CODESET);
    caps.utf8 = codeset && std::strcmp(codeset, "UTF-8") == 0;
    int error = 0;
    if (setupterm(nullptr, fd, &error) != OK) {
        // No terminfo entry: take the ANSI terminal that every emulator is.
        caps.colours = 8;
        caps.cursor_shape = false;
        return caps;
    }
    const int colours = tigetnum(const_cast<char*>("colors"));
    caps.colours = colours >= 16 ? colours : 8;
    auto has = [](const char* name) {
        const char* s = tigetstr(const_cast<char*>(name));
        return s != nullptr && s != reinterpret_cast<const char*>(-1);
    };
    caps.line_drawing = has("smacs");
    caps.cursor_shape = has("Ss");
    del_curterm(cur_term);
    return caps;
}

}  // namespace vex::terminal
