// vexbrowse's list on a file of 1,000,000 customer records (SQLite, in TMPDIR): the time from
// Open to the first page drawn, and of a PgDn with its drawing, each beside the time of the
// same number of plain Get Next calls through the library's record-manager call plus one
// drawing of the screen (the floor a list of 21 rows cannot beat). The figures are medians
// over the rounds, the lowest and highest round beside them. Beside them the bytes the terminal
// renderer writes for a Down within the window and for one past its bottom row (the window
// moves by one). It asserts nothing.
//
//   vexbrowse_bench [--records N] [--rounds N]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "programs/vexbrowse/browse_screen.h"
#include "programs/vexbrowse/columns.h"
#include "programs/vexbrowse/file_shape.h"
#include "programs/vexbrowse/library.h"
#include "programs/vexbrowse/record_calls.h"
#include "vex/btrieve/btrieve_call.h"
#include "vex/btrieve/status_window.h"
#include "vex/dos/int21.h"
#include "vex/pc/headless.h"
#include "vex/recmgr/record_manager.h"
#include "vex/terminal/renderer.h"

namespace {

using namespace vex;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Figures {
    std::vector<double> rounds;
    void Print(const char* what) {
        std::sort(rounds.begin(), rounds.end());
        std::printf("%-58s %9.3f ms  (%.3f - %.3f)\n", what, rounds[rounds.size() / 2],
                    rounds.front(), rounds.back());
    }
    double median() const {
        std::vector<double> r = rounds;
        std::sort(r.begin(), r.end());
        return r[r.size() / 2];
    }
};

// The customer file's Create buffer: 48-byte records, the name (30 bytes) the one key.
std::vector<uint8_t> CustomerSpec() {
    std::vector<uint8_t> b(32, ' ');
    const uint16_t words[][2] = {{0, 48}, {2, 1536}, {4, 1}, {16, 1}, {18, 30}, {20, 2}};
    for (const auto& w : words) {
        b[w[0]] = static_cast<uint8_t>(w[1]);
        b[w[0] + 1] = static_cast<uint8_t>(w[1] >> 8);
    }
    return b;
}

std::string Customer(uint64_t i) {
    char text[128];
    std::snprintf(text, sizeof text, "Customer %-21llu%010llu%8llu",
                  static_cast<unsigned long long>(i), static_cast<unsigned long long>(i),
                  static_cast<unsigned long long>(i));
    return std::string(text, 48);
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t records = 1000000;
    int rounds = 15;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--records")) records = std::strtoull(argv[i + 1], nullptr, 10);
        if (!std::strcmp(argv[i], "--rounds")) rounds = std::atoi(argv[i + 1]);
    }
    std::string templ =
        (std::filesystem::temp_directory_path() / "vexbrowse-bench-XXXXXX").string();
    const std::filesystem::path folder = mkdtemp(templ.data());
    const std::string path = (folder / "CUSTOMER.MAS").string();
    std::vector<uint8_t> name(path.begin(), path.end());
    name.push_back(' ');
    {
        recmgr::RecordManager maker;
        recmgr::Engine& e = maker.engine();
        if (e.Create(name, CustomerSpec(), -1) != recmgr::Status::kOk) {
            std::fprintf(stderr, "vexbrowse_bench: cannot create %s\n", path.c_str());
            return 1;
        }
        std::array<uint8_t, 128> pos{};
        e.Open(pos, name, 0);
        uint64_t next = 0, count = 0;
        std::string record;
        const auto t0 = Clock::now();
        e.InsertAll(
            pos,
            [&](std::span<const uint8_t>& out) {
                if (next == records) return recmgr::Status::kEndOfFile;
                record = Customer(next++);
                out = std::span(reinterpret_cast<const uint8_t*>(record.data()), 48);
                return recmgr::Status::kOk;
            },
            count);
        e.Close(pos);
        std::printf("file of %llu records made in %.0f ms\n",
                    static_cast<unsigned long long>(count), Ms(Clock::now() - t0));
    }

    pc::TestMachine m;
    dos::DosServices dos(m);
    recmgr::RecordManager record_manager;
    record_manager.Install(m);
    vexbrowse::Library lib(m);
    btrieve::Btrieve btr(m);
    btrieve::BtrieveStatus window(lib.console, btr);
    vexbrowse::RecordCalls calls(m, btr, window);
    const vexrec::FieldLayout layout = vexrec::CustomerLayout();
    Figures open, open_floor, pgdn, pgdn_floor;
    for (int round = 0; round < rounds; ++round) {
        // Open to the first page drawn.
        auto t0 = Clock::now();
        calls.Open(path);
        std::string description;
        calls.Stat(description);
        const vexbrowse::FileShape shape = *vexbrowse::ReadShape(description);
        calls.set_record_length(shape.record_length);
        vexbrowse::BrowseScreen screen(lib, calls, shape, layout,
                                       vexbrowse::ChooseColumns(layout, ""), "CUSTOMER.MAS");
        screen.Draw();
        screen.list().Home();
        screen.Key(std::string());  // draws the rows
        open.rounds.push_back(Ms(Clock::now() - t0));
        // PgDn, far into the file.
        screen.list().Find(Customer(records / 2).substr(0, 30));
        screen.Key(std::string());
        t0 = Clock::now();
        screen.Key(pc::key::Extended(pc::key::kPgDn));
        pgdn.rounds.push_back(Ms(Clock::now() - t0));
        calls.Close();

        // The floor: the same Get Next calls and one drawing of the screen.
        t0 = Clock::now();
        calls.Open(path);
        std::string r;
        calls.Get(vexbrowse::op::kGetFirst, 0, r);
        for (int i = 1; i < vexbrowse::kListRows; ++i)
            calls.Get(vexbrowse::op::kGetNext, 0, r);
        screen.Draw();
        screen.Key(std::string());  // the rows, as the list last held them
        open_floor.rounds.push_back(Ms(Clock::now() - t0));
        t0 = Clock::now();
        for (int i = 0; i < vexbrowse::kListRows; ++i)
            calls.Get(vexbrowse::op::kGetNext, 0, r);
        screen.Draw();
        screen.Key(std::string());
        pgdn_floor.rounds.push_back(Ms(Clock::now() - t0));
        calls.Close();
    }
    // Bytes a move writes to the terminal.
    {
        calls.Open(path);
        std::string description;
        calls.Stat(description);
        const vexbrowse::FileShape shape = *vexbrowse::ReadShape(description);
        vexbrowse::BrowseScreen screen(lib, calls, shape, layout,
                                       vexbrowse::ChooseColumns(layout, ""), "CUSTOMER.MAS");
        size_t bytes = 0;
        terminal::Renderer renderer({}, [&](std::string_view b) { bytes += b.size(); });
        screen.Draw();
        screen.list().Home();
        screen.Key(std::string());
        renderer.Render(terminal::ScreenOf(m));
        const std::string down = pc::key::Extended(pc::key::kDown);
        size_t within = 0, past = 0;
        for (int i = 1; i < vexbrowse::kListRows; ++i) {
            bytes = 0;
            screen.Key(down);
            renderer.Render(terminal::ScreenOf(m));
            within += bytes;
        }
        constexpr int kPast = 20;
        for (int i = 0; i < kPast; ++i) {
            bytes = 0;
            screen.Key(down);
            renderer.Render(terminal::ScreenOf(m));
            past += bytes;
        }
        calls.Close();
        std::printf("bytes per Down within the window: %.1f; past its bottom row: %.1f\n",
                    double(within) / (vexbrowse::kListRows - 1), double(past) / kPast);
    }
    open.Print("Open to the first page drawn");
    open_floor.Print("  floor: Open, Get First, 20 Get Next, one drawing");
    pgdn.Print("PgDn in the middle of the file, drawn");
    pgdn_floor.Print("  floor: 21 Get Next, one drawing");
    std::printf("ratios: open %.2f, PgDn %.2f (target at most 2)\n",
                open.median() / open_floor.median(), pgdn.median() / pgdn_floor.median());
    std::filesystem::remove_all(folder);
    return 0;
}
