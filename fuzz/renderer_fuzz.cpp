// The renderer: arbitrary sequences of cell changes, cursor moves and focuses, resizes, lost
// terminal contents and restores, with and without colours, with the output fed to a terminal
// emulator (libvterm). After every frame the emulator must show exactly the emulated screen: every
// glyph as the terminal's capabilities draw it, every colour, the cursor's place, visibility and
// shape; below 80 x 25 it shows the one-line message instead, and never the alternate screen.
#include <vterm.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "vex/terminal/cp437.h"
#include "vex/terminal/renderer.h"
#include "vex/terminal/tests/emulator.h"

namespace vex::fuzz {
namespace {

using terminal::Capabilities;
using terminal::Screen;

using terminal::vt::Emulator;

void CheckShows(const Emulator& emu, const Screen& s, const Capabilities& caps) {
    const std::vector<std::string> differences = terminal::vt::Differences(emu, s, caps);
    for (const std::string& d : differences)
        std::fprintf(stderr, "%s\n", d.c_str());
    VEX_FUZZ_CHECK(differences.empty());
}

// The longest message that fits beside the last column, or as much of the shortest as fits.
void CheckMessage(const Emulator& emu, int columns) {
    const size_t room = size_t(std::max(columns - 1, 0));
    std::string_view message = terminal::kTooSmallTiny;
    if (terminal::kTooSmallMessage.size() <= room)
        message = terminal::kTooSmallMessage;
    else if (terminal::kTooSmallShort.size() <= room)
        message = terminal::kTooSmallShort;
    const size_t shown = std::min(message.size(), room);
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

// The terminal's erasing and scrolling: everything; without bce (played by wrapping erases in
// the default colours); without a scroll region; without delete/insert line; only a region
// with single-line index (a vt100); neither (repaints); no multi-line scrolls; nothing at all.
Capabilities WithScrolling(Capabilities caps, int which) {
    switch (which) {
        case 1:
            caps.bce = false;
            break;
        case 2:
            caps.scroll_region = false;
            break;
        case 3:
            caps.delete_insert = false;
            break;
        case 4:
            caps.bce = caps.delete_insert = caps.index_n = caps.reverse_n = false;
            caps.reverse_index = false;
            break;
        case 5:
            caps.scroll_region = caps.delete_insert = false;
            break;
        case 6:
            caps.index_n = caps.reverse_n = false;
            break;
        case 7:
            caps.bce = caps.scroll_region = caps.delete_insert = false;
            break;
        default:
            break;
    }
    return caps;
}

void Run(Reader& in) {
    // Header: the terminal's kind (four kinds of capabilities, bits 0-1), its erasing and
    // scrolling (bits 2-4, WithScrolling) and bit 5 for no colours (NO_COLOR: highlights in
    // reverse video). Then steps, by the low three bits of a byte: 0 one cell (row, column,
    // character, attribute), 1 a run of cells from a place (row, column, count, character,
    // attribute), 2 the cursor (row, column, bit 0 visible, bit 1 block; with bit 2 a focus
    // follows: row, column, width), 3 a frame, or with bit 3 set a band of rows scrolled (top,
    // bottom, rows up or down, the attribute of the rows that come in, the band's columns from
    // and to), 4 a new size (rows, columns), 5 the terminal's contents lost (garbage in the
    // emulator, then Invalidate), 6 Restore, 7 many cells from a seed. Every step ends with a
    // frame, so each is checked.
    const uint8_t kind = in.Byte();
    Capabilities caps = WithScrolling(kKinds[kind % 4], (kind >> 2) % 8);
    caps.monochrome = (kind >> 5) & 1;
    Emulator emu(Screen::kRows, Screen::kColumns);
    terminal::vt::WithoutBce without_bce;
    terminal::Renderer renderer(caps, [&](std::string_view b) {
        emu.Feed(terminal::vt::ErasesInDefaultColours(caps) ? without_bce(b) : std::string(b));
    });
    Screen s;
    int rows = Screen::kRows, columns = Screen::kColumns;
    for (int step = 0; step < 200 && !in.Empty(); ++step) {
        const uint8_t op = in.Byte();
        switch (op % 8) {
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
                s.focus_width = 0;
                if (f & 4) {
                    s.focus_row = in.Small(1, 25);
                    s.focus_column = in.Small(1, 80);
                    s.focus_width = in.Small(1, 81 - s.focus_column);
                }
                break;
            }
            case 3: {
                if (!(op & 8)) break;
                const int top = in.Small(1, 25), bottom = in.Small(top, 25);
                const int by = in.Small(-(bottom - top + 1), bottom - top + 1);
                const uint8_t fill = in.Byte();
                const int left = in.Small(1, 80), right = in.Small(left, 80);
                terminal::vt::ScrollBand(s, top, bottom, by, fill, left, right);
                break;
            }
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
