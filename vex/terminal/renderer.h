// The renderer: brings a real terminal up to date with the emulated text screen.
//
// It keeps the frame it sent last and writes only what changed since: cursor moves, SGR colour
// changes and characters, in the ECMA-48 / xterm sequences every current terminal speaks. It
// never switches to the alternate screen, so the last frame stays on the terminal after the
// program ends. The 80 x 25 screen is drawn at the terminal's top-left; a terminal smaller than
// that shows a one-line message instead, and the whole screen is drawn again once it is large
// enough.
//
// A cell whose character is a blank shows only its background, so a change of its foreground
// or blink bit alone writes nothing.
//
// A whole frame (the first, and after a resize, a resume or the too-small message) clears the
// terminal first: in the screen's most common background where the terminal erases in the
// current background (terminfo bce), so that only the cells that differ from that are written;
// without colours in the terminal's own colours, which is what a black background shows as (an
// erase is never counted on to leave reverse video), so again only the rest is written;
// otherwise in the terminal's default colours, and then every cell is written. When rows of the
// screen show what other rows showed in the last frame (teletype output scrolling at the
// bottom, a window that scrolls), the terminal is made to scroll them too, inside a scroll
// region or by deleting and inserting lines, as far as its capabilities allow; the rows that
// come in are then written as any change is. The shift is found by comparing the rows of the
// two frames, so it is found whatever moved the rows; a terminal lacking the capabilities gets
// the plain repaint.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "vex/pc/api.h"
#include "vex/terminal/cursor_look.h"

namespace vex::pc {
class Machine;
}

namespace vex::terminal {

// What the terminal can do, as its terminfo entry and the locale say.
struct VEX_API Capabilities {
    int colours = 16;          // 16 or more: the PC colours exactly; fewer: bright as bold
    bool utf8 = true;          // glyphs as Unicode; otherwise line drawing and ASCII stand-ins
    bool line_drawing = true;  // the DEC special graphics set (used when not UTF-8)
    // DECSCUSR underline/block cursor. Without it the terminal's own cursor stays hidden and
    // the cursor's cell is the mark: underlined in overwrite mode, in reverse video (a block
    // cursor, insert mode). cursor_look.h says which terminals get which.
    bool cursor_shape = true;
    // No colours (NO_COLOR set, or a terminal without them): every cell in the terminal's own
    // colours, bright as bold, and highlights (a coloured background, the focus's span) in
    // reverse video.
    bool monochrome = false;
    bool bce = true;  // erasing fills with the current background colour
    // The scrolling sequences, each used only when the terminfo entry gives it in this form:
    bool scroll_region = true;  // csr: ESC [ top ; bottom r
    bool index = true;          // ind: LF scrolls up one at the region's bottom
    bool index_n = true;        // indn: ESC [ n S
    bool reverse_index = true;  // ri: ESC M scrolls down one at the region's top
    bool reverse_n = true;      // rin: ESC [ n T
    bool delete_insert = true;  // dl and il: ESC [ n M and ESC [ n L
    bool erase_line = true;     // el: ESC [ K erases to the end of the line
    // With the shape: what gives the user's cursor shape back on every way out.
    std::string cursor_give_back = "\x1b[0 q";
};

// What is shown: the 4000 bytes of cells (character, attribute, row after row) and the cursor.
struct VEX_API Screen {
    static constexpr int kRows = 25, kColumns = 80;
    std::array<uint8_t, kRows * kColumns * 2> cells{};
    int row = 1, column = 1;
    bool cursor_visible = true;
    bool block_cursor = false;  // block when the cursor's first scan line is 0, else underline
    // Where the user's attention is while the cursor is hidden (a menu's bar), width 0 for none.
    int focus_row = 0, focus_column = 0, focus_width = 0;
    // A cell drawn underlined (the overwrite cursor's mark, where the shape is not used); 0: none.
    int mark_row = 0, mark_column = 0;

    uint8_t Char(int r, int c) const { return cells[Offset(r, c)]; }
    uint8_t Attr(int r, int c) const { return cells[Offset(r, c) + 1]; }
    void Set(int r, int c, uint8_t ch, uint8_t attr) {
        cells[Offset(r, c)] = ch;
        cells[Offset(r, c) + 1] = attr;
    }
    static size_t Offset(int r, int c) { return size_t((r - 1) * kColumns + (c - 1)) * 2; }
    bool Marked(int r, int c) const { return r == mark_row && c == mark_column; }
};

// The machine's screen memory (at its screen segment) and display state.
VEX_API Screen ScreenOf(const pc::Machine& machine);

// The text shown when the terminal is smaller than the screen: the longest that fits, and of the
// shortest what fits.
inline constexpr std::string_view kTooSmallMessage =
    "The terminal is too small: please make it at least 80 columns by 25 rows.";
inline constexpr std::string_view kTooSmallShort = "Please make the terminal at least 80 x 25.";
inline constexpr std::string_view kTooSmallTiny = "Too small: 80 x 25";

class VEX_API Renderer {
  public:
    using Sink = std::function<void(std::string_view)>;

    Renderer(Capabilities caps, Sink sink) : caps_(caps), sink_(std::move(sink)) {}

    const Capabilities& capabilities() const { return caps_; }

    // The cursor's look as chosen once the terminal has answered; the next frame is drawn whole.
    void SetCursorLook(const CursorLook& look);

    // Writes what changed since the last frame (everything on the first one) to the sink.
    void Render(const Screen& screen);

    // The terminal's contents are unknown (start, resume): the next Render draws everything.
    void Invalidate();

    // The terminal's size. A change redraws everything; below 80 x 25 the message is shown.
    void SetSize(int rows, int columns);
    bool too_small() const { return rows_ < Screen::kRows || columns_ < Screen::kColumns; }

    // Gives the terminal back: the cursor at the screen's cursor place, then at the start of the
    // next line (scrolling at the last) when that place is not at the start of a row or
    // anything shows on its row from there on, colours reset, the cursor visible with
    // the terminal's own shape, the normal character set. The screen's contents stay.
    void Restore(const Screen& screen);

    // Colours, cursor and character set back to the terminal's defaults (no cursor move).
    std::string ResetSequence() const;

  private:
    // What the terminal is known to be in; 0 and -1 stand for unknown.
    struct State {
        int row = 0, column = 0;
        bool sgr_known = false;
        int fg = -1, bg = -1;
        bool bold = false, blink = false;
        bool reverse = false;  // without colours only
        bool dec = false;      // the line-drawing set is selected
    };

    // A frame's cells against what the terminal is taken to show: `known` with the rows whose
    // bit is set in `unknown` in a state that every cell must be written over.
    void Diff(State& st, std::string& out, const Screen& known, uint32_t unknown,
              const Screen& s) const;
    // Row r from column c (the cursor's place) erased to its end, where that serves.
    bool EraseToEnd(State& st, std::string& out, const Screen& known, bool whole, const Screen& s,
                    int r, int c) const;
    // The cheapest way to this frame by scrolling part of the terminal first, when it is
    // cheaper than `plain` (the plain frame's length); true when found (then in out and st).
    bool TryScroll(State& st, std::string& out, const Screen& s, size_t plain) const;
    // Scrolls rows top..bottom by `by` (up when positive); false when no capability serves.
    bool ScrollSequence(State& st, std::string& out, int top, int bottom, int by, uint8_t fill,
                        bool dl) const;
    // Whether the rows an erase or a scroll leaves are known: in the current background colour
    // where the terminal has bce; without colours in the terminal's own (reverse video off).
    bool ErasesKnown() const { return caps_.bce || caps_.monochrome; }
    void ShowMessage();
    void MoveTo(State& st, std::string& out, const Screen& screen, int row, int column) const;
    void Cell(State& st, std::string& out, uint8_t ch, uint8_t attr, int column,
              bool underline = false) const;
    void Colours(State& st, std::string& out, uint8_t ch, uint8_t attr) const;
    void MonochromeColours(State& st, std::string& out, uint8_t ch, uint8_t attr) const;
    Screen Presented(const Screen& screen) const;
    static void CursorPosition(std::string& out, int row, int column);

    Capabilities caps_;
    Sink sink_;
    std::string out_;
    Screen sent_;
    bool valid_ = false;    // sent_ is what the terminal shows
    bool message_ = false;  // the too-small message is shown
    int rows_ = Screen::kRows, columns_ = Screen::kColumns;
    State st_;
    int visible_ = -1;  // cursor visibility sent: 0, 1, or -1 unknown
    int shape_ = -1;    // cursor shape sent: 0 underline, 1 block, -1 unknown
};

}  // namespace vex::terminal
