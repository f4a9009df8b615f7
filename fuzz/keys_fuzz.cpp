// The terminal input path: arbitrary bytes from the terminal, in arbitrary pieces, through the
// key decoder. Whatever arrives, the decoder never crashes or hangs, every key it delivers is a
// valid PC key text (one character 1-255, or NUL and a scan code 1-255), once the lone-Esc
// wait is over nothing is left waiting, and a key typed then arrives as itself: nothing of the
// garbage before joins it.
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

void Run(Reader& in) {
    // Header: the terminal type (low three bits) and UTF-8 input (bit 7). Then pieces as they
    // would come from read(): a length byte (bit 7: the wait passes after this piece, so the
    // decoder is flushed) and that many bytes.
    const uint8_t header = in.Byte();
    terminal::KeyDecoder decoder(kTerms[header & 7], header & 0x80);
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
