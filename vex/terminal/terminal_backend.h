// The terminal back end: a Machine's screen, keyboard, clock and speaker on the real terminal
// of standard input and output.
//
// The clock is the monotonic clock counted in ticks of 18.2065 per second. Key presses are read
// and decoded into PC key texts only when the program looks for one; a wait sleeps in poll() on
// the terminal and on a pipe that the signal handlers write to, so waiting costs no processor
// time. The screen is sent when the program waits (an empty key queue, a pause, a beep) and at
// most 60 times a second while it draws without waiting.
//
// Type-ahead: while the program reads keys one after another, every key that arrives is
// queued, however many come at once (a paste). While it is not reading (a beep, a pause, or
// busy for more than a second without looking for a key, as in a long print), keys wait in
// the queue as in the PC's keyboard buffer: at most kTypeAhead of them; the rest are dropped,
// with one short bell for each spell in which some were.
//
// The terminal runs in a raw mode with the signal keys left on: Ctrl-C ends the program cleanly
// (as SIGTERM and SIGHUP do: the run ends with status 128 + the signal's number), Ctrl-Z stops
// it with the terminal given back and draws the screen again on resume, a resize redraws. The
// ending signals' handlers are installed without SA_RESTART and note the signal for the whole
// program (dos/ending_signal.h), so that a blocked open, read, write or wait returns and its
// caller ends the run; after one, a timer interrupts blocking calls every 20 ms until the run
// has ended, so that a call entered just after the signal was looked for returns too. Every
// other signal whose default action ends the process (a crash, SIGUSR1, SIGALRM, the real-time
// signals, ...) ends a command the program runs, writes a prepared reset sequence and the saved
// mode back, then takes its default course. SIGPIPE and SIGXFSZ are ignored meanwhile, so that
// such writes fail with EPIPE and EFBIG. Only one back end can be active at a time.
#pragma once

#include <termios.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "vex/pc/api.h"
#include "vex/pc/backend.h"
#include "vex/terminal/cursor_look.h"
#include "vex/terminal/key_decoder.h"
#include "vex/terminal/renderer.h"

namespace vex::terminal {

// What the terminal on `fd` can do: colours and the shape escape from terminfo, UTF-8 from the
// locale (LC_CTYPE must already be set from the environment).
VEX_API Capabilities DetectCapabilities(int fd);
// The same for a terminfo entry by name, with UTF-8 as given (the plain terminal when there is
// no such entry).
VEX_API Capabilities CapabilitiesOf(const char* term, bool utf8);

// What the terminfo entry of the terminal on `fd` says about the cursor (cursor_look.h).
VEX_API CursorEntry DetectCursorEntry(int fd);

// The keypad's application mode on and off (terminfo smkx and rmkx), for the terminal on `fd`;
// empty where terminfo has none. With it on, the keypad's Enter and digits send sequences of
// their own instead of a line feed and the main keys' digits, so that they can be told apart.
struct KeypadMode {
    std::string on, off;
};
KeypadMode DetectKeypadMode(int fd);

// Why the terminal on `fd` cannot show the screen, in a sentence for the user: TERM unset or
// unknown to terminfo, or a terminal that cannot place the cursor (TERM=dumb); empty when it can.
VEX_API std::string TerminalProblem(int fd);

class VEX_API TerminalBackend : public pc::Backend {
  public:
    // Takes over the terminal: raw mode, signal handlers. Throws std::system_error when the
    // terminal's mode cannot be read or set.
    TerminalBackend(int in_fd = 0, int out_fd = 1);
    static constexpr size_t kTypeAhead = 15;
    ~TerminalBackend() override;
    TerminalBackend(const TerminalBackend&) = delete;
    TerminalBackend& operator=(const TerminalBackend&) = delete;

    uint64_t Ticks() override;
    void PollInput(pc::Keyboard& keyboard) override;
    void Wait(pc::Keyboard& keyboard, std::optional<uint64_t> until_tick) override;
    void Tone(int hertz) override;
    void ScreenChanged() override;
    void Present() override;
    void BeforeBlockingCall() override;

    // Shows the final screen and gives the terminal back as it was found, apart from what is
    // on it; the cursor stays where the program left it. Safe to call more than once.
    void Finish();

  private:
    using Clock = std::chrono::steady_clock;

    void EnterRawMode();
    void LeaveRawMode();
    void Write(std::string_view bytes);
    void ReadSize();
    void ReadInput(pc::Keyboard& keyboard);
    // Reads what the terminal has sent so far, without waiting.
    void ReadAvailable(pc::Keyboard& keyboard);
    // The program is not reading keys: what waits beyond kTypeAhead is dropped.
    void LimitTypeAhead(pc::Keyboard& keyboard);
    void Deliver(const std::vector<std::string>& keys, pc::Keyboard& keyboard);
    // Reads the answers to the queries sent at the start (and asks for the shape where that
    // serves), until a frame after the first query at most; the cursor's look follows
    // (cursor_look.h). Keys typed meanwhile are kept for the decoder.
    void AskTerminal();
    // The answers among bytes read after the wait at the start taken out (and the cursor's
    // look chosen again by them); the rest, keys, returned.
    std::string TakeLateAnswers(std::string_view bytes);
    // The sequence the crash handler writes: the renderer's reset and the keypad's.
    void PrepareReset();
    // The bytes read while asking, handed to the decoder.
    void TakeEarlyInput(pc::Keyboard& keyboard);
    // Keys held while the too-small message shows go to the program once the screen shows.
    void ReleaseHeld();
    // Acts on the signals that arrived; ends the run (throws dos::ProgramEnd) for the ending ones.
    void HandleSignals();
    void Suspend();
    // Milliseconds until the clock reaches a tick (rounded up).
    int MillisecondsUntil(uint64_t tick);

    int in_, out_;
    termios saved_{};
    bool raw_ = false;
    bool finished_ = false;
    bool output_lost_ = false;
    Clock::time_point start_ = Clock::now();
    Clock::time_point esc_since_{};
    bool dirty_ = false;  // changed since last shown
    Clock::time_point dirty_since_{};
    Clock::time_point asked_ = Clock::now();  // the program last looked for a key
    bool limited_ = false;                    // keys beyond kTypeAhead are dropped now
    bool dropped_ = false;                    // and some were, in this spell
    std::string early_input_;                 // read while asking the terminal
    CursorEntry cursor_entry_;
    bool asking_ = false;  // queries sent, answers not read yet
    TerminalAnswers answers_;
    int unanswered_ = 0;  // primary device attributes asked and not answered in time
    Clock::time_point asked_terminal_{};
    // Keys typed while the terminal was too small to show the screen: the program gets them
    // only once it shows again, at most kTypeAhead of them (one bell for those dropped).
    std::vector<std::string> held_;
    bool held_dropped_ = false;
    Renderer renderer_;
    KeypadMode keypad_;
    KeyDecoder decoder_;
};

}  // namespace vex::terminal
