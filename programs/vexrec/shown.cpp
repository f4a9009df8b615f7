#include "programs/vexrec/shown.h"

#include <cstdint>

#include "vex/pc/cp437.h"

namespace vex::vexrec {

namespace {

// The length of the UTF-8 sequence at the start of `text`, 0 when it is none (or a C1
// control, or a character beyond U+10FFFF, an overlong form or a surrogate).
size_t Utf8Length(std::string_view text) {
    const auto lead = static_cast<uint8_t>(text[0]);
    const size_t length = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (length == 0 || text.size() < length) return 0;
    char32_t c = lead & (0xFF >> (length + 1));
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<uint8_t>(text[i]);
        if ((next & 0xC0) != 0x80) return 0;
        c = c << 6 | (next & 0x3F);
    }
    static constexpr char32_t kLeast[] = {0, 0, 0xA0, 0x800, 0x10000};
    if (c < kLeast[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string Shown(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto byte = static_cast<uint8_t>(text[0]);
        size_t length = 1;
        if (byte == '\n' || (byte >= 0x20 && byte < 0x7F)) {
            out += text[0];
        } else if (byte < 0x20 || byte == 0x7F) {
            pc::AppendUtf8(out, pc::Cp437Glyph(byte));
        } else if ((length = Utf8Length(text)) != 0) {
            out += text.substr(0, length);
        } else {
            pc::AppendUtf8(out, U'\uFFFD');
            length = 1;
        }
        text.remove_prefix(length);
    }
    return out;
}

}  // namespace vex::vexrec
