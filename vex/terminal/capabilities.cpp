// The terminal's capabilities from the terminfo database (libtinfo) and the locale. Kept in a
// file of its own: the terminfo headers define macros with common names ("lines", "columns"),
// so they come after every header of ours.
#include "vex/terminal/cursor_look.h"
#include "vex/terminal/terminal_backend.h"
// clang-format off
#include <langinfo.h>
#include <curses.h>
#include <term.h>
// clang-format on

#include <cstdlib>
#include <cstring>
#include <string>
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

CursorEntry CurrentCursorEntry(const char* term) {
    CursorEntry entry;
    entry.term = term ? term : "";
    entry.shape = String("Ss") != nullptr;
    if (const char* se = String("Se")) entry.shape_reset = se;
    return entry;
}

// What the current terminfo entry offers.
void FromEntry(Capabilities& caps, const char* term) {
    const int colours = tigetnum(const_cast<char*>("colors"));
    caps.colours = colours >= 16 ? colours : 8;
    caps.monochrome = colours < 8;
    caps.line_drawing = String("smacs") != nullptr;
    // The cursor as terminfo alone decides it; the back end asks the terminal too.
    const CursorLook look = ChooseCursorLook(CurrentCursorEntry(term), {});
    caps.cursor_shape = look.shape;
    caps.cursor_give_back = look.give_back;
    caps.bce = tigetflag(const_cast<char*>("bce")) > 0;
    caps.scroll_region = Says("csr", "\x1b[5;20r", 4, 19);
    caps.index = Says("ind", "\n");
    caps.index_n = Says("indn", "\x1b[3S", 3);
    caps.reverse_index = Says("ri", "\x1bM");
    caps.reverse_n = Says("rin", "\x1b[3T", 3);
    caps.delete_insert = Says("dl", "\x1b[3M", 3) && Says("il", "\x1b[3L", 3);
    caps.erase_line = Says("el", "\x1b[K");
}

// No terminfo entry: the plain ANSI terminal that every emulator is, and nothing more.
void Plain(Capabilities& caps) {
    caps.colours = 8;
    caps.cursor_shape = false;
    caps.bce = caps.scroll_region = caps.index = caps.index_n = false;
    caps.reverse_index = caps.reverse_n = caps.delete_insert = caps.erase_line = false;
}

}  // namespace

Capabilities DetectCapabilities(int fd) {
    Capabilities caps;
    const char* codeset = nl_langinfo(CODESET);
    caps.utf8 = codeset && std::strcmp(codeset, "UTF-8") == 0;
    int error = 0;
    // The no-color convention: set and not empty asks for no colours.
    const char* no_color = std::getenv("NO_COLOR");
    const bool colours_refused = no_color && *no_color;
    if (setupterm(nullptr, fd, &error) != OK) {
        Plain(caps);
        caps.monochrome = colours_refused;
        return caps;
    }
    FromEntry(caps, std::getenv("TERM"));
    caps.monochrome = caps.monochrome || colours_refused;
    del_curterm(cur_term);
    return caps;
}

KeypadMode DetectKeypadMode(int fd) {
    KeypadMode mode;
    int error = 0;
    if (setupterm(nullptr, fd, &error) != OK) return mode;
    const char* on = tigetstr(const_cast<char*>("smkx"));
    const char* off = tigetstr(const_cast<char*>("rmkx"));
    auto usable = [](const char* s) {
        return s != nullptr && s != reinterpret_cast<const char*>(-1);
    };
    if (usable(on) && usable(off)) mode = {on, off};
    del_curterm(cur_term);
    return mode;
}

std::vector<KeyString> TerminfoKeyStrings(const char* term) {
    static const char* const kNames[] = {
        "kcuu1", "kcud1", "kcub1", "kcuf1", "khome", "kend", "kpp",  "knp",  "kich1", "kdch1",
        "kent",  "kcbt",  "kbeg",  "kfnd",  "kslt",  "kri",  "kind", "kLFT", "kRIT",  "kHOM",
        "kEND",  "kPRV",  "kNXT",  "kIC",   "kDC",   "ka1",  "ka3",  "kb2",  "kc1",   "kc3"};
    std::vector<KeyString> strings;
    TERMINAL* const before = cur_term;
    int error = 0;
    // The descriptor only serves to ask for the window's size; the entry is read on its own.
    if (setupterm(const_cast<char*>(term), -1, &error) != OK) {
        set_curterm(before);
        return strings;
    }
    auto add = [&](const std::string& name) {
        const char* s = tigetstr(const_cast<char*>(name.c_str()));
        if (s != nullptr && s != reinterpret_cast<const char*>(-1) && *s)
            strings.push_back({name, s});
    };
    for (const char* name : kNames)
        add(name);
    for (int n = 0; n <= 63; ++n)
        add("kf" + std::to_string(n));
    TERMINAL* const mine = set_curterm(before);
    del_curterm(mine);
    return strings;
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

Capabilities CapabilitiesOf(const char* term, bool utf8) {
    Capabilities caps;
    caps.utf8 = utf8;
    int error = 0;
    TERMINAL* previous = set_curterm(nullptr);
    if (setupterm(term, -1, &error) != OK) {
        Plain(caps);
    } else {
        FromEntry(caps, term);
        del_curterm(cur_term);
    }
    set_curterm(previous);
    return caps;
}

CursorEntry DetectCursorEntry(int fd) {
    CursorEntry entry;
    int error = 0;
    const char* term = std::getenv("TERM");
    entry.term = term ? term : "";
    if (setupterm(nullptr, fd, &error) != OK) return entry;
    entry = CurrentCursorEntry(term);
    del_curterm(cur_term);
    return entry;
}

}  // namespace vex::terminal
