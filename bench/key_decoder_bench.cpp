// The key decoder's cost per key: the bytes a terminal sends for a mix of keys, decoded into PC
// key texts. "One key per read" hands each key's bytes to the decoder as the terminal's read()
// gives them while someone types; "paste" hands over 4 KiB at once, as a paste or type-ahead
// arrives. The mix: letters and digits, accented letters in UTF-8, Enter, Backspace, the cursor
// and editing keys, function keys, and xterm's modified forms (Ctrl-Left, Shift-F5, ...).
//
// The baseline is ncurses decoding the same bytes: wget_wch with the keypad on, reading them
// from a pipe (ncurses reads its input itself, so its figure includes those reads). Run with
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true for interleaved runs.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vex/terminal/key_decoder.h"

#ifdef VEX_BENCH_NCURSES
#include <fcntl.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
// clang-format off
#include <ncursesw/curses.h>
// clang-format on
#endif

namespace {

using vex::terminal::KeyDecoder;

// The bytes of one key each; "typing" is mostly characters, "navigation" mostly sequences.
const std::vector<std::string>& Typing() {
    static const std::vector<std::string> keys = {
        "H", "e",        "l",  "l", "o",        " ",    "W",      "\xc3\xb6", "r",
        "l", "d",        "\r", "1", "2",        "\x7f", "3",      ".",        "\xc3\xa9",
        "t", "\xc3\xa0", "\t", "M", "\xc3\x9f", "z",    "\x1b[D", "q"};
    return keys;
}
const std::vector<std::string>& Navigation() {
    static const std::vector<std::string> keys = {"\x1b[A",
                                                  "\x1b[B",
                                                  "\x1bOC",
                                                  "\x1bOD",
                                                  "\x1b[H",
                                                  "\x1b[F",
                                                  "\x1b[5~",
                                                  "\x1b[6~",
                                                  "\x1b[2~",
                                                  "\x1b[3~",
                                                  "\x1bOP",
                                                  "\x1b[15~",
                                                  "\x1b[24~",
                                                  "\x1b[1;5D",
                                                  "\x1b[1;5C",
                                                  "\x1b[1;2A",
                                                  "\x1b[15;2~",
                                                  "\x1b[1;3P",
                                                  "\x1b[Z",
                                                  "\x1bOM",
                                                  "\x1bOq",
                                                  "\r",
                                                  "a",
                                                  "\x1b"
                                                  "x"};
    return keys;
}

void OneKeyPerRead(benchmark::State& state, const std::vector<std::string>& keys) {
    KeyDecoder decoder("xterm-256color", true);
    size_t delivered = 0;
    for (auto _ : state) {
        for (const std::string& k : keys) {
            auto out = decoder.Push(k);
            delivered += out.size();
            benchmark::DoNotOptimize(out);
        }
    }
    state.counters["ns/key"] = benchmark::Counter(
        double(delivered), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (delivered != state.iterations() * keys.size()) state.SkipWithError("a key was lost");
}

void Paste(benchmark::State& state, const std::vector<std::string>& keys) {
    std::string bytes;
    size_t per_chunk = 0;
    while (bytes.size() < 4096)
        for (const std::string& k : keys)
            bytes += k, ++per_chunk;
    KeyDecoder decoder("xterm-256color", true);
    size_t delivered = 0;
    for (auto _ : state) {
        auto out = decoder.Push(bytes);
        delivered += out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["ns/key"] = benchmark::Counter(
        double(delivered), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (delivered != state.iterations() * per_chunk) state.SkipWithError("a key was lost");
}

void BM_TypingOneKeyPerRead(benchmark::State& s) {
    OneKeyPerRead(s, Typing());
}
void BM_NavigationOneKeyPerRead(benchmark::State& s) {
    OneKeyPerRead(s, Navigation());
}
void BM_TypingPaste(benchmark::State& s) {
    Paste(s, Typing());
}
void BM_NavigationPaste(benchmark::State& s) {
    Paste(s, Navigation());
}
BENCHMARK(BM_TypingOneKeyPerRead);
BENCHMARK(BM_NavigationOneKeyPerRead);
BENCHMARK(BM_TypingPaste);
BENCHMARK(BM_NavigationPaste);

#ifdef VEX_BENCH_NCURSES
// ncurses on a pipe: the bytes of a whole round written, then every key read back.
void NcursesKeys(benchmark::State& state, const std::vector<std::string>& keys) {
    std::setlocale(LC_ALL, "C.UTF-8");
    int fds[2];
    if (pipe(fds) != 0) return state.SkipWithError("no pipe");
    FILE* in = fdopen(fds[0], "r");
    FILE* out = std::fopen("/dev/null", "w");
    SCREEN* screen = newterm("xterm-256color", out, in);
    if (!screen) return state.SkipWithError("ncurses could not start");
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    std::string bytes;
    for (const std::string& k : keys)
        bytes += k;
    size_t delivered = 0;
    for (auto _ : state) {
        if (write(fds[1], bytes.data(), bytes.size()) != ssize_t(bytes.size()))
            return state.SkipWithError("short write");
        wint_t key;
        while (wget_wch(stdscr, &key) != ERR)
            ++delivered;
    }
    state.counters["ns/key"] = benchmark::Counter(
        double(delivered), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["keys/round"] = double(delivered) / double(state.iterations());
    endwin();
    delscreen(screen);
    std::fclose(out);
    std::fclose(in);
    close(fds[1]);
}
void BM_NcursesTyping(benchmark::State& s) {
    NcursesKeys(s, Typing());
}
void BM_NcursesNavigation(benchmark::State& s) {
    NcursesKeys(s, Navigation());
}
BENCHMARK(BM_NcursesTyping);
BENCHMARK(BM_NcursesNavigation);
#endif

// Starting a decoder for a terminal type (its key strings from terminfo).
void BM_NewDecoder(benchmark::State& state) {
    for (auto _ : state) {
        KeyDecoder decoder("xterm-256color", true);
        benchmark::DoNotOptimize(&decoder);
    }
}
BENCHMARK(BM_NewDecoder);

}  // namespace

BENCHMARK_MAIN();
