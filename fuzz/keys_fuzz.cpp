// The terminal input path: arbitrary bytes from the terminal, in arbitrary pieces, through the
// key decoder. Whatever arrives, the decoder never crashes or hangs, every key it delivers is a
// valid PC key text (one character 1-255, or NUL and a scan code 1-255), once the lone-Esc
// wait is over nothing is left waiting, and a key typed then arrives as itself: nothing of the
// garbage before joins it. Strings the terminal sends (OSC, DCS, APC, PM, SOS), built from the
// input with each introducer and terminator, of any length up to 64 KiB and split anywhere,
// give no key at all, and the key after one arrives at once.
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "vex/pc/keyboard.h"
#include "vex/terminal/key_decoder.h"

namespace vex::fuzz {
namespace {

const char* const kTerms[] = {"xterm",         "xterm-256color", "linux", "screen",
                              "tmux-256color", "rxvt-unicode",   "vt100", "dumb"};

void CheckKeys(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) {
        if (!pc::key::IsValid(k)) {
            std::fprintf(stderr, "key text of %zu bytes:", k.size());
            for (unsigned char c : k)
                std::fprintf(stderr, " %02X", c);
            std::fprintf(stderr, "\n");
        }
        VEX_FUZZ_CHECK(pc::key::IsValid(k));
    }
}

// After the wait, a letter and a cursor key arrive as themselves.
void CheckFreshStart(terminal::KeyDecoder& decoder) {
    const std::vector<std::string> keys = decoder.Push("x\x1b[A");
    VEX_FUZZ_CHECK(keys.size() == 2 && keys[0] == "x" &&
                   keys[1] == pc::key::Extended(pc::key::kUp));
    VEX_FUZZ_CHECK(!decoder.waiting());
}

// A whole string from the input: a byte choosing the introducer (bits 0-3: OSC, DCS, APC, PM,
// SOS, as Esc and a letter or as the C1 byte) and the terminator (bits 4-5: Esc \, 9Ch, BEL),
// a byte of repeats (bit 7: times 256) and one of length, and the body; the body is repeated to
// make long strings. Bytes that would end the string early are left out of the body: Esc,
// BEL, 9Ch (and, in UTF-8 input before a 9Ch terminator, the bytes that could make it part of
// a character).
std::string MakeString(Reader& in, bool utf8) {
    static const char* const kIntroducers[] = {"\x1b]", "\x1bP", "\x1b_", "\x1b^", "\x1bX",
                                               "\x9d",  "\x90",  "\x9f",  "\x9e",  "\x98"};
    static const char* const kTerminators[] = {"\x1b\\", "\x9c", "\a"};
    const uint8_t kind = in.Byte();
    const uint8_t repeats = in.Byte();
    const int length = in.Byte();
    const char* end = kTerminators[((kind >> 4) & 3) % 3];
    std::string body;
    for (int i = 0; i < length && !in.Empty(); ++i) {
        const unsigned char c = in.Byte();
        if (c == 0x1B || c == 0x07 || c == 0x9C || (utf8 && c >= 0x80 && end[0] == '\x9c'))
            continue;
        body += static_cast<char>(c);
    }
    std::string s = kIntroducers[(kind & 15) % 10];
    const int times = 1 + (repeats & 0x7F) * (repeats & 0x80 ? 256 : 1);
    for (int i = 0; i < times && s.size() < 64 * 1024; ++i)
        s += body;
    return s + end;
}

void Run(Reader& in) {
    // Header: the terminal type (low three bits), whole strings among the pieces (bit 6) and
    // UTF-8 input (bit 7). Then pieces as they would come from read(): a length byte (bit 7:
    // the wait passes after this piece, so the decoder is flushed) and that many bytes. With
    // strings, each piece is followed by a byte (0: none) whose value splits a string made by
    // MakeString into reads of that many bytes; the string comes after the wait.
    const uint8_t header = in.Byte();
    const bool utf8 = header & 0x80;
    terminal::KeyDecoder decoder(kTerms[header & 7], utf8);
    while (!in.Empty()) {
        const uint8_t length = in.Byte();
        std::string piece;
        for (int i = 0; i < (length & 0x7F) && !in.Empty(); ++i)
            piece += static_cast<char>(in.Byte());
        CheckKeys(decoder.Push(piece));
        if (length & 0x80) {
            CheckKeys(decoder.Flush());
            VEX_FUZZ_CHECK(!decoder.waiting());
            CheckFreshStart(decoder);
        }
        if (header & 0x40) {
            if (const uint8_t step = in.Byte(); step != 0) {
                CheckKeys(decoder.Flush());
                const std::string string = MakeString(in, utf8);
                for (size_t at = 0; at < string.size(); at += step)
                    VEX_FUZZ_CHECK(decoder.Push(std::string_view(string).substr(at, step)).empty());
                CheckFreshStart(decoder);  // no wait: the string has ended
            }
        }
    }
    CheckKeys(decoder.Flush());
    VEX_FUZZ_CHECK(!decoder.waiting());
    CheckFreshStart(decoder);
}

}  // namespace
}  // namespace vex::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vex::fuzz::Reader in(data, size);
    vex::fuzz::Run(in);
    return 0;
}
