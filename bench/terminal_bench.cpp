// The renderer at the main menu: what it writes per menu-bar move, how long it takes from an
// empty process state to a drawn menu, and what one frame costs.
//
// The program runs on a back end whose screen goes through the real renderer into a counting
// sink, with keys from a script and a virtual clock. The screen is rendered whenever the program
// looks for a key and finds none, as on the terminal.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <string>

#include "programs/vexdemo/frame.h"
#include "programs/vexdemo/library.h"
#include "vex/pc/keyboard.h"
#include "vex/pc/machine.h"
#include "vex/terminal/renderer.h"

namespace {

using namespace vex;

struct ScriptDone {};

class CountingBackend : public pc::Backend {
  public:
    explicit CountingBackend(std::deque<std::string> keys)
        : keys_(std::move(keys)),
          renderer_(terminal::Capabilities{}, [this](std::string_view b) { bytes += b.size(); }) {}

    uint64_t Ticks() override { return ticks_; }
    void PollInput(pc::Keyboard& keyboard) override {
        Render();
        if (!keys_.empty()) {
            keyboard.Push(keys_.front());
            keys_.pop_front();
        }
    }
    void Wait(pc::Keyboard&, std::optional<uint64_t> until) override {
        Render();
        if (until) {
            ticks_ = std::max(ticks_, *until);
            return;
        }
        throw ScriptDone{};
    }
    void Tone(int) override {}

    void Render() {
        const size_t before = bytes;
        const terminal::Screen now = terminal::ScreenOf(*machine_);
        renderer_.Render(now);
        ++frames;
        // The frame that wipes the cell at wipe_row, wipe_column off the screen (not the first).
        if (frames > 1 && shown_.Char(wipe_row, wipe_column) != ' ' &&
            now.Char(wipe_row, wipe_column) == ' ')
            wipe = bytes - before;
        shown_ = now;
    }

    size_t bytes = 0;
    size_t wipe = 0;
    int wipe_row = 23, wipe_column = 35;
    int frames = 0;

  private:
    std::deque<std::string> keys_;
    terminal::Screen shown_;
    uint64_t ticks_ = 0;
    terminal::Renderer renderer_;
};

// Runs vexdemo's frame until the script is used up; returns the bytes written.
size_t RunMenu(CountingBackend& backend) {
    auto machine = std::make_unique<pc::Machine>(backend);
    demo::Library lib(*machine);
    demo::Frame frame(lib, demo::VexdemoVariant());
    try {
        frame.Run();
    } catch (const ScriptDone&) {
    }
    return backend.bytes;
}

constexpr int kMoves = 30;

void BM_BytesPerBarMove(benchmark::State& state) {
    double per_move = 0;
    for (auto _ : state) {
        CountingBackend drawn({});
        const size_t menu = RunMenu(drawn);
        CountingBackend moved(std::deque<std::string>(kMoves, pc::key::Extended(pc::key::kDown)));
        const size_t all = RunMenu(moved);
        per_move = double(all - menu) / kMoves;
        benchmark::DoNotOptimize(per_move);
    }
    state.counters["bytes_per_move"] = per_move;
    static bool printed = false;
    if (!printed) {
        std::printf("bytes per menu-bar move over %d moves: %.1f\n", kMoves, per_move);
        printed = true;
    }
}
BENCHMARK(BM_BytesPerBarMove)->Iterations(1);

// Leaving a question: the bytes of the frame that wipes EXIT? off the screen after N.
void BM_BytesWipingAQuestion(benchmark::State& state) {
    size_t exit = 0;
    for (auto _ : state) {
        CountingBackend asked({pc::key::Extended(pc::key::kEnd), "\r", "n"});
        asked.wipe_row = 23, asked.wipe_column = 35;
        RunMenu(asked);
        exit = asked.wipe;
        benchmark::DoNotOptimize(exit);
    }
    state.counters["exit_no"] = double(exit);
    static bool printed = false;
    if (!printed) {
        std::printf("bytes wiping EXIT? after N: %zu\n", exit);
        printed = true;
    }
}
BENCHMARK(BM_BytesWipingAQuestion)->Iterations(1);

// From nothing (no machine) to the main menu drawn and sent: the machine with its memory,
// the library, the frame, the drawing and the first full frame through the renderer.
void BM_StartToDrawnMenu(benchmark::State& state) {
    size_t bytes = 0;
    for (auto _ : state) {
        CountingBackend backend({});
        bytes = RunMenu(backend);
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["first_frame_bytes"] = double(bytes);
}
BENCHMARK(BM_StartToDrawnMenu)->Unit(benchmark::kMillisecond);

// One bar move rendered: the diff of two frames.
void BM_RenderBarMove(benchmark::State& state) {
    size_t bytes = 0;
    terminal::Renderer renderer({}, [&](std::string_view b) { bytes += b.size(); });
    terminal::Screen a, b;
    for (int i = 0; i < 2000; ++i)
        a.cells[2 * i] = ' ', a.cells[2 * i + 1] = 2;
    b = a;
    for (int c = 29; c <= 51; ++c)
        a.cells[terminal::Screen::Offset(10, c) + 1] = 14;
    for (int c = 29; c <= 51; ++c)
        b.cells[terminal::Screen::Offset(11, c) + 1] = 14;
    for (int c = 30; c <= 42; ++c)
        a.cells[terminal::Screen::Offset(10, c)] = 'x';
    for (int c = 30; c <= 42; ++c)
        b.cells[terminal::Screen::Offset(10, c)] = 'x';
    renderer.Render(a);
    bool flip = false;
    for (auto _ : state) {
        renderer.Render(flip ? a : b);
        flip = !flip;
    }
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_RenderBarMove);

}  // namespace

BENCHMARK_MAIN();
