// The renderer's output fed into a terminal emulator (libvterm): after every frame the
// emulator must show the emulated screen's every glyph, colour and the cursor.
#include "vex/terminal/renderer.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <sstream>
#include <string>

#include "vex/pc/headless.h"
#include "vex/terminal/cp437.h"
#include "vex/terminal/terminal_backend.h"
#include "vex/terminal/tests/emulator.h"

namespace vex::terminal {
namespace {

using vt::Emulator;

// Reports the first few differences as failures; returns how many there were.
int Compare(const Emulator& emu, const Screen& s, const Capabilities& caps) {
    const std::vector<std::string> differences = vt::Differences(emu, s, caps);
    for (size_t i = 0; i < differences.size() && i < 5; ++i)
        ADD_FAILURE() << differences[i];
    return static_cast<int>(differences.size());
}

// The renderer's output into libvterm; a terminal without bce (erasing in its default colours),
// and any terminal while no colours are used, is played by wrapping every erase and scroll in
// the default colours.
struct Fixture {
    explicit Fixture(Capabilities c = {})
        : caps(c), renderer(c, [this](std::string_view b) {
              emu.Feed(vt::ErasesInDefaultColours(caps) ? without_bce(b) : std::string(b));
              bytes += b;
          }) {}
    int Show(const Screen& s) {
        bytes.clear();
        renderer.Render(s);
        return Compare(emu, s, caps);
    }
    Capabilities caps;
    Emulator emu;
    vt::WithoutBce without_bce;
    std::string bytes;
    Renderer renderer;
};

Screen Blank(uint8_t attr = 0x07) {
    Screen s;
    for (int r = 1; r <= Screen::kRows; ++r)
        for (int c = 1; c <= Screen::kColumns; ++c)
            s.Set(r, c, ' ', attr);
    return s;
}

// Every code in every foreground, over backgrounds and with blink.
Screen AllCodes() {
    Screen s = Blank();
    for (int i = 0; i < 2000; ++i) {
        int r = i / 80 + 1, c = i % 80 + 1;
        s.Set(r, c, static_cast<uint8_t>(i & 0xFF), static_cast<uint8_t>((i * 7) & 0xFF));
    }
    return s;
}

// The main menu's look: frame, hot letters, the bar on one row.
Screen Menu(int bar_row) {
    Screen s = Blank(0x02);
    auto text = [&](int r, int c, std::string_view t, uint8_t a) {
        for (char ch : t)
            s.Set(r, c++, static_cast<uint8_t>(ch), a);
    };
    text(2, 35, "Vex Systems", 0x0A);
    text(3, 32, "Include File Demo", 0x02);
    text(4, 37, "Main Menu", 0x02);
    for (int c = 28; c <= 52; ++c)
        s.Set(9, c, 0xCD, 2), s.Set(16, c, 0xCD, 2);
    for (int r = 9; r <= 16; ++r)
        s.Set(r, 28, 0xBA, 2), s.Set(r, 52, 0xBA, 2);
    s.Set(9, 28, 0xC9, 2), s.Set(9, 52, 0xBB, 2), s.Set(16, 28, 0xC8, 2), s.Set(16, 52, 0xBC, 2);
    const char* items[] = {"Date Validate", "Time ValiDate",   "Password Demo",
                           "BTrieve Test",  "Report Routines", "Exit to DOS"};
    for (int i = 0; i < 6; ++i) {
        text(10 + i, 30, std::string_view(items[i], 1), 0x0A);
        text(10 + i, 31, items[i] + 1, 0x02);
    }
    for (int c = 29; c <= 51; ++c)
        s.cells[Screen::Offset(bar_row, c) + 1] = 14;
    s.row = 16;
    s.column = 1;
    return s;
}

const Capabilities kKinds[] = {
    {16, true, true, true},         // a current terminal
    {8, true, true, true},          // 8 colours: bright as bold
    {16, false, true, false},       // no UTF-8: line drawing, ASCII stand-ins, no cursor shape
    {8, false, false, false},       // neither: ASCII only
    {16, true, true, false, true},  // no colours wanted (NO_COLOR), no cursor shape
    {8, false, false, true, true},  // a terminal without colours
};

TEST(Renderer, HandPickedFramesShowExactly) {
    for (const Capabilities& caps : kKinds) {
        SCOPED_TRACE(testing::Message() << caps.colours << " colours, utf8 " << caps.utf8);
        Fixture f(caps);
        EXPECT_EQ(f.Show(Blank()), 0);
        EXPECT_EQ(f.Show(AllCodes()), 0);
        Screen hidden = AllCodes();
        hidden.cursor_visible = false;
        EXPECT_EQ(f.Show(hidden), 0);
        EXPECT_EQ(f.Show(Menu(10)), 0);
        EXPECT_EQ(f.Show(Menu(11)), 0);
        Screen corner = Menu(15);
        corner.Set(25, 80, 'X', 0x1F);
        corner.row = 25, corner.column = 80, corner.block_cursor = true;
        EXPECT_EQ(f.Show(corner), 0);
        corner.row = 1, corner.column = 1;
        EXPECT_EQ(f.Show(corner), 0);
    }
}

TEST(Renderer, WritesNothingWhenNothingChanged) {
    Fixture f;
    f.Show(Menu(10));
    EXPECT_EQ(f.Show(Menu(10)), 0);
    EXPECT_EQ(f.bytes, "");
    // A blank's foreground or blink does not show: no bytes either.
    Screen s = Menu(10);
    s.cells[Screen::Offset(20, 5) + 1] = 0x8F;
    EXPECT_EQ(f.Show(s), 0);
    EXPECT_EQ(f.bytes, "");
}

TEST(Renderer, ABarMoveWritesTheTwoStripsOnly) {
    Fixture f;
    f.Show(Menu(10));
    EXPECT_EQ(f.Show(Menu(11)), 0);
    EXPECT_LE(f.bytes.size(), 100u) << f.bytes;
    EXPECT_EQ(f.bytes.find("\x1b[2J"), std::string::npos);
}

// The menu as vexdemo shows it: the cursor hidden, the focus on the bar.
Screen FocusedMenu(int bar_row) {
    Screen s = Menu(bar_row);
    s.cursor_visible = false;
    s.focus_row = bar_row;
    s.focus_column = 29;
    s.focus_width = 23;
    return s;
}

TEST(Renderer, TheHiddenCursorFollowsTheFocusAndABarMoveStaysSmall) {
    for (const Capabilities& caps : kKinds) {
        SCOPED_TRACE(testing::Message()
                     << caps.colours << " colours, no colour " << caps.monochrome);
        Fixture f(caps);
        EXPECT_EQ(f.Show(FocusedMenu(10)), 0);  // Compare checks the hidden cursor's place
        for (int row : {11, 12, 15, 10}) {
            EXPECT_EQ(f.Show(FocusedMenu(row)), 0);
            EXPECT_EQ(f.emu.cursor().row, row - 1);
            EXPECT_EQ(f.emu.cursor().col, 28);
            EXPECT_LE(f.bytes.size(), 100u) << f.bytes;
        }
        Screen prompt = FocusedMenu(10);  // no focus: the hidden cursor stays at the cursor
        prompt.focus_width = 0;
        prompt.row = 23, prompt.column = 40;
        EXPECT_EQ(f.Show(prompt), 0);
        EXPECT_EQ(f.emu.cursor().row, 22);
        EXPECT_EQ(f.emu.cursor().col, 39);
    }
}

TEST(Renderer, WithoutColoursTheBarIsReverseVideoAndTheRestTheTerminalsOwn) {
    Fixture f({16, true, true, true, true});
    ASSERT_EQ(f.Show(FocusedMenu(11)), 0);
    for (int c = 29; c <= 51; ++c)
        EXPECT_TRUE(f.emu.CellAt(11, c).attrs.reverse) << c;
    EXPECT_FALSE(f.emu.CellAt(10, 31).attrs.reverse);
    EXPECT_TRUE(f.emu.CellAt(10, 30).attrs.bold);  // a hot letter: bright, so bold
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) {
            const VTermScreenCell cell = f.emu.CellAt(r, c);
            ASSERT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg))
                << r << ", " << c;
        }
    // No colour is ever set: every SGR holds only 0, 1, 5, 7 and their ends.
    const std::regex sgr("\x1b\\[([0-9;]*)m");
    for (auto it = std::sregex_iterator(f.bytes.begin(), f.bytes.end(), sgr);
         it != std::sregex_iterator(); ++it) {
        std::stringstream params((*it)[1].str());
        for (std::string p; std::getline(params, p, ';');)
            EXPECT_TRUE(p.empty() || p == "0" || p == "1" || p == "5" || p == "7" || p == "22" ||
                        p == "25" || p == "27")
                << (*it)[0].str();
    }
}

// Without the shape the terminal's cursor stays hidden and the cell is the mark: reversed in
// insert mode, underlined (in the cell's foreground, a blank's too) in overwrite mode.
TEST(Renderer, WithoutCursorShapesTheCellIsReversedInInsertAndUnderlinedInOverwrite) {
    Fixture f({16, true, true, false});
    Screen s = Menu(10);
    s.row = 5, s.column = 21;  // a blank cell, green on black
    s.block_cursor = true;
    ASSERT_EQ(f.Show(s), 0);
    const VTermScreenCell block = f.emu.CellAt(5, 21);
    EXPECT_EQ(vt::Index(block.bg), vt::kAnsi[2]);
    EXPECT_FALSE(f.emu.cursor_visible);
    s.block_cursor = false;  // overwrite again: the cell as it is, underlined
    ASSERT_EQ(f.Show(s), 0);
    EXPECT_EQ(vt::Index(f.emu.CellAt(5, 21).bg), 0);
    EXPECT_TRUE(f.emu.CellAt(5, 21).attrs.underline);
    EXPECT_EQ(vt::Index(f.emu.CellAt(5, 21).fg), vt::kAnsi[2]);
    EXPECT_FALSE(f.emu.cursor_visible);
    s.block_cursor = true, s.column = 22;  // the reversed cell moves with the cursor
    ASSERT_EQ(f.Show(s), 0);
    EXPECT_EQ(vt::Index(f.emu.CellAt(5, 21).bg), 0);
    EXPECT_EQ(vt::Index(f.emu.CellAt(5, 22).bg), vt::kAnsi[2]);
    EXPECT_FALSE(f.emu.CellAt(5, 21).attrs.underline);
    EXPECT_EQ(f.bytes.find("\x1b[1 q"), std::string::npos);
    f.renderer.Restore(s);  // the terminal's cursor back, its shape untouched
    EXPECT_TRUE(f.emu.cursor_visible);
    EXPECT_EQ(f.bytes.find(" q"), std::string::npos);
}

TEST(Renderer, NeverTakesTheAlternateScreen) {
    Fixture f;
    f.Show(AllCodes());
    EXPECT_EQ(f.bytes.find("\x1b[?1049"), std::string::npos);
    EXPECT_EQ(f.bytes.find("\x1b[?47"), std::string::npos);
}

TEST(Renderer, RandomFrameChangesNeverDiverge) {
    for (const Capabilities& caps : kKinds) {
        SCOPED_TRACE(testing::Message() << caps.colours << " colours, utf8 " << caps.utf8
                                        << " line drawing " << caps.line_drawing);
        Fixture f(caps);
        std::mt19937 rng(20261222 + caps.colours + caps.utf8);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<>(lo, hi)(rng); };
        Screen s = Blank();
        int failures = 0;
        for (int step = 0; step < 3000 && failures == 0; ++step) {
            switch (pick(0, 7)) {
                case 0:  // a few cells anywhere
                    for (int n = pick(1, 6); n > 0; --n)
                        s.Set(pick(1, 25), pick(1, 80), uint8_t(pick(0, 255)),
                              uint8_t(pick(0, 255)));
                    break;
                case 1: {  // a text run in one colour
                    int r = pick(1, 25), c = pick(1, 80), len = pick(1, 80 - c + 1);
                    uint8_t a = uint8_t(pick(0, 255));
                    for (int i = 0; i < len; ++i)
                        s.Set(r, c + i, uint8_t(pick(32, 126)), a);
                    break;
                }
                case 2: {  // a bar: attributes of a strip
                    int r = pick(1, 25), c = pick(1, 60);
                    uint8_t a = uint8_t(pick(0, 255));
                    for (int i = 0; i < 20; ++i)
                        s.cells[Screen::Offset(r, c + i) + 1] = a;
                    break;
                }
                case 3: {  // a filled rectangle (a box, a cleared area)
                    int r = pick(1, 25), c = pick(1, 80), h = pick(1, 26 - r), w = pick(1, 81 - c);
                    uint8_t ch = uint8_t(pick(0, 1) ? ' ' : pick(0xB0, 0xDF)),
                            a = uint8_t(pick(0, 127));
                    for (int i = 0; i < h; ++i)
                        for (int j = 0; j < w; ++j)
                            s.Set(r + i, c + j, ch, a);
                    break;
                }
                case 4:  // scroll up one row
                    vt::ScrollBand(s, 1, 25, 1, uint8_t(pick(0, 127)));
                    break;
                case 5:  // the cursor, and where the focus is while it is hidden
                    s.row = pick(1, 25);
                    s.column = pick(1, 80);
                    s.cursor_visible = pick(0, 3) != 0;
                    s.block_cursor = pick(0, 1);
                    s.focus_row = pick(1, 25);
                    s.focus_column = pick(1, 80);
                    s.focus_width = pick(0, 1) ? pick(1, 81 - s.focus_column) : 0;
                    break;
                case 6:  // the terminal lost track (resize, resume)
                    if (pick(0, 9) == 0) f.renderer.Invalidate();
                    break;
                default:  // change nothing
                    break;
            }
            failures = f.Show(s);
            if (failures) ADD_FAILURE() << "diverged at step " << step;
        }
    }
}

// Each kind with and without bce.
std::vector<Capabilities> WithAndWithoutBce() {
    std::vector<Capabilities> all;
    for (Capabilities caps : kKinds) {
        all.push_back(caps);
        caps.bce = false;
        all.push_back(caps);
    }
    return all;
}

TEST(Renderer, AWholeFrameClearsInTheCommonBackgroundWhereTheTerminalHasBce) {
    for (const Capabilities& caps : WithAndWithoutBce()) {
        SCOPED_TRACE(testing::Message() << caps.colours << " colours, utf8 " << caps.utf8 << " bce "
                                        << caps.bce << " no colour " << caps.monochrome);
        Fixture f(caps);
        f.emu.Feed("\x1b[1;33;45mleft over\r\n\x1b[0m");
        EXPECT_EQ(f.Show(Menu(10)), 0);
        const size_t first = f.bytes.size();
        // Without colours the terminal's own colours are black's, bce or not.
        if ((caps.bce || caps.monochrome) && caps.utf8) {
            EXPECT_LE(first, 630u) << f.bytes;
        }
        if (!caps.bce) {
            EXPECT_NE(f.bytes.find("\x1b[0m\x1b[H\x1b[2J"), std::string::npos);
        }
        // Every way back to a whole frame draws the same.
        f.renderer.Invalidate();
        EXPECT_EQ(f.Show(Menu(10)), 0);
        EXPECT_EQ(f.bytes.size(), first);
        f.renderer.SetSize(30, 100);
        f.emu.Resize(30, 100);
        EXPECT_EQ(f.Show(Menu(10)), 0);
        EXPECT_EQ(f.bytes.size(), first);
        // The same on blue clears in blue and costs as much. Without colours blue is reverse
        // video, which no erase leaves: every reversed blank is written.
        Screen blue = Menu(10);
        for (size_t i = 1; i < blue.cells.size(); i += 2)
            blue.cells[i] = uint8_t(blue.cells[i] | 0x10);
        f.renderer.Invalidate();
        EXPECT_EQ(f.Show(blue), 0);
        if (!caps.monochrome) {
            EXPECT_LE(f.bytes.size(), first + 4);
        }
    }
}

// A teletype at the bottom: each new line scrolls the whole screen.
TEST(Renderer, TeletypeLinesScrollTheTerminalAndWriteTheNewRowOnly) {
    for (const Capabilities& caps : WithAndWithoutBce()) {
        SCOPED_TRACE(testing::Message() << "utf8 " << caps.utf8 << " bce " << caps.bce);
        Fixture f(caps);
        Screen s = Blank();
        for (int line = 0; line < 60; ++line) {
            vt::ScrollBand(s, 1, 25, 1, 0x07);
            const std::string text = "10 PRINT \"LINE " + std::to_string(line) + "\"";
            for (size_t i = 0; i < text.size(); ++i)
                s.Set(25, int(i) + 1, uint8_t(text[i]), 0x07);
            s.row = 25, s.column = int(text.size()) + 1;
            ASSERT_EQ(f.Show(s), 0) << "line " << line;
            if (line > 24) {
                // Without the shape, the cursor's mark too: an underlined blank, a move back.
                const size_t mark = caps.cursor_shape ? 0 : 14;
                EXPECT_LE(f.bytes.size(), text.size() + mark + (caps.bce ? 20 : 120)) << f.bytes;
                EXPECT_EQ(f.bytes.find("\x1b[2J"), std::string::npos);
            }
        }
    }
}

TEST(Renderer, ABoxThatScrollsInsideAFrameScrollsItsRowsOnly) {
    Fixture f;
    Screen s = Menu(10);
    for (int r = 17; r <= 23; ++r)
        for (int c = 10; c <= 70; ++c)
            s.Set(r, c, (c == 10 || c == 70) ? 0xBA : ' ', 0x1F);
    f.Show(s);
    // A list in the box's rows 18-22 scrolled on by a line, then back: the new row (its 49
    // characters, the frame and the blanks beside the box), not the five.
    for (int by : {1, -1}) {
        for (int line = 0; line < 12; ++line) {
            vt::ScrollBand(s, 18, 22, by, 0x1F, 11, 69);
            for (int c = 12; c <= 60; ++c)
                s.Set(by > 0 ? 22 : 18, c, uint8_t('A' + (c + line * 7) % 26), 0x1F);
            ASSERT_EQ(f.Show(s), 0);
            if (line > 5) {
                EXPECT_LE(f.bytes.size(), 140u) << f.bytes;
            }
        }
    }
}

// Random cell changes among random scrolls of random bands, on every kind of terminal, with
// and without bce, and with the capabilities of real terminfo entries; the terminal is also
// never sent a sequence its entry does not give.
void RandomScrolls(Capabilities caps, uint32_t seed, const std::string& allowed) {
    Fixture f(caps);
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<>(lo, hi)(rng); };
    Screen s = Blank();
    std::string all;
    for (int step = 0; step < 1500; ++step) {
        switch (pick(0, 5)) {
            case 0:
            case 1: {  // a band of rows scrolls, maybe inside a box
                const int top = pick(1, 25), bottom = pick(top, 25), height = bottom - top + 1;
                const int by = pick(0, 1) ? pick(1, height) : -pick(1, height);
                const int left = pick(0, 2) ? 1 : pick(1, 80);
                const int right = left == 1 && pick(0, 2) ? 80 : pick(left, 80);
                vt::ScrollBand(s, top, bottom, by, uint8_t(pick(0, 127)), left, right);
                for (int n = pick(0, 2); n > 0; --n) {  // and text in a row that came in
                    const int r = by > 0 ? bottom : top, c = pick(left, right);
                    s.Set(r, c, uint8_t(pick(0, 255)), uint8_t(pick(0, 255)));
                }
                break;
            }
            case 2:
                for (int n = pick(1, 6); n > 0; --n)
                    s.Set(pick(1, 25), pick(1, 80), uint8_t(pick(0, 255)), uint8_t(pick(0, 255)));
                break;
            case 3: {
                int r = pick(1, 25), c = pick(1, 80), len = pick(1, 80 - c + 1);
                uint8_t a = uint8_t(pick(0, 255));
                for (int i = 0; i < len; ++i)
                    s.Set(r, c + i, uint8_t(pick(32, 126)), a);
                break;
            }
            case 4:
                s.row = pick(1, 25);
                s.column = pick(1, 80);
                s.cursor_visible = pick(0, 3) != 0;
                s.block_cursor = pick(0, 1);
                break;
            default:
                if (pick(0, 19) == 0) {
                    const int rows = pick(25, 30);
                    f.emu.Resize(rows, 80);
                    f.renderer.SetSize(rows, 80);
                }
                break;
        }
        const int failures = f.Show(s);
        all += f.bytes;
        if (failures) {
            ADD_FAILURE() << "diverged at step " << step;
            return;
        }
    }
    for (char final : vt::ControlFinals(all))
        EXPECT_NE(allowed.find(final), std::string::npos) << "sent ESC [ ... " << final;
}

// A line printed at the bottom, the screen scrolled under it: on a terminal that scrolls as
// the teletype does, the line goes out as its text and the line feed that scrolls it, as `cat`
// would send it; and a question wiped off its row is an erase to the end of the line.
TEST(Renderer, APrintedLineIsItsTextAndALineFeedAndAWipedRowAnErase) {
    Fixture f;
    Screen s = Blank();
    s.row = 25, s.column = 1;
    ASSERT_EQ(f.Show(s), 0);
    for (int line = 0; line < 30; ++line) {
        vt::ScrollBand(s, 1, 25, 1, 0x07);
        const std::string text = "10 PRINT \"LINE " + std::to_string(line) + "\"";
        for (size_t i = 0; i < text.size(); ++i)
            s.Set(24, int(i) + 1, uint8_t(text[i]), 0x07);
        ASSERT_EQ(f.Show(s), 0) << "line " << line;
        if (line > 0) {
            EXPECT_EQ(f.bytes, text + "\n\r");
        }
    }
    Screen asked = Menu(15);
    const std::string question = "EXIT? (Y/N):  N";
    for (size_t i = 0; i < question.size(); ++i)
        asked.Set(23, 35 + int(i), uint8_t(question[i]), 0x02);
    asked.row = 23, asked.column = 49;
    ASSERT_EQ(f.Show(asked), 0);
    Screen menu = Menu(15);
    menu.row = 23, menu.column = 35;
    ASSERT_EQ(f.Show(menu), 0);
    EXPECT_NE(f.bytes.find("\x1b[K"), std::string::npos) << f.bytes;
    EXPECT_LE(f.bytes.size(), 16u) << f.bytes;
}

// The control sequences every terminal here takes (moves, colours, erase, cursor), and those
// each scrolling capability adds.
std::string Allowed(const Capabilities& caps) {
    std::string allowed = "HCDJmhlq";
    if (caps.scroll_region) allowed += 'r';
    if (caps.index_n) allowed += 'S';
    if (caps.reverse_n) allowed += 'T';
    if (caps.delete_insert) allowed += "ML";
    if (caps.erase_line) allowed += 'K';
    return allowed;
}

TEST(Renderer, RandomScrollsAmongCellChangesNeverDiverge) {
    uint32_t seed = 20261223;
    for (const Capabilities& base : WithAndWithoutBce()) {
        SCOPED_TRACE(testing::Message()
                     << base.colours << " colours, utf8 " << base.utf8 << " bce " << base.bce);
        for (int without = 0; without < 4; ++without) {
            Capabilities caps = base;
            if (without == 1) caps.scroll_region = false;  // delete and insert line only
            if (without == 2) caps.delete_insert = caps.index_n = caps.reverse_n = false;
            if (without == 3) caps.scroll_region = caps.delete_insert = false;  // nothing: repaints
            SCOPED_TRACE(without);
            RandomScrolls(caps, ++seed, Allowed(caps));
        }
    }
}

TEST(Renderer, TerminfoEntriesGetOnlyWhatTheyOffer) {
    struct Entry {
        const char* name;
        bool bce, region, dl;
    };
    const Entry entries[] = {
        {"xterm-256color", true, true, true}, {"xterm", true, true, true},
        {"linux", true, true, true},          {"screen", false, true, true},
        {"tmux-256color", false, true, true}, {"vt100", false, true, false},
    };
    uint32_t seed = 1700;
    for (const Entry& e : entries) {
        for (bool utf8 : {true, false}) {
            SCOPED_TRACE(testing::Message() << e.name << " utf8 " << utf8);
            const Capabilities caps = CapabilitiesOf(e.name, utf8);
            EXPECT_EQ(caps.bce, e.bce);
            EXPECT_EQ(caps.scroll_region, e.region);
            EXPECT_EQ(caps.delete_insert, e.dl);
            RandomScrolls(caps, ++seed, Allowed(caps));
        }
    }
    // vt100's ri asks for padding: not taken. An entry that does not exist: the plain path.
    EXPECT_FALSE(CapabilitiesOf("vt100", true).reverse_index);
    const Capabilities none = CapabilitiesOf("no-such-terminal-vex", true);
    EXPECT_FALSE(none.bce || none.scroll_region || none.delete_insert);
    RandomScrolls(none, 99, Allowed(none));
}

TEST(Renderer, TooSmallShowsAMessageAndRedrawsWholeWhenLargeAgain) {
    Fixture f;
    f.Show(Menu(10));
    f.emu.Resize(20, 60);
    f.renderer.SetSize(20, 60);
    f.renderer.Render(Menu(11));
    std::u32string row1 = f.emu.Row(1, 60);
    std::u32string want(kTooSmallShort.begin(), kTooSmallShort.end());
    EXPECT_EQ(row1.substr(0, want.size()), want);
    for (int r = 2; r <= 20; ++r)
        EXPECT_EQ(f.emu.Row(r, 60), std::u32string(60, U' '));
    f.emu.Resize(30, 100);
    f.renderer.SetSize(30, 100);
    EXPECT_EQ(f.Show(Menu(12)), 0);
}

TEST(Renderer, TheTooSmallMessageFitsAnyWidth) {
    struct Case {
        int columns;
        std::string_view shown;
    };
    // The message needs one column more than its length (the last column stays free).
    const int message = int(kTooSmallMessage.size()) + 1, shorter = int(kTooSmallShort.size()) + 1;
    const Case cases[] = {{79, kTooSmallMessage},
                          {message, kTooSmallMessage},
                          {message - 1, kTooSmallShort},
                          {shorter, kTooSmallShort},
                          {shorter - 1, kTooSmallTiny},
                          {20, kTooSmallTiny},
                          {19, kTooSmallTiny.substr(0, 18)},
                          {8, kTooSmallTiny.substr(0, 7)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns);
        Fixture f;
        f.emu.Resize(25, c.columns);
        f.renderer.SetSize(25, c.columns);
        f.renderer.Render(Menu(10));
        const std::u32string row = f.emu.Row(1, c.columns);
        EXPECT_EQ(row.substr(0, c.shown.size()), std::u32string(c.shown.begin(), c.shown.end()));
        EXPECT_EQ(row.substr(c.shown.size()), std::u32string(c.columns - c.shown.size(), U' '));
    }
}

TEST(Renderer, RestoreLeavesTheScreenAndResetsColoursAndCursor) {
    Fixture f;
    Screen s = Menu(10);
    s.cursor_visible = false;
    s.block_cursor = true;
    s.row = 17;
    s.column = 1;
    for (int c = 1; c <= Screen::kColumns; ++c)
        s.Set(17, c, ' ', 0x07);  // nothing on the cursor's row
    f.Show(s);
    f.renderer.Restore(s);
    EXPECT_TRUE(f.emu.cursor_visible);
    EXPECT_EQ(f.emu.cursor().row, 16);
    EXPECT_EQ(f.emu.cursor().col, 0);
    f.emu.Feed("$");  // the shell's prompt: in the terminal's own colours
    VTermScreenCell cell = f.emu.CellAt(17, 1);
    EXPECT_EQ(cell.chars[0], uint32_t('$'));
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
    EXPECT_EQ(f.emu.CharAt(10, 30), U'D');  // the final screen stays

    s.row = 23, s.column = 50;  // not at a row's start: the prompt goes to the next row
    f.renderer.Restore(s);
    EXPECT_EQ(f.emu.cursor().row, 23);
    EXPECT_EQ(f.emu.cursor().col, 0);
}

TEST(Renderer, RestoreMovesThePromptOffARowThatShowsSomething) {
    struct Case {
        int row;
        uint8_t ch, attr;
        int prompt_row;  // 1-based, where the shell's prompt starts
    } cases[] = {
        {15, 0xCD, 0x1F, 16},  // a window's bottom frame line
        {15, ' ', 0x47, 16},   // a coloured band of blanks
        {15, ' ', 0x07, 15},   // nothing shows: the prompt stays at the cursor
        {25, 'x', 0x07, 25},   // the last row: the terminal scrolls, the screen goes up one
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row * 1000 + c.ch);
        Fixture f;
        Screen s = Blank();
        for (int col = 1; col <= 40; ++col)
            s.Set(c.row, col, c.ch, c.attr);
        s.row = c.row;
        s.column = 1;
        f.Show(s);
        f.renderer.Restore(s);
        EXPECT_EQ(f.emu.cursor().row, c.prompt_row - 1);
        EXPECT_EQ(f.emu.cursor().col, 0);
        const int shown_at = c.row == 25 ? 24 : c.row;  // after the scroll
        f.emu.Feed("$");
        if (c.prompt_row != c.row || c.row == 25) {
            EXPECT_EQ(f.emu.CharAt(shown_at, 1), c.ch == ' ' ? U' ' : Cp437ToUnicode(c.ch));
        }
    }
}

TEST(Renderer, ScreenOfReadsTheAdaptersSegmentAndCursor) {
    pc::TestMachine m;
    m.SetMonochrome(true);
    m.display().SetCell(3, 4, 'M', 0x07);
    m.display().MoveTo(5, 6);
    m.display().SetCursorShape(0, 13);
    Screen s = ScreenOf(m);
    EXPECT_EQ(s.Char(3, 4), 'M');
    EXPECT_EQ(s.row, 5);
    EXPECT_EQ(s.column, 6);
    EXPECT_TRUE(s.block_cursor);
    m.SetMonochrome(false);
    EXPECT_EQ(ScreenOf(m).Char(3, 4), ' ');
    EXPECT_FALSE(ScreenOf(m).block_cursor);
}

TEST(Cp437, GlyphsAndTypedCharactersAgree) {
    EXPECT_EQ(Cp437ToUnicode(0), U' ');
    EXPECT_EQ(Cp437ToUnicode(1), U'\u263A');
    EXPECT_EQ(Cp437ToUnicode(0x7F), U'\u2302');
    EXPECT_EQ(Cp437ToUnicode(0xC9), U'\u2554');
    EXPECT_EQ(Cp437ToUnicode(0x84), U'\u00E4');
    for (int code = 0x80; code < 0xFF; ++code)
        EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(uint8_t(code))), code) << code;
    EXPECT_EQ(DecLineDrawing(0xC9), 'l');
    EXPECT_EQ(DecLineDrawing(0xCD), 'q');
    EXPECT_EQ(DecLineDrawing(0xBA), 'x');
    EXPECT_EQ(DecLineDrawing(0x41), 0);
    for (int code = 0; code < 256; ++code) {
        char a = AsciiStandIn(uint8_t(code));
        EXPECT_TRUE(a >= 32 && a < 127) << code;
    }
}

}  // namespace
}  // namespace vex::terminal
