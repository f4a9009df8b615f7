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
#include <string_view>

namespace vex::terminal {

namespace {

bool Present(const char* s) {
    return s != nullptr && s != reinterpret_cast<const char*>(-1);
}

const char* String(const char* name) {
    const char* s = tigetstr(const_cast<char*>(name));
    return Present(s) ? s : nullptr;
}

// Whether the entry's capability, given these parameters, says exactly what the renderer
// writes for it; any other form (padding, another sequence) leaves the capability unused.
template <typename... Ints>
bool Says(const char* name, std::string_view want, Ints... parameters) {
    const char* s = String(name);
    if (!s) return false;
    if constexpr (sizeof...(parameters) == 0) {
        return want == s;
    } else {
        const char* expanded = tiparm(s, parameters...);
        return expanded && want == expanded;
    }
}

// What the current terminfo entry offers.
void FromEntry(Capabilities& caps) {
    const int colours = tigetnum(const_cast<char*>("colors"));
    caps.colours = colours >= 16 ? colours : 8;
    caps.line_drawing = String("smacs") != nullptr;
    caps.cursor_shape = String("Ss") != nullptr;
    caps.bce = tigetflag(const_cast<char*>("bce")) > 0;
    caps.scroll_region = Says("csr", "\x1b[5;20r", 4, 19);
    caps.index = Says("ind", "\n");
    caps.index_n = Says("indn", "\x1b[3S", 3);
    caps.reverse_index = Says("ri", "\x1bM");
    caps.reverse_n = Says("rin", "\x1b[3T", 3);
    caps.delete_insert = Says("dl", "\x1b[3M", 3) && Says("il", "\x1b[3L", 3);
}

// No terminfo entry: the plain ANSI terminal that every emulator is, and nothing more.
void Plain(Capabilities& caps) {
    caps.colours = 8;
    caps.cursor_shape = false;
    caps.bce = caps.scroll_region = caps.index = caps.index_n = false;
    caps.reverse_index = caps.reverse_n = caps.delete_insert = false;
}

}  // namespace

Capabilities DetectCapabilities(int fd) {
    Capabilities caps;
    const char* codeset = nl_langinfo(CODESET);
    caps.utf8 = codeset && std::strcmp(codeset, "UTF-8") == 0;
    int error = 0;
    if (setupterm(nullptr, fd, &error) != OK) {
        Plain(caps);
        return caps;
    }
    FromEntry(caps);
    del_curterm(cur_term);
    return caps;
}

Capabilities CapabilitiesOf(const char* term, bool utf8) {
    Capabilities caps;
    caps.utf8 = utf8;
    int error = 0;
    TERMINAL* previous = set_curterm(nullptr);
    if (setupterm(term, -1, &error) != OK) {
        Plain(caps);
    } else {
        FromEntry(caps);
        del_curterm(cur_term);
    }
    set_curterm(previous);
    return caps;
}

}  // namespace vex::terminal
