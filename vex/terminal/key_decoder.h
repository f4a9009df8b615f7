// Terminal input as PC key texts.
//
// libtermkey decodes what the terminal sends (terminfo key strings and the CSI forms of xterm,
// the Linux console, tmux/screen and rxvt, with a short wait to tell a lone Esc from the start
// of a sequence); PcKeyText maps each decoded key to the key text the PC keyboard would have
// given: one character, or NUL + scan code for an extended key. Keys the PC has no key for are
// dropped, never delivered as stray characters.
#pragma once

#include <termkey.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vex/pc/api.h"

namespace vex::terminal {

// The PC key text of a decoded key; nothing for a key without a PC meaning.
VEX_API std::optional<std::string> PcKeyText(const TermKeyKey& key);

class VEX_API KeyDecoder {
  public:
    static constexpr int kEscWaitMs = 25;

    // `term` names the terminal type whose key strings to recognise; `utf8` says whether input
    // is UTF-8 (otherwise bytes beyond ASCII are taken as Latin-1 characters).
    KeyDecoder(const char* term, bool utf8);
    ~KeyDecoder();
    KeyDecoder(const KeyDecoder&) = delete;
    KeyDecoder& operator=(const KeyDecoder&) = delete;

    // Adds bytes read from the terminal and returns the keys now complete.
    std::vector<std::string> Push(std::string_view bytes);
    // True when the input ends in what may be the start of a longer sequence (a lone Esc):
    // Flush takes it as it stands once the wait has passed without more bytes.
    bool waiting() const { return waiting_ || !held_.empty(); }
    std::vector<std::string> Flush();

  private:
    // Where the bytes held back stand: after an Esc, in a CSI sequence that will pass, in one
    // that will be dropped, in the bytes of a mouse report.
    enum class Csi { kNone, kEsc, kPlain, kDropped, kMouse };

    void Feed(std::string_view bytes, std::vector<std::string>& keys);
    void Collect(std::vector<std::string>& keys);
    // Feeds the bytes, then takes every key libtermkey still holds, so that nothing before
    // joins what comes after.
    void Settle(std::string_view bytes, std::vector<std::string>& keys);

    TermKey* tk_;
    bool waiting_ = false;
    Csi csi_ = Csi::kNone;
    std::string held_;
    bool utf8_;
    int utf8_pending_ = 0;  // continuation bytes of a UTF-8 character still to come
};

}  // namespace vex::terminal
