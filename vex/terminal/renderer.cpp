#include "vex/terminal/renderer.h"

#include <algorithm>

#include "vex/pc/machine.h"
#include "vex/terminal/cp437.h"

namespace vex::terminal {

namespace {

// PC colour number (blue = 1, red = 4) to the ANSI one (red = 1, blue = 4).
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Whether a cell looks different on the terminal: a blank shows only its background.
bool Differs(const Screen& a, const Screen& b, int r, int c) {
    uint8_t ca = a.Char(r, c), cb = b.Char(r, c), aa = a.Attr(r, c), ab = b.Attr(r, c);
    if (IsBlank(ca) && IsBlank(cb)) return (aa & 0x70) != (ab & 0x70);
    return ca != cb || aa != ab;
}

}  // namespace

Screen ScreenOf(const pc::Machine& machine) {
    Screen s;
    auto bytes = machine.memory().Bytes({machine.ScreenSegment(), 0}, s.cells.size());
    std::copy(bytes.begin(), bytes.end(), s.cells.begin());
    const pc::Display& d = machine.display();
    s.row = d.row();
    s.column = d.column();
    s.cursor_visible = d.cursor_visible();
    s.block_cursor = d.shape_start() == 0;
    s.focus_row = d.focus().row;
    s.focus_column = d.focus().column;
    s.focus_width = d.focus().width;
    return s;
}

void Renderer::Invalidate() {
    valid_ = false;
    message_ = false;
    st_ = State{};
    visible_ = -1;
    shape_ = -1;
}

void Renderer::SetSize(int rows, int columns) {
    if (rows == rows_ && columns == columns_) return;
    rows_ = rows;
    columns_ = columns;
    Invalidate();
}

// The screen as this terminal shows it: where it cannot show the cursor's shape, a block cursor
// (insert mode) is its cell in reverse video; without colours, the focus's span is a highlight.
Screen Renderer::Presented(const Screen& screen) const {
    Screen s = screen;
    auto reverse = [&s](int r, int c) {
        const uint8_t a = s.Attr(r, c), fg = a & 0x07, bg = (a >> 4) & 0x07;
        uint8_t turned = static_cast<uint8_t>((a & 0x88) | (fg << 4) | bg);
        if (fg == bg) turned = static_cast<uint8_t>((a & 0x88) | (bg ? 0x00 : 0x70));
        s.Set(r, c, s.Char(r, c), turned);
    };
    if (caps_.monochrome && s.focus_width > 0) {
        for (int c = s.focus_column; c < s.focus_column + s.focus_width && c <= Screen::kColumns;
             ++c)
            s.Set(s.focus_row, c, s.Char(s.focus_row, c),
                  static_cast<uint8_t>((s.Attr(s.focus_row, c) & 0x88) | 0x70));
    }
    if (!caps_.cursor_shape && s.cursor_visible && s.block_cursor) reverse(s.row, s.column);
    return s;
}

void Renderer::Render(const Screen& screen) {
    const Screen s = Presented(screen);
    if (too_small()) {
        if (!message_) ShowMessage();
        return;
    }
    out_.clear();
    const bool all = !valid_;
    if (all) {
        out_ += "\x1b[0m";
        if (!caps_.utf8 && caps_.line_drawing) out_ += "\x1b(B";
        out_ += "\x1b[H\x1b[2J";
        st_ = State{};
        st_.row = st_.column = 1;
    }
    if (!s.cursor_visible && visible_ != 0) {
        out_ += "\x1b[?25l";
        visible_ = 0;
    }
    for (int r = 1; r <= Screen::kRows; ++r) {
        for (int c = 1; c <= Screen::kColumns; ++c) {
            if (!all && !Differs(sent_, s, r, c)) continue;
            MoveTo(st_, out_, s, r, c);
            Cell(st_, out_, s.Char(r, c), s.Attr(r, c), c);
        }
    }
    if (!s.cursor_visible) {
        // The hidden cursor still stands where the focus is (the bar's first cell), or else at
        // the screen's cursor (the answer's place at a prompt): screen readers and the
        // terminal's own cursor tracking follow it.
        if (s.focus_width > 0)
            MoveTo(st_, out_, s, s.focus_row, s.focus_column);
        else
            MoveTo(st_, out_, s, s.row, s.column);
    }
    if (s.cursor_visible) {
        MoveTo(st_, out_, s, s.row, s.column);
        const int shape = s.block_cursor ? 1 : 0;
        if (caps_.cursor_shape && shape_ != shape) {
            out_ += shape ? "\x1b[1 q" : "\x1b[3 q";  // blinking, as the PC's cursor
            shape_ = shape;
        }
        if (visible_ != 1) {
            out_ += "\x1b[?25h";
            visible_ = 1;
        }
    }
    sent_ = s;
    valid_ = true;
    if (!out_.empty()) sink_(out_);
}

void Renderer::ShowMessage() {
    out_ = ResetSequence();
    out_ += "\x1b[H\x1b[2J";
    const size_t room = static_cast<size_t>(std::max(columns_ - 1, 0));
    std::string_view message = kTooSmallTiny;
    for (std::string_view longer : {kTooSmallMessage, kTooSmallShort}) {
        if (longer.size() <= room) {
            message = longer;
            break;
        }
    }
    out_ += message.substr(0, room);
    sink_(out_);
    valid_ = false;
    message_ = true;
    st_ = State{};
    visible_ = 1;
    shape_ = -1;
}

void Renderer::Restore(const Screen& s) {
    out_.clear();
    CursorPosition(out_, s.row, s.column);
    out_ += ResetSequence();
    if (s.column != 1) out_ += "\r\n";
    sink_(out_);
    Invalidate();
}

std::string Renderer::ResetSequence() const {
    std::string out = "\x1b[0m";
    if (!caps_.utf8 && caps_.line_drawing) out += "\x1b(B";
    out += "\x1b[?25h";
    if (caps_.cursor_shape) out += "\x1b[0 q";
    return out;
}

void Renderer::CursorPosition(std::string& out, int row, int column) {
    out += "\x1b[";
    if (row != 1 || column != 1) out += std::to_string(row);
    if (column != 1) out += ';' + std::to_string(column);
    out += 'H';
}

// Takes the shortest way there: a carriage return, a move along the row, writing the unchanged
// cells between again, or an absolute position.
void Renderer::MoveTo(State& st, std::string& out, const Screen& s, int row, int column) const {
    if (st.row == row && st.column == column) return;
    std::string best;
    CursorPosition(best, row, column);
    State best_state = st;
    if (st.row == row && st.column > 0) {
        const int gap = column - st.column;
        std::string way;
        if (column == 1)
            way = "\r";
        else if (gap > 0)
            way = "\x1b[" + (gap > 1 ? std::to_string(gap) : "") + "C";
        else
            way = "\x1b[" + (gap < -1 ? std::to_string(-gap) : "") + "D";
        if (way.size() < best.size()) best = way;
        if (gap > 0 && gap <= 8) {
            State over = st;
            std::string cells;
            for (int c = st.column; c < column; ++c)
                Cell(over, cells, s.Char(row, c), s.Attr(row, c), c);
            if (cells.size() < best.size()) {
                best = cells;
                best_state = over;
            }
        }
    }
    out += best;
    st = best_state;
    st.row = row;
    st.column = column;
}

void Renderer::Cell(State& st, std::string& out, uint8_t ch, uint8_t attr, int column) const {
    Colours(st, out, ch, attr);
    if (caps_.utf8) {
        AppendUtf8(out, IsBlank(ch) ? U' ' : Cp437ToUnicode(ch));
    } else if (char line = caps_.line_drawing ? DecLineDrawing(ch) : 0) {
        if (!st.dec) out += "\x1b(0";
        st.dec = true;
        out += line;
    } else {
        char a = IsBlank(ch) ? ' ' : AsciiStandIn(ch);
        if (st.dec && a >= 0x5F) {  // the line-drawing set differs from ASCII from 5Fh on
            out += "\x1b(B";
            st.dec = false;
        }
        out += a;
    }
    if (column < Screen::kColumns) {
        st.column = column + 1;
    } else {
        st.row = st.column = 0;  // a pending wrap, or past the edge: not known
    }
}

// Without colours: the terminal's own colours, a coloured background as reverse video, bright
// as bold, blink as blink.
void Renderer::MonochromeColours(State& st, std::string& out, uint8_t ch, uint8_t attr) const {
    const bool reverse = ((attr >> 4) & 0x07) != 0;
    bool bold = (attr & 0x08) != 0, blink = (attr & 0x80) != 0;
    if (IsBlank(ch) && st.sgr_known) {  // a blank shows only whether it is reversed
        bold = st.bold;
        blink = st.blink;
    }
    if (st.sgr_known && reverse == st.reverse && bold == st.bold && blink == st.blink) return;
    std::string whole = "\x1b[0";
    if (bold) whole += ";1";
    if (blink) whole += ";5";
    if (reverse) whole += ";7";
    whole += 'm';
    std::string step;
    if (st.sgr_known) {
        auto add = [&](const char* p) { step += (step.empty() ? "\x1b[" : ";") + std::string(p); };
        if (bold != st.bold) add(bold ? "1" : "22");
        if (blink != st.blink) add(blink ? "5" : "25");
        if (reverse != st.reverse) add(reverse ? "7" : "27");
        step += 'm';
    }
    out += (st.sgr_known && step.size() < whole.size()) ? step : whole;
    st.sgr_known = true;
    st.fg = st.bg = -1;
    st.reverse = reverse;
    st.bold = bold;
    st.blink = blink;
}

void Renderer::Colours(State& st, std::string& out, uint8_t ch, uint8_t attr) const {
    if (caps_.monochrome) return MonochromeColours(st, out, ch, attr);
    const int pc_fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    bool blink = (attr & 0x80) != 0;
    int fg = caps_.colours >= 16 ? pc_fg : pc_fg & 7;
    bool bold = caps_.colours < 16 && pc_fg >= 8;
    if (IsBlank(ch) && st.sgr_known) {
        fg = st.fg;
        bold = st.bold;
        blink = st.blink;
    }
    if (st.sgr_known && fg == st.fg && bg == st.bg && bold == st.bold && blink == st.blink) return;
    auto fg_code = [&] { return std::to_string(fg < 8 ? 30 + kAnsi[fg] : 90 + kAnsi[fg - 8]); };
    auto bg_code = [&] { return std::to_string(40 + kAnsi[bg]); };

    std::string whole = "\x1b[0";
    if (bold) whole += ";1";
    if (blink) whole += ";5";
    whole += ';' + fg_code() + ';' + bg_code() + 'm';
    std::string step;
    if (st.sgr_known) {
        auto add = [&](const std::string& p) { step += (step.empty() ? "\x1b[" : ";") + p; };
        if (bold != st.bold) add(bold ? "1" : "22");
        if (blink != st.blink) add(blink ? "5" : "25");
        if (fg != st.fg) add(fg_code());
        if (bg != st.bg) add(bg_code());
        step += 'm';
    }
    out += (st.sgr_known && step.size() < whole.size()) ? step : whole;
    st.sgr_known = true;
    st.fg = fg;
    st.bg = bg;
    st.bold = bold;
    st.blink = blink;
}

}  // namespace vex::terminal
