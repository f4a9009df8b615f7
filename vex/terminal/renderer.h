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
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vex::pc {
class Machine;
}

namespace vex::terminal {

// What the terminal can do, as its terminfo entry and the locale say.
struct Capabilities {
    int colours = 16;          // 16 or more: the PC colours exactly; fewer: bright as bold
    bool utf8 = true;          // glyphs as Unicode; otherwise line drawing and ASCII stand-ins
    bool line_drawing = true;  // the DEC special graphics set (used when not UTF-8)
    bool cursor_shape = true;  // DECSCUSR underline/block cursor; without it the block cursor
                               // (insert mode) shows as its cell in reverse video
    // No colours (NO_COLOR set, or a terminal without them): every cell in the terminal's own
    // colours, bright as bold, and highlights (a coloured background, the focus's span) in
    // reverse video.
    bool monochrome = false;
};

// What is shown: the 4000 bytes of cells (character, attribute, row after row) and the cursor.
struct Screen {
    static constexpr int kRows = 25, kColumns = 80;
    std::array<uint8_t, kRows * kColumns * 2> cells{};
    int row = 1, column = 1;
    bool cursor_visible = true;
    bool block_cursor = false;  // block when the cursor's first scan line is 0, else underline
    // Where the user's attention is while the cursor is hidden (a menu's bar), width 0 for none.
    int focus_row = 0, focus_column = 0, focus_width = 0;

    uint8_t Char(int r, int c) const { return cells[Offset(r, c)]; }
    uint8_t Attr(int r, int c) const { return cells[Offset(r, c) + 1]; }
    void Set(int r, int c, uint8_t ch, uint8_t attr) {
        cells[Offset(r, c)] = ch;
        cells[Offset(r, c) + 1] = attr;
    }
    static size_t Offset(int r, int c) { return size_t((r - 1) * kColumns + (c - 1)) * 2; }
};

// The machine's screen memory (at its screen segment) and display state.
Screen ScreenOf(const pc::Machine& machine);

// The text shown when the terminal is smaller than the screen: the longest that fits, and of the
// shortest what fits.
inline constexpr std::string_view kTooSmallMessage =
    "The terminal is too small: please make it at least 80 columns by 25 rows.";
inline constexpr std::string_view kTooSmallShort = "Please make the terminal at least 80 x 25.";
inline constexpr std::string_view kTooSmallTiny = "Too small: 80 x 25";

class Renderer {
  public:
    using Sink = std::function<void(std::string_view)>;

    Renderer(Capabilities caps, Sink sink) : caps_(caps), sink_(std::move(sink)) {}

    const Capabilities& capabilities() const { return caps_; }

    // Writes what changed since the last frame (everything on the first one) to the sink.
    void Render(const Screen& screen);

    // The terminal's contents are unknown (start, resume): the next Render draws everything.
    void Invalidate();

    // The terminal's size. A change redraws everything; below 80 x 25 the message is shown.
    void SetSize(int rows, int columns);
    bool too_small() const { return rows_ < Screen::kRows || columns_ < Screen::kColumns; }

    // Gives the terminal back: the cursor at the screen's cursor place (then on the next line
    // when that place is not at the start of a row), colours reset, the cursor visible with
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

    void DrawAll(const Screen& screen);
    void ShowMessage();
    void MoveTo(State& st, std::string& out, const Screen& screen, int row, int column) const;
    void Cell(State& st, std::string& out, uint8_t ch, uint8_t attr, int column) const;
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
