#include "vex/terminal/renderer.h"

#include <algorithm>
#include <vector>

#include "vex/pc/cp437.h"
#include "vex/pc/machine.h"
#include "vex/terminal/cp437.h"

namespace vex::terminal {

namespace {

// PC colour number (blue = 1, red = 4) to the ANSI one (red = 1, blue = 4).
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr uint32_t kAllRows = (1u << Screen::kRows) - 1;

// Whether cell (ra, c) of a looks different on the terminal from cell (rb, c) of b: a blank
// shows only its background.
bool Differs(const Screen& a, int ra, const Screen& b, int rb, int c) {
    uint8_t ca = a.Char(ra, c), cb = b.Char(rb, c), aa = a.Attr(ra, c), ab = b.Attr(rb, c);
    const bool ma = a.Marked(ra, c), mb = b.Marked(rb, c);
    if (ma || mb) return ma != mb || ca != cb || aa != ab;  // an underline shows on a blank
    if (IsBlank(ca) && IsBlank(cb)) return (aa & 0x70) != (ab & 0x70);
    return ca != cb || aa != ab;
}

// A row's look as a number: rows that look the same have the same one.
uint64_t RowHash(const Screen& s, int r) {
    uint64_t h = 1469598103934665603ull;
    for (int c = 1; c <= Screen::kColumns; ++c) {
        const uint8_t ch = s.Char(r, c), attr = s.Attr(r, c);
        const unsigned key = IsBlank(ch) ? 0x10000u | (attr & 0x70u) : unsigned(ch) << 8 | attr;
        h = (h ^ key) * 1099511628211ull;
    }
    if (s.mark_row == r) h = (h ^ (0x20000u | unsigned(s.mark_column))) * 1099511628211ull;
    return h;
}

// The background that most cells of rows first..last show.
int CommonBackground(const Screen& s, int first, int last) {
    int count[8] = {};
    for (int r = first; r <= last; ++r)
        for (int c = 1; c <= Screen::kColumns; ++c)
            ++count[(s.Attr(r, c) >> 4) & 7];
    return int(std::max_element(count, count + 8) - count);
}

// The foreground that most characters on that background show.
int CommonForeground(const Screen& s, int bg) {
    int count[16] = {};
    for (int r = 1; r <= Screen::kRows; ++r)
        for (int c = 1; c <= Screen::kColumns; ++c)
            if (!IsBlank(s.Char(r, c)) && ((s.Attr(r, c) >> 4) & 7) == bg)
                ++count[s.Attr(r, c) & 15];
    return int(std::max_element(count, count + 16) - count);
}

// Rows first..last as blanks in an attribute.
void Fill(Screen& s, int first, int last, uint8_t attr) {
    if (s.mark_row >= first && s.mark_row <= last) s.mark_row = s.mark_column = 0;
    for (int r = first; r <= last; ++r)
        for (int c = 1; c <= Screen::kColumns; ++c)
            s.Set(r, c, ' ', attr);
}

// Rows top..bottom moved up by `by` rows (down when negative), as a scroll moves them; the rows
// left behind keep what they held.
void ShiftRows(Screen& s, int top, int bottom, int by) {
    const size_t row = Screen::kColumns * 2;
    auto at = [&](int r) { return s.cells.begin() + std::ptrdiff_t((r - 1) * row); };
    if (by > 0)
        std::copy(at(top + by), at(bottom + 1), at(top));
    else
        std::copy_backward(at(top), at(bottom + 1 + by), at(bottom + 1));
    // The mark moves with its row, or goes out of the band.
    if (s.mark_row >= top && s.mark_row <= bottom) {
        s.mark_row -= by;
        if (s.mark_row < top || s.mark_row > bottom) s.mark_row = s.mark_column = 0;
    }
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

void Renderer::SetCursorLook(const CursorLook& look) {
    caps_.cursor_shape = look.shape;
    caps_.cursor_give_back = look.give_back;
    Invalidate();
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

// The screen as this terminal shows it: where the cursor's shape is not used, a block cursor
// (insert mode) is its cell in reverse video and an underline cursor its cell underlined;
// without colours, the focus's span is a highlight.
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
    s.mark_row = s.mark_column = 0;
    if (!caps_.cursor_shape && s.cursor_visible) {
        if (s.block_cursor) {
            reverse(s.row, s.column);
        } else {
            s.mark_row = s.row;
            s.mark_column = s.column;
        }
    }
    return s;
}

void Renderer::Render(const Screen& screen) {
    const Screen s = Presented(screen);
    if (too_small()) {
        if (!message_) ShowMessage();
        return;
    }
    out_.clear();
    // Without the shape the terminal's own cursor stays hidden: the mark shows the cursor.
    const bool shown = s.cursor_visible && caps_.cursor_shape;
    if (!shown && visible_ != 0) {
        out_ += "\x1b[?25l";
        visible_ = 0;
    }
    if (!valid_) {
        st_ = State{};
        if (!caps_.utf8 && caps_.line_drawing) out_ += "\x1b(B";
        Screen cleared;
        uint32_t unknown = 0;
        if (caps_.monochrome) {
            // Erased in the terminal's own colours, which are what a black background shows as,
            // so that only the rest is written. Never in reverse video: bce is about the
            // background colour alone, and most terminals erase a highlight's blanks unreversed.
            Colours(st_, out_, ' ', 0x00);
            Fill(cleared, 1, Screen::kRows, 0x00);
        } else if (caps_.bce) {
            // Erased in the colours most cells show, so that only the others are written.
            const int bg = CommonBackground(s, 1, Screen::kRows);
            Colours(st_, out_, 'x', static_cast<uint8_t>(bg << 4 | CommonForeground(s, bg)));
            Fill(cleared, 1, Screen::kRows, static_cast<uint8_t>(bg << 4));
        } else {
            out_ += "\x1b[0m";  // erased in the terminal's own colours: every cell is written
            unknown = kAllRows;
        }
        out_ += "\x1b[H\x1b[2J";
        st_.row = st_.column = 1;
        Diff(st_, out_, cleared, unknown, s);
    } else {
        State st = st_;
        std::string plain;
        Diff(st, plain, sent_, 0, s);
        State scrolled = st_;
        std::string by_scrolling;
        if (TryScroll(scrolled, by_scrolling, s, plain.size())) {
            out_ += by_scrolling;
            st_ = scrolled;
        } else {
            out_ += plain;
            st_ = st;
        }
    }
    if (!shown) {
        // The hidden cursor still stands where the focus is (the bar's first cell), or else at
        // the screen's cursor (the answer's place at a prompt): screen readers and the
        // terminal's own cursor tracking follow it.
        if (s.focus_width > 0)
            MoveTo(st_, out_, s, s.focus_row, s.focus_column);
        else
            MoveTo(st_, out_, s, s.row, s.column);
    }
    if (shown) {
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

void Renderer::Diff(State& st, std::string& out, const Screen& known, uint32_t unknown,
                    const Screen& s) const {
    for (int r = 1; r <= Screen::kRows; ++r) {
        const bool whole = (unknown >> (r - 1)) & 1;
        for (int c = 1; c <= Screen::kColumns; ++c) {
            if (!whole && !Differs(known, r, s, r, c)) continue;
            MoveTo(st, out, s, r, c);
            if (EraseToEnd(st, out, known, whole, s, r, c)) break;
            Cell(st, out, s.Char(r, c), s.Attr(r, c), c, s.Marked(r, c));
        }
    }
}

// Where the row is blanks of one background from the cursor on and more than three of them must
// be written, an erase to the end of the line (in that background) does it for three bytes.
bool Renderer::EraseToEnd(State& st, std::string& out, const Screen& known, bool whole,
                          const Screen& s, int r, int c) const {
    if (!caps_.erase_line || !ErasesKnown()) return false;
    const int bg = (s.Attr(r, c) >> 4) & 7;
    if (caps_.monochrome && bg != 0) return false;  // an erase never leaves reverse video
    int changed = 0;
    for (int k = c; k <= Screen::kColumns; ++k) {
        if (!IsBlank(s.Char(r, k)) || ((s.Attr(r, k) >> 4) & 7) != bg || s.Marked(r, k))
            return false;
        if (whole || Differs(known, r, s, r, k)) ++changed;
    }
    if (changed <= 3) return false;
    Colours(st, out, ' ', static_cast<uint8_t>(bg << 4));
    out += "\x1b[K";
    return true;
}

// Looks for bands of rows that the new frame shows shifted by the same number of rows against
// the last one, and tries the longest few of them as a scroll; each try is priced exactly (the
// scroll, then the cells that still differ from the shifted picture), so a poor guess only
// loses to the plain frame.
bool Renderer::TryScroll(State& st_out, std::string& out, const Screen& s, size_t plain) const {
    const bool up = caps_.scroll_region && (caps_.index || caps_.index_n);
    const bool down = caps_.scroll_region && (caps_.reverse_index || caps_.reverse_n);
    if ((!up && !down && !caps_.delete_insert) || plain == 0) return false;
    uint64_t now[Screen::kRows + 1], before[Screen::kRows + 1];
    for (int r = 1; r <= Screen::kRows; ++r) {
        now[r] = RowHash(s, r);
        before[r] = RowHash(sent_, r);
    }
    struct Band {
        int top, bottom, by, gain;
    };
    std::vector<Band> bands;
    for (int by = -(Screen::kRows - 1); by < Screen::kRows; ++by) {
        if (by == 0) continue;
        // New row r shows old row r + by; runs of such rows, and how many of them differ now.
        int start = 0, gain = 0;
        for (int r = 1; r <= Screen::kRows + 1; ++r) {
            const bool inside = r + by >= 1 && r + by <= Screen::kRows;
            const bool match = r <= Screen::kRows && inside && now[r] == before[r + by];
            if (match) {
                if (!start) start = r, gain = 0;
                if (now[r] != before[r]) ++gain;
                continue;
            }
            if (start && gain > 0) {
                const int last = r - 1;
                if (by > 0)
                    bands.push_back({start, last + by, by, gain});
                else
                    bands.push_back({start + by, last, by, gain});
            }
            start = 0;
        }
    }
    if (bands.empty()) return false;
    std::sort(bands.begin(), bands.end(), [](const Band& a, const Band& b) {
        return a.gain != b.gain ? a.gain > b.gain : a.bottom - a.top > b.bottom - b.top;
    });
    if (bands.size() > 4) bands.resize(4);
    // Each also reaching the screen's top or bottom: the rows it takes in beyond the band may
    // look the same after the scroll anyway, and a whole-screen scroll is the cheapest.
    for (size_t i = 0, n = bands.size(); i < n; ++i) {
        const Band b = bands[i];
        const int height = b.by > 0 ? b.by : -b.by;
        for (const Band& wider : {Band{1, b.bottom, b.by, 0}, Band{b.top, Screen::kRows, b.by, 0},
                                  Band{1, Screen::kRows, b.by, 0}})
            if ((wider.top != b.top || wider.bottom != b.bottom) &&
                wider.bottom - wider.top + 1 > height)
                bands.push_back(wider);
    }
    size_t best = plain;
    bool found = false;
    for (const Band& band : bands) {
        const int n = band.by > 0 ? band.by : -band.by;
        // The rows that come in: at the band's bottom when it moves up, else at its top.
        const int first = band.by > 0 ? band.bottom - n + 1 : band.top;
        const int last = first + n - 1;
        const uint8_t fill =
            caps_.monochrome ? 0 : static_cast<uint8_t>(CommonBackground(s, first, last) << 4);
        // Either the moved rows that change are written after the scroll, where they end up,
        // or before it, where they stand then: a line printed at the bottom then goes out as
        // its text and the line feed that scrolls it, as a teletype would send it.
        for (bool ahead : {false, true}) {
            Screen unscrolled = sent_;
            if (ahead) {
                if (sent_.mark_row || s.mark_row) continue;  // one mark to a screen
                Screen shifted = sent_;
                ShiftRows(shifted, band.top, band.bottom, band.by);
                const int from = band.by > 0 ? band.top : band.top + n;
                const int to = band.by > 0 ? band.bottom - n : band.bottom;
                bool any = false;
                for (int r = from; r <= to; ++r) {
                    bool changes = false;
                    for (int c = 1; c <= Screen::kColumns && !changes; ++c)
                        changes = Differs(shifted, r, s, r, c);
                    if (!changes) continue;
                    const size_t row = Screen::kColumns * 2;
                    std::copy_n(s.cells.begin() + std::ptrdiff_t((r - 1) * row), row,
                                unscrolled.cells.begin() + std::ptrdiff_t((r + band.by - 1) * row));
                    any = true;
                }
                if (!any) continue;
            }
            Screen known = unscrolled;
            ShiftRows(known, band.top, band.bottom, band.by);
            uint32_t unknown = 0;
            if (ErasesKnown())
                Fill(known, first, last, fill);
            else
                for (int r = first; r <= last; ++r)
                    unknown |= 1u << (r - 1);
            for (bool dl : {false, true}) {
                State st = st_;
                std::string way;
                if (ahead) Diff(st, way, sent_, 0, unscrolled);
                if (!ScrollSequence(st, way, band.top, band.bottom, band.by, fill, dl)) continue;
                if (way.size() >= best) continue;
                Diff(st, way, known, unknown, s);
                if (way.size() < best) {
                    best = way.size();
                    out = std::move(way);
                    st_out = st;
                    found = true;
                }
            }
        }
    }
    return found;
}

bool Renderer::ScrollSequence(State& st, std::string& out, int top, int bottom, int by,
                              uint8_t fill, bool dl) const {
    const int n = by > 0 ? by : -by;
    auto csi = [&out](int count, char final) {
        out += "\x1b[";
        out += std::to_string(count);
        out += final;
    };
    // To a row, at any column: these act on the cursor's row whatever its column.
    int row_now = st.row;
    auto on = [&](int row) {
        if (row_now != row) CursorPosition(out, row, 1);
        row_now = row;
    };
    if (dl) {
        if (!caps_.delete_insert) return false;
        if (ErasesKnown()) Colours(st, out, ' ', fill);
        // Lines deleted at one end of the band and as many inserted at the other; the rows
        // below the band go back where they were.
        if (by > 0) {
            on(top);
            csi(n, 'M');
            if (bottom < rows_) on(bottom - n + 1), csi(n, 'L');
        } else {
            if (bottom < rows_) on(bottom - n + 1), csi(n, 'M');
            on(top);
            csi(n, 'L');
        }
    } else {
        if (!caps_.scroll_region) return false;
        const bool many = by > 0 ? caps_.index_n : caps_.reverse_n;
        const bool one = by > 0 ? caps_.index : caps_.reverse_index;
        if (!many && !one) return false;
        if (ErasesKnown()) Colours(st, out, ' ', fill);
        const bool region = top != 1 || bottom != rows_;
        if (region) {
            out += "\x1b[" + std::to_string(top) + ';' + std::to_string(bottom) + 'r';
            row_now = 0;  // setting the region moves the cursor
        }
        on(by > 0 ? bottom : top);
        const size_t each = by > 0 ? 1 : 2;
        if (many && (!one || size_t(n) * each > 4))
            csi(n, by > 0 ? 'S' : 'T');
        else
            for (int i = 0; i < n; ++i)
                out += by > 0 ? "\n" : "\x1bM";
        if (region) {
            out += "\x1b[1;" + std::to_string(rows_) + 'r';
            row_now = 0;
        }
    }
    // The row stays (unless a region was set); the column each leaves differs between
    // terminals (and with the terminal's line-feed mode): not known.
    st.row = row_now;
    st.column = 0;
    return true;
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

// Whether anything shows on a row from a column on: a character other than a blank, or a
// background other than black.
static bool ShowsFrom(const Screen& s, int row, int column) {
    for (int c = column; c <= Screen::kColumns; ++c) {
        const uint8_t ch = s.Char(row, c);
        if ((ch != ' ' && ch != 0 && ch != 255) || (s.Attr(row, c) & 0x70) != 0) return true;
    }
    return false;
}

void Renderer::Restore(const Screen& s) {
    out_.clear();
    CursorPosition(out_, s.row, s.column);
    out_ += ResetSequence();
    // What follows (the shell's prompt) must not write over the final screen: it starts on the
    // next row (the terminal scrolls at its last) unless the cursor stands at a row's start
    // with nothing on the row from there on.
    if (s.column != 1 || ShowsFrom(s, s.row, s.column)) out_ += "\r\n";
    sink_(out_);
    Invalidate();
}

std::string Renderer::ResetSequence() const {
    std::string out = "\x1b[0m";
    if (!caps_.utf8 && caps_.line_drawing) out += "\x1b(B";
    out += "\x1b[?25h";
    if (caps_.cursor_shape) out += caps_.cursor_give_back;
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
    // A line feed from a row above the bottom only moves down (the scroll region is the whole
    // terminal between frames).
    if (st.row > 0 && row == st.row + 1 && column == 1) best = "\r\n";
    if (st.row == row && column == 1) {
        best = "\r";
    } else if (st.row == row && st.column > 0) {
        const int gap = column - st.column;
        std::string way;
        if (gap > 0)
            way = "\x1b[" + (gap > 1 ? std::to_string(gap) : "") + "C";
        else
            way = "\x1b[" + (gap < -1 ? std::to_string(-gap) : "") + "D";
        if (way.size() < best.size()) best = way;
        if (gap > 0 && gap <= 8) {
            State over = st;
            std::string cells;
            for (int c = st.column; c < column; ++c)
                Cell(over, cells, s.Char(row, c), s.Attr(row, c), c, s.Marked(row, c));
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

void Renderer::Cell(State& st, std::string& out, uint8_t ch, uint8_t attr, int column,
                    bool underline) const {
    // An underline is drawn in the foreground colour, so that of a blank is set too.
    Colours(st, out, underline ? 'x' : ch, attr);
    if (underline) out += "\x1b[4m";
    if (caps_.utf8) {
        pc::AppendUtf8(out, IsBlank(ch) ? U' ' : Cp437ToUnicode(ch));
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
    if (underline) out += "\x1b[24m";
    if (column < Screen::kColumns) {
        st.column = column + 1;
    } else {
        st.column = 0;  // a pending wrap, or past the edge: only the row is known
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
