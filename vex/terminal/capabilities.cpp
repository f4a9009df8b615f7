// The terminal's capabilities from the terminfo database (libtinfo) and the locale. Kept in a
// file of its own: the terminfo headers define macros with common names ("lines", "columns"),
// so they come after every header of ours.
#include "vex/terminal/terminal_backend.h"
// clang-format off
#include <langinfo.h>
#include <curses.h>
#include <term.h>
// clang-format on

#include <cstdlib>
#include <cstring>
#include <string>

namespace vex::terminal {

Capabilities DetectCapabilities(int fd) {
    Capabilities caps;
    const char* codeset = nl_langinfo(CODESET);
    caps.utf8 = codeset && std::strcmp(codeset, "UTF-8") == 0;
    int error = 0;
    // The no-color convention: set and not empty asks for no colours.
    const char* no_color = std::getenv("NO_COLOR");
    const bool colours_refused = no_color && *no_color;
    if (setupterm(nullptr, fd, &error) != OK) {
        // No terminfo entry: take the ANSI terminal that every emulator is.
        caps.colours = 8;
        caps.cursor_shape = false;
        caps.monochrome = colours_refused;
        return caps;
    }
    const int colours = tigetnum(const_cast<char*>("colors"));
    caps.colours = colours >= 16 ? colours : 8;
    caps.monochrome = colours_refused || colours < 8;
    auto has = [](const char* name) {
        const char* s = tigetstr(const_cast<char*>(name));
        return s != nullptr && s != reinterpret_cast<const char*>(-1);
    };
    caps.line_drawing = has("smacs");
    caps.cursor_shape = has("Ss");
    del_curterm(cur_term);
    return caps;
}

std::string TerminalProblem(int fd) {
    const char* term = std::getenv("TERM");
    if (!term || !*term)
        return "TERM is not set: set it to the terminal's type (for instance xterm-256color).";
    const std::string name = std::string("the terminal type '") + term + "'";
    int error = 0;
    if (setupterm(term, fd, &error) != OK) {
        if (error == 1)
            return name + " cannot show a screen (terminfo calls it a hardcopy terminal).";
        return name +
               " is not known to terminfo: set TERM to the terminal's type (for instance "
               "xterm-256color), or install its entry (Debian's ncurses-term has most).";
    }
    const char* cup = tigetstr(const_cast<char*>("cup"));
    const bool addressable = cup != nullptr && cup != reinterpret_cast<const char*>(-1);
    del_curterm(cur_term);
    if (!addressable)
        return name +
               " cannot place the cursor, which this program needs: run it in a terminal that "
               "can (an xterm, the Linux console, tmux, screen) with TERM set to its type.";
    return {};
}

}  // namespace vex::terminal
