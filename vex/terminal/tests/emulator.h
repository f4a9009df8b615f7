// A terminal emulator (libvterm) that the renderer's output is fed into, and the comparison of
// what it shows with the emulated screen: every glyph as the terminal's capabilities draw it,
// the background of every cell, the foreground, bold and blink of every cell that shows a
// character, and the cursor's place, visibility and shape. Used by the renderer's tests and by
// its fuzz target.
#pragma once

#include <vterm.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "vex/terminal/cp437.h"
#include "vex/terminal/renderer.h"

namespace vex::terminal::vt {

class Emulator {
  public:
    explicit Emulator(int rows = Screen::kRows, int columns = Screen::kColumns) {
        vt_ = vterm_new(rows, columns);
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        callbacks_.settermprop = &Emulator::TermProp;
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        vterm_screen_reset(screen_, 1);
    }
    ~Emulator() { vterm_free(vt_); }
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    void Feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
    void Resize(int rows, int columns) { vterm_set_size(vt_, rows, columns); }

    VTermScreenCell CellAt(int row, int column) const {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
        return cell;
    }
    char32_t CharAt(int row, int column) const {
        uint32_t c = CellAt(row, column).chars[0];
        return c == 0 ? U' ' : c;
    }
    std::u32string Row(int row, int columns) const {
        std::u32string s;
        for (int c = 1; c <= columns; ++c)
            s += CharAt(row, c);
        return s;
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

// The terminal's colour number of each PC colour 0-7.
inline constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The Unicode character libvterm holds for a DEC special graphics letter.
inline char32_t DecToUnicode(char c) {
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

inline char32_t ExpectedGlyph(uint8_t ch, const Capabilities& caps) {
    if (IsBlank(ch)) return U' ';
    if (caps.utf8) return Cp437ToUnicode(ch);
    if (caps.line_drawing && DecLineDrawing(ch)) return DecToUnicode(DecLineDrawing(ch));
    return static_cast<char32_t>(AsciiStandIn(ch));
}

inline int Index(const VTermColor& c) {
    return VTERM_COLOR_IS_INDEXED(&c) ? c.indexed.idx : -1;
}

// The attribute cell (r, c) of `s` shows with on a terminal of `caps`: without colours the
// focus's span is a highlight (a light background), and where the terminal cannot change the
// cursor's shape a block cursor is its cell with foreground and background swapped.
inline uint8_t ShownAttr(const Screen& s, int r, int c, const Capabilities& caps) {
    uint8_t a = s.Attr(r, c);
    if (caps.monochrome && s.focus_width > 0 && r == s.focus_row && c >= s.focus_column &&
        c < s.focus_column + s.focus_width)
        a = static_cast<uint8_t>((a & 0x88) | 0x70);
    if (!caps.cursor_shape && s.cursor_visible && s.block_cursor && r == s.row && c == s.column) {
        const uint8_t fg = a & 7, bg = (a >> 4) & 7;
        a = static_cast<uint8_t>(fg == bg ? (a & 0x88) | (bg ? 0 : 0x70)
                                          : (a & 0x88) | (fg << 4) | bg);
    }
    return a;
}

// A terminal without bce played on libvterm (which erases in the current background): the
// bytes as such a terminal takes them, every erase and scroll done in the default colours and
// the colours then set back (as followed through the SGR sequences), so that a renderer relying
// on the colour an erase leaves is caught. Kept across frames, as the colours are.
class WithoutBce {
  public:
    std::string operator()(std::string_view bytes) {
        std::string out;
        for (size_t i = 0; i < bytes.size();) {
            size_t end = i + 1;
            bool erases = false;
            if (bytes[i] == '\n') {
                erases = true;
            } else if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == 'M') {
                end = i + 2, erases = true;
            } else if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                end = i + 2;
                while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E))
                    ++end;
                if (end < bytes.size()) {
                    const char final = bytes[end];
                    if (final == 'm') Pen(bytes.substr(i + 2, end - i - 2));
                    erases = std::string_view("JKMLSTXP@").find(final) != std::string_view::npos;
                    ++end;
                }
            }
            if (erases) out += "\x1b[0m";
            out += bytes.substr(i, end - i);
            if (erases) out += Sgr();
            i = end;
        }
        return out;
    }

  private:
    void Pen(std::string_view parameters) {
        size_t at = 0;
        do {
            const size_t semi = std::min(parameters.find(';', at), parameters.size());
            const int p = semi == at ? 0 : std::stoi(std::string(parameters.substr(at, semi - at)));
            if (p == 0) fg_ = bg_ = -1, bold_ = blink_ = reverse_ = false;
            if (p == 1) bold_ = true;
            if (p == 22) bold_ = false;
            if (p == 5) blink_ = true;
            if (p == 25) blink_ = false;
            if (p == 7) reverse_ = true;
            if (p == 27) reverse_ = false;
            if ((p >= 30 && p <= 37) || (p >= 90 && p <= 97)) fg_ = p;
            if (p == 39) fg_ = -1;
            if (p >= 40 && p <= 47) bg_ = p;
            if (p == 49) bg_ = -1;
            at = semi + 1;
        } while (at <= parameters.size());
    }
    std::string Sgr() const {
        std::string s = "\x1b[0";
        if (bold_) s += ";1";
        if (blink_) s += ";5";
        if (reverse_) s += ";7";
        if (fg_ >= 0) s += ';' + std::to_string(fg_);
        if (bg_ >= 0) s += ';' + std::to_string(bg_);
        return s + 'm';
    }
    int fg_ = -1, bg_ = -1;
    bool bold_ = false, blink_ = false, reverse_ = false;
};

// Whether the terminal is played with WithoutBce: a terminal without bce, and any terminal
// while no colours are used. bce is about the background colour alone; an erase in reverse
// video leaves blanks that are not reversed on most terminals (and on newer libvterm), though
// this libvterm reverses them, so the renderer must never count on a reversed erase.
inline bool ErasesInDefaultColours(const Capabilities& caps) {
    return !caps.bce || caps.monochrome;
}

// The final bytes of the control sequences (ESC [ ... final) in `bytes`, each once.
inline std::string ControlFinals(std::string_view bytes) {
    std::string finals;
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] != '\x1b' || bytes[i + 1] != '[') continue;
        size_t end = i + 2;
        while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E))
            ++end;
        if (end < bytes.size() && finals.find(bytes[end]) == std::string::npos)
            finals += bytes[end];
        i = end;
    }
    return finals;
}

// Rows top..bottom of columns left..right scrolled by `by` rows (up when positive), as a
// teletype or a window scrolls them; the rows that come in are blanks in `fill`.
inline void ScrollBand(Screen& s, int top, int bottom, int by, uint8_t fill, int left = 1,
                       int right = Screen::kColumns) {
    if (top > bottom || by == 0) return;
    const int height = bottom - top + 1, n = by > 0 ? by : -by;
    for (int i = 0; i < height; ++i) {
        const int r = by > 0 ? top + i : bottom - i;  // the order that never reads a moved row
        const int from = r + by;
        for (int c = left; c <= right; ++c) {
            if (i < height - n && from >= top && from <= bottom)
                s.Set(r, c, s.Char(from, c), s.Attr(from, c));
            else
                s.Set(r, c, ' ', fill);
        }
    }
}

// Every way the emulator's screen differs from `s`, one line each; empty when it shows `s`.
inline std::vector<std::string> Differences(const Emulator& emu, const Screen& s,
                                            const Capabilities& caps) {
    std::vector<std::string> found;
    char line[160];
    for (int r = 1; r <= Screen::kRows; ++r) {
        for (int c = 1; c <= Screen::kColumns; ++c) {
            const uint8_t ch = s.Char(r, c), attr = ShownAttr(s, r, c, caps);
            const VTermScreenCell cell = emu.CellAt(r, c);
            const char32_t shown = cell.chars[0] ? cell.chars[0] : U' ';
            bool ok = shown == ExpectedGlyph(ch, caps);
            if (caps.monochrome) {
                // The terminal's own colours; a coloured background is reverse video.
                ok = ok && Index(cell.fg) == -1 && Index(cell.bg) == -1 &&
                     bool(cell.attrs.reverse) == (((attr >> 4) & 7) != 0);
                if (!IsBlank(ch))
                    ok = ok && bool(cell.attrs.bold) == bool(attr & 0x08) &&
                         bool(cell.attrs.blink) == bool(attr & 0x80);
            } else if (ok) {
                ok = Index(cell.bg) == kAnsi[(attr >> 4) & 7];
            }
            // Without the shape, an underline cursor is its cell underlined (in its foreground).
            const bool mark = !caps.cursor_shape && s.cursor_visible && !s.block_cursor &&
                              r == s.row && c == s.column;
            ok = ok && bool(cell.attrs.underline) == mark;
            if (!caps.monochrome && (!IsBlank(ch) || mark)) {
                const int fg = attr & 15;
                if (caps.colours >= 16)
                    ok = ok && Index(cell.fg) == (fg < 8 ? kAnsi[fg] : 8 + kAnsi[fg - 8]) &&
                         !cell.attrs.bold;
                else
                    ok =
                        ok && Index(cell.fg) == kAnsi[fg & 7] && bool(cell.attrs.bold) == (fg >= 8);
                ok = ok && bool(cell.attrs.blink) == bool(attr & 0x80);
            }
            if (!ok) {
                std::snprintf(line, sizeof line,
                              "cell (%d, %d) char %d attr %d: shown U+%X fg %d bg %d bold %d "
                              "blink %d",
                              r, c, ch, attr, unsigned(shown), Index(cell.fg), Index(cell.bg),
                              int(cell.attrs.bold), int(cell.attrs.blink));
                found.push_back(line);
            }
        }
    }
    // Without the shape the terminal's own cursor stays hidden; the mark shows the cursor.
    const bool shown = s.cursor_visible && caps.cursor_shape;
    if (emu.cursor_visible != shown)
        found.push_back("cursor visible " + std::to_string(emu.cursor_visible));
    if (!shown) {
        // The hidden cursor stands at the focus, or at the screen's cursor.
        const bool focus = s.focus_width > 0;
        const int row = focus ? s.focus_row : s.row, column = focus ? s.focus_column : s.column;
        const VTermPos pos = emu.cursor();
        if (pos.row != row - 1 || pos.col != column - 1) {
            std::snprintf(line, sizeof line, "hidden cursor at (%d, %d), wanted (%d, %d)",
                          pos.row + 1, pos.col + 1, row, column);
            found.push_back(line);
        }
    }
    if (shown) {
        const VTermPos pos = emu.cursor();
        if (pos.row != s.row - 1 || pos.col != s.column - 1) {
            std::snprintf(line, sizeof line, "cursor at (%d, %d), wanted (%d, %d)", pos.row + 1,
                          pos.col + 1, s.row, s.column);
            found.push_back(line);
        }
        const int want =
            s.block_cursor ? VTERM_PROP_CURSORSHAPE_BLOCK : VTERM_PROP_CURSORSHAPE_UNDERLINE;
        if (caps.cursor_shape && emu.cursor_shape != want)
            found.push_back("cursor shape " + std::to_string(emu.cursor_shape));
    }
    if (emu.alternate_screen) found.push_back("the alternate screen is in use");
    return found;
}

}  // namespace vex::terminal::vt
