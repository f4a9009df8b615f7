// The renderer: arbitrary sequences of cell changes, cursor moves, resizes, lost terminal
// contents and restores, with the output fed to a terminal emulator (libvterm). After every
// frame the emulator must show exactly the emulated screen: every glyph as the terminal's
// capabilities draw it, every colour, the cursor's place, visibility and shape; below 80 x 25
// it shows the one-line message instead, and never the alternate screen.
#include <vterm.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "terminal/cp437.h"
#include "terminal/renderer.h"

namespace vex::fuzz {
namespace {

using terminal::Capabilities;
using terminal::Screen;

constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

class Emulator {
  public:
    Emulator(int rows, int columns) {
        vt_ = vterm_new(rows, columns);
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        callbacks_.settermprop = &Emulator::TermProp;
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        vterm_screen_reset(screen_, 1);
    }
    ~Emulator() { vterm_free(vt_); }

    void Feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
    void Resize(int rows, int columns) { vterm_set_size(vt_, rows, columns); }
    VTermScreenCell CellAt(int row, int column) const {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
        return cell;
    }
    VTermPos cursor() const {
        VTermPos pos;
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return pos;
    }

    bool cursor_visible = true;
    int cursor_shape = VTERM_PROP_CURSORSHAPE_BLOCK;
    bool alternate_screen = false;

  private:
    static int TermProp(VTermProp prop, VTermValue* val, void* user) {
        auto* self = static_cast<Emulator*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible = val->boolean;
        if (prop == VTERM_PROP_CURSORSHAPE) self->cursor_shape = val->number;
        if (prop == VTERM_PROP_ALTSCREEN) self->alternate_screen = val->boolean;
        return 1;
    }

    VTerm* vt_;
    VTermScreen* screen_;
    VTermScreenCallbacks callbacks_{};
};

// The Unicode character libvterm holds for a DEC special graphics letter.
char32_t DecToUnicode(char c) {
    switch (c) {
        case 'j':
            return U'\u2518';
        case 'k':
            return U'\u2510';
        case 'l':
            return U'\u250C';
        case 'm':
            return U'\u2514';
        case 'n':
            return U'\u253C';
        case 'q':
            return U'\u2500';
        case 't':
            return U'\u251C';
        case 'u':
            return U'\u2524';
        case 'v':
            return U'\u2534';
        case 'w':
            return U'\u252C';
        case 'x':
            return U'\u2502';
        case 'a':
            return U'\u2592';
        default:
            return U'?';
    }
}

char32_t ExpectedGlyph(uint8_t ch, const Capabilities& caps) {
    if (terminal::IsBlank(ch)) return U' ';
    if (caps.utf8) return terminal::Cp437ToUnicode(ch);
    if (caps.line_drawing && terminal::DecLineDrawing(ch))
        return DecToUnicode(terminal::DecLineDrawing(ch));
    return static_cast<char32_t>(terminal::AsciiStandIn(ch));
}

int Index(const VTermColor& c) {
    return VTERM_COLOR_IS_INDEXED(&c) ? c.indexed.idx : -1;
}

void CheckShows(const Emulator& emu, const Screen& s, const Capabilities& caps) {
    VEX_FUZZ_CHECK(!emu.alternate_screen);
    for (int r = 1; r <= Screen::kRows; ++r)
        for (int c = 1; c <= Screen::kColumns; ++c) {
            const uint8_t ch = s.Char(r, c), attr = s.Attr(r, c);
            const VTermScreenCell cell = emu.CellAt(r, c);
            const char32_t shown = cell.chars[0] ? cell.chars[0] : U' ';
            bool ok = shown == ExpectedGlyph(ch, caps) && Index(cell.bg) == kAnsi[(attr >> 4) & 7];
            if (!terminal::IsBlank(ch)) {
                const int fg = attr & 15;
                if (caps.colours >= 16)
                    ok = ok && Index(cell.fg) == (fg < 8 ? kAnsi[fg] : 8 + kAnsi[fg - 8]) &&
                         !cell.attrs.bold;
                else
                    ok =
                        ok && Index(cell.fg) == kAnsi[fg & 7] && bool(cell.attrs.bold) == (fg >= 8);
                ok = ok && bool(cell.attrs.blink) == bool(attr & 0x80);
            }
            if (!ok)
                std::fprintf(stderr,
                             "cell (%d, %d) char %d attr %d: shown U+%X fg %d bg %d bold %d "
                             "blink %d\n",
                             r, c, ch, attr, unsigned(shown), Index(cell.fg), Index(cell.bg),
                             int(cell.attrs.bold), int(cell.attrs.blink));
            VEX_FUZZ_CHECK(ok);
        }
    VEX_FUZZ_CHECK(emu.cursor_visible == s.cursor_visible);
    if (!s.cursor_visible) return;
    const VTermPos pos = emu.cursor();
    if (pos.row != s.row - 1 || pos.col != s.column - 1)
        std::fprintf(stderr, "cursor at (%d, %d), wanted (%d, %d)\n", pos.row + 1, pos.col + 1,
                     s.row, s.column);
    VEX_FUZZ_CHECK(pos.row == s.row - 1 && pos.col == s.column - 1);
    if (caps.cursor_shape)
        VEX_FUZZ_CHECK(emu.cursor_shape == (s.block_cursor ? VTERM_PROP_CURSORSHAPE_BLOCK
                                                           : VTERM_PROP_CURSORSHAPE_UNDERLINE));
}

void CheckMessage(const Emulator& emu, int columns) {
    const std::string_view message = terminal::kTooSmallMessage.size() <= size_t(columns - 1)
                                         ? terminal::kTooSmallMessage
                                         : terminal::kTooSmallShort;
    const size_t shown = std::min(message.size(), size_t(std::max(columns - 1, 0)));
    for (size_t i = 0; i < shown; ++i) {
        const uint32_t ch = emu.CellAt(1, int(i) + 1).chars[0];
        VEX_FUZZ_CHECK((ch ? ch : U' ') == static_cast<uint8_t>(message[i]));
    }
}

const Capabilities kKinds[] = {
    {16, true, true, true},
    {8, true, true, true},
    {16, false, true, false},
    {8, false, false, false},
};

void Run(Reader& in) {
    // Header: the terminal's kind (four kinds of capabilities). Then steps, by the low three
    // bits of a byte: 0 one cell (row, column, character, attribute), 1 a run of cells from a
    // place (row, column, count, character, attribute), 2 the cursor (row, column, bit 0
    // visible, bit 1 block), 3 a frame, 4 a new size (rows, columns), 5 the terminal's contents
    // lost (garbage in the emulator, then Invalidate), 6 Restore, 7 many cells from a seed.
    // Every step ends with a frame, so each is checked.
    const Capabilities caps = kKinds[in.Byte() % 4];
    Emulator emu(Screen::kRows, Screen::kColumns);
    terminal::Renderer renderer(caps, [&emu](std::string_view b) { emu.Feed(b); });
    Screen s;
    int rows = Screen::kRows, columns = Screen::kColumns;
    for (int step = 0; step < 200 && !in.Empty(); ++step) {
        switch (in.Byte() % 8) {
            case 0: {
                const int r = in.Small(1, 25), c = in.Small(1, 80);
                const uint8_t ch = in.Byte();
                s.Set(r, c, ch, in.Byte());
                break;
            }
            case 1: {
                int at = (in.Small(1, 25) - 1) * 80 + in.Small(1, 80) - 1;
                const int n = in.Byte();
                const uint8_t ch = in.Byte(), attr = in.Byte();
                for (int i = 0; i < n && at < 2000; ++i, ++at)
                    s.Set(at / 80 + 1, at % 80 + 1, ch, attr);
                break;
            }
            case 2: {
                s.row = in.Small(1, 25);
                s.column = in.Small(1, 80);
                const uint8_t f = in.Byte();
                s.cursor_visible = f & 1;
                s.block_cursor = f & 2;
                break;
            }
            case 3:
                break;
            case 4:
                rows = in.Small(1, 40);
                columns = in.Small(1, 120);
                emu.Resize(rows, columns);
                renderer.SetSize(rows, columns);
                break;
            case 5: {
                std::string garbage = "\x1b[2J";
                // Text another program left, in colours and with line ends; whole characters
                // only, as a terminal's decoder is never left inside one.
                for (int n = in.Small(0, 15), i = 0; i < n; ++i) {
                    const uint8_t b = in.Byte();
                    if (b % 16 == 0)
                        garbage += "\r\n";
                    else if (b % 16 == 1)
                        garbage += "\x1b[1;5;31;44m";
                    else
                        garbage += static_cast<char>(0x20 + b % 95);
                }
                emu.Feed(garbage + "\x1b[0m\x1b(B\x1b[?25h");
                renderer.Invalidate();
                break;
            }
            case 6:
                renderer.Restore(s);
                break;
            case 7: {
                uint32_t seed = in.Long();
                for (int i = 0, n = in.Byte(); i < n; ++i) {
                    seed = seed * 1103515245u + 12345u;
                    const int at = (seed >> 8) % 2000;
                    s.Set(at / 80 + 1, at % 80 + 1, uint8_t(seed >> 16), uint8_t(seed >> 24));
                }
                break;
            }
        }
        renderer.Render(s);
        if (rows < Screen::kRows || columns < Screen::kColumns)
            CheckMessage(emu, columns);
        else
            CheckShows(emu, s, caps);
    }
}

}  // namespace
}  // namespace vex::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vex::fuzz::Reader in(data, size);
    vex::fuzz::Run(in);
    return 0;
}
