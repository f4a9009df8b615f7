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
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vex::terminal {

namespace {

// The terminfo entry of a terminal type (null: $TERM), read from the database once and kept for
// the program's life: the questions a start asks (can it show a screen, what it offers, its
// keypad mode, its keys' strings) are all answered from one reading. The entry is made current
// (cur_term) until the returned guard ends, which puts back the one current before; without an
// entry (setupterm's `error` says why) nothing is current meanwhile.
class Entry {
  public:
    Entry(const char* term, int fd) : lock_(Lock()), before_(set_curterm(nullptr)) {
        // Never destroyed: the entries stay in use until the very end of the program.
        static std::vector<Read>& read = *new std::vector<Read>;
        const char* env = term ? term : std::getenv("TERM");
        const std::string name = env ? env : "";
        for (const Read& r : read)
            if (r.name == name) {
                set_curterm(r.entry);
                ok_ = r.entry != nullptr;
                error_ = r.error;
                return;
            }
        ok_ = setupterm(const_cast<char*>(term), fd, &error_) == OK;
        read.push_back({name, ok_ ? cur_term : nullptr, error_});
    }
    ~Entry() { set_curterm(before_); }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    bool ok() const { return ok_; }
    int error() const { return error_; }

  private:
    struct Read {
        std::string name;
        TERMINAL* entry;
        int error;
    };
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    std::lock_guard<std::mutex> lock_;
    TERMINAL* before_;
    bool ok_ = false;
    int error_ = 0;
};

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
    // The no-color convention: set and not empty asks for no colours.
    const char* no_color = std::getenv("NO_COLOR");
    const bool colours_refused = no_color && *no_color;
    const Entry entry(nullptr, fd);
    if (!entry.ok()) {
        Plain(caps);
        caps.monochrome = colours_refused;
        return caps;
    }
    FromEntry(caps, std::getenv("TERM"));
    caps.monochrome = caps.monochrome || colours_refused;
    return caps;
}

KeypadMode DetectKeypadMode(int fd) {
    KeypadMode mode;
    const Entry entry(nullptr, fd);
    if (!entry.ok()) return mode;
    const char* on = tigetstr(const_cast<char*>("smkx"));
    const char* off = tigetstr(const_cast<char*>("rmkx"));
    auto usable = [](const char* s) {
        return s != nullptr && s != reinterpret_cast<const char*>(-1);
    };
    if (usable(on) && usable(off)) mode = {on, off};
    return mode;
}

std::vector<KeyString> TerminfoKeyStrings(const char* term) {
    static const char* const kNames[] = {
        "kcuu1", "kcud1", "kcub1", "kcuf1", "khome", "kend", "kpp",  "knp",  "kich1", "kdch1",
        "kent",  "kcbt",  "kbeg",  "kfnd",  "kslt",  "kri",  "kind", "kLFT", "kRIT",  "kHOM",
        "kEND",  "kPRV",  "kNXT",  "kIC",   "kDC",   "ka1",  "ka3",  "kb2",  "kc1",   "kc3"};
    std::vector<KeyString> strings;
    // The descriptor only serves to ask for the window's size; the entry is read on its own.
    const Entry entry(term, -1);
    if (!entry.ok()) return strings;
    auto add = [&](const std::string& name) {
        const char* s = tigetstr(const_cast<char*>(name.c_str()));
        if (s != nullptr && s != reinterpret_cast<const char*>(-1) && *s)
            strings.push_back({name, s});
    };
    for (const char* name : kNames)
        add(name);
    for (int n = 0; n <= 63; ++n)
        add("kf" + std::to_string(n));
    return strings;
}

std::string TerminalProblem(int fd) {
    const char* term = std::getenv("TERM");
    if (!term || !*term)
        return "TERM is not set: set it to the terminal's type (for instance xterm-256color).";
    const std::string name = std::string("the terminal type '") + term + "'";
    const Entry entry(term, fd);
    if (!entry.ok()) {
        if (entry.error() == 1)
            return name + " cannot show a screen (terminfo calls it a hardcopy terminal).";
        return name +
               " is not known to terminfo: set TERM to the terminal's type (for instance "
               "xterm-256color), or install its entry (Debian's ncurses-term has most).";
    }
    const char* cup = tigetstr(const_cast<char*>("cup"));
    const bool addressable = cup != nullptr && cup != reinterpret_cast<const char*>(-1);
    if (!addressable)
        return name +
               " cannot place the cursor, which this program needs: run it in a terminal that "
               "can (an xterm, the Linux console, tmux, screen) with TERM set to its type.";
    return {};
}

Capabilities CapabilitiesOf(const char* term, bool utf8) {
    Capabilities caps;
    caps.utf8 = utf8;
    const Entry entry(term, -1);
    if (!entry.ok())
        Plain(caps);
    else
        FromEntry(caps, term);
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
